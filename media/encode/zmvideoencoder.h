#pragma once
#include "izmencoder.h"
#include "zmencoderbase.h"
#include "zmh264rateheader.h"

#include <map>

// Video encoder over libavcodec. Encodes in a millisecond time base unless
// the frame timing is to be kept or the encoder only takes listed rates; the
// parameters it hands to the multiplexer carry the configured frame rate and
// bit rate.
class CZMVideoEncoder : public CZMObject<IZMVideoEncoder>, protected CZMEncoderBase {
public:
    static IZMVideoEncoder* NewInstance(AVCodecContext* settings);
    CZMVideoEncoder() = default;

    uint32_t Open(AVCodecContext* settings);
    // What an H.264 encoder is opened with beyond its settings: x264's short
    // look-ahead (none for the baseline profile, asked for by profile 11) and
    // the frame rate. The caller frees the dictionary.
    static AVDictionary* H264Options(const AVCodecContext* settings);
    static constexpr int kBaseline = 11;
    uint32_t Close();

    void* Encode(void* frame) override;
    void* Flush() override { return FlushRun(); }
    uint32_t Reset() override { return ResetRun(); }
    const ZMStreamParams* GetCodec() override { return OpenParams(); }
    uint32_t Refused() override { return m_refused ? 1 : 0; }
    void GetClock(int32_t* num, int32_t* den) override;

    // What the encoder was opened with (for tests and diagnostics).
    const AVCodecContext* EncodingContext() const { return m_ctx.get(); }
    const AVDictionary* OpenOptions() const { return m_options.get(); }
    int XvidQuality() const { return m_xvidQuality; }

protected:
    ~CZMVideoEncoder() override;

private:
    uint32_t OpenContext() override;
    void TimePacket(AVPacket* pkt) override;
    void TakeLateExtradata() override;
    int64_t PacketTime(int64_t ticks) const;
    // H.264 in milliseconds: headers that declare the handed-on rate.
    void DeclareRate();

    // The caller's exact time (µs) of each picture inside the encoder, by
    // its time in the encoding time base: a millisecond base would otherwise
    // put 30 fps pictures at 33 ms steps instead of 1/30 s.
    std::map<int64_t, int64_t> m_sentTimes;

    AVRational m_outTimeBase{0, 1}; // the configured (nominal) time base
    int64_t m_outBitRate = 0;
    ZMDictPtr m_options;            // the options the encoder was opened with
    AVRational m_frameTimeBase{0, 1};
    int64_t m_frameDuration = 0; // microseconds
    int64_t m_lastPts = AV_NOPTS_VALUE; // the last picture's tick, so the next one comes later
    int m_xvidQuality = 0;
    int m_frameQuality = 0; // lambda given with every picture, 0: none
    ZMFramePtr m_work;
    CZMH264RateHeader m_rateHeader;
};
