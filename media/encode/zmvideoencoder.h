#pragma once
#include "base/zmstreamparams.h"
#include "izmencoder.h"

#include <deque>
#include <map>

// Video encoder over libavcodec. Encodes in a millisecond time base unless
// the frame timing is to be kept or the encoder only takes listed rates; the
// parameters it hands to the multiplexer carry the configured frame rate and
// bit rate.
class CZMVideoEncoder : public CZMObject<IZMVideoEncoder> {
public:
    static IZMVideoEncoder* NewInstance(AVCodecContext* settings);
    CZMVideoEncoder() = default;

    uint32_t Open(AVCodecContext* settings);
    uint32_t Close();

    void* Encode(void* frame) override;
    void* Flush() override;
    uint32_t Reset() override;
    const ZMStreamParams* GetCodec() override;

    // What the encoder was opened with (for tests and diagnostics).
    const AVCodecContext* EncodingContext() const { return m_ctx.get(); }
    const AVDictionary* OpenOptions() const { return m_options.get(); }
    int XvidQuality() const { return m_xvidQuality; }

protected:
    ~CZMVideoEncoder() override;

private:
    uint32_t OpenContext();
    uint32_t Restart();
    bool Receive();
    void* Pop();
    int64_t PacketTime(int64_t ticks) const;

    // The caller's exact time (µs) of each picture inside the encoder, by
    // its time in the encoding time base: a millisecond base would otherwise
    // put 30 fps pictures at 33 ms steps instead of 1/30 s.
    std::map<int64_t, int64_t> m_sentTimes;

    ZMCodecContextPtr m_settings; // encoding settings, kept to reopen after a drain
    const AVCodec* m_codec = nullptr;
    AVRational m_outTimeBase{0, 1}; // the configured (nominal) time base
    int64_t m_outBitRate = 0;
    ZMDictPtr m_options;            // the options the encoder was opened with
    ZMCodecContextPtr m_ctx;
    ZMStreamParams m_params;
    AVRational m_frameTimeBase{0, 1};
    int64_t m_frameDuration = 0; // microseconds
    int m_xvidQuality = 0;
    int m_frameQuality = 0; // lambda given with every picture, 0: none
    bool m_draining = false;
    bool m_drained = false;
    bool m_sent = false; // a picture went in since the encoder was opened
    ZMFramePtr m_work;
    std::deque<ZMPacketPtr> m_ready;
};
