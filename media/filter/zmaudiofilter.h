#pragma once
#include "filter/izmaudiofilter.h"

#include "base/ffmpeg_ptr.h"

#include <vector>

// Resampling, volume, delay and time padding/dropping, in that order; each
// stage passes its input through when it has nothing to do.
class CZMAudioFilter : public CZMObject<IZMAudioFilter> {
public:
    static IZMAudioFilter* NewInstance();
    CZMAudioFilter();

    void* ProcessFrame(void* frame) override;
    uint64_t GetNextTime() override;
    uint32_t Reset() override;
    uint32_t ResetTime(uint64_t time) override;
    uint32_t SetFormat(uint32_t format) override;
    uint32_t SetSampleRate(uint32_t rate) override;
    uint32_t SetChannels(uint32_t channels) override;
    uint32_t SetChannelLayout(uint64_t layout) override;
    uint32_t SetVolume(uint32_t percent) override;
    uint32_t SetDelay(int64_t us) override;
    uint32_t SetPadDropFlag(uint32_t flag) override;
    uint32_t SetAppendTime(uint64_t us) override;
    uint32_t SetFilterArguments(const char* args) override;

    AVFrame* DoResample(AVFrame* in);
    AVFrame* DoVolume(AVFrame* in);
    AVFrame* DoDelay(AVFrame* in);
    AVFrame* DoTimePadDrop(AVFrame* in);
    AVFrame* DoFFmpegFilter(AVFrame* in) { return in; }

protected:
    ~CZMAudioFilter() override;

private:
    // The working frame with room for n samples of the format and layout,
    // holding in's properties; false when it cannot be had.
    bool PrepareWork(const AVFrame* in, int format, const AVChannelLayout& layout, int64_t n);
    // The working frame shaped like in (format, layout, sample count).
    bool PrepareWorkLike(const AVFrame* in);
    // The samples still buffered in the resampler, as one frame.
    AVFrame* FlushResampler();
    AVFrame* Output(AVFrame* f);
    bool PadFits(int format, int channels, int64_t samples) const;
    bool AllocPad(int format, const AVChannelLayout& layout, int64_t samples);
    void SetPadOffset(int64_t samples);

    ZMFramePtr m_work;
    ZMFramePtr m_pad;
    std::vector<uint8_t*> m_padStart;
    int m_format = -1;
    uint32_t m_sampleRate = 0;
    uint32_t m_channels = 0;
    uint32_t m_layout = 0;
    uint32_t m_volume = 100;
    int64_t m_delay = 0;
    int64_t m_pending = 0;
    int64_t m_held = 0;
    int64_t m_outCount = 0;
    int64_t m_start = 0;
    int64_t m_next = 0;
    uint64_t m_resetTime = ZM_NOTIME;
    bool m_startChosen = false; // m_start holds where the sound handed out begins
    uint64_t m_append = 0;
    ZMSwrPtr m_swr;
    int m_keyInFormat = -1, m_keyOutFormat = -1;
    uint32_t m_keyInRate = 0, m_keyOutRate = 0;
    AVChannelLayout m_keyInLayout{};
    AVChannelLayout m_keyOutLayout{};
    uint32_t m_padDrop = 0;
    // Set by SetAppendTime (the end of the input): the next drain hands out
    // the tail kept in the resampler before anything else.
    bool m_flushArmed = false;
    uint64_t m_resampleEnd = ZM_NOTIME;
};
