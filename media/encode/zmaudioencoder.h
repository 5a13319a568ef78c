#pragma once
#include "base/zmstreamparams.h"
#include "izmencoder.h"

#include <deque>
#include <memory>

struct AVAudioFifo;

// Audio encoder over libavcodec. Frames of any length come in; whole
// encoder frames are cut from a carry of left-over samples; packets leave
// one per call, in order, with times in microseconds.
class CZMAudioEncoder : public CZMObject<IZMAudioEncoder> {
public:
    static IZMAudioEncoder* NewInstance(AVCodecContext* settings);

    uint32_t Open(AVCodecContext* settings);
    uint32_t Close();

    void* Encode(void* frame) override;
    void* Flush() override;
    uint32_t Reset() override;
    const ZMStreamParams* GetCodec() override;

    // Samples waiting in the carry (for tests and diagnostics).
    int CarriedSamples() const;
    int FrameSize() const { return m_frameSize; }

    CZMAudioEncoder() = default;

protected:
    ~CZMAudioEncoder() override;

private:
    uint32_t OpenContext();
    uint32_t Restart();
    void FreeCarry();
    bool Append(const AVFrame* in);
    // Sends count samples from the carry (a short count only as the last
    // frame) and collects what the encoder returns; false on an error.
    bool SendCarry(int count);
    bool Receive();
    void* Pop();

    ZMCodecContextPtr m_settings; // kept to reopen after a drain
    const AVCodec* m_codec = nullptr;
    ZMCodecContextPtr m_ctx;
    ZMStreamParams m_params;
    struct FifoDeleter {
        void operator()(AVAudioFifo* f) const;
    };
    std::unique_ptr<AVAudioFifo, FifoDeleter> m_fifo;
    int64_t m_carryTime = 0; // time of the first carried sample, in samples; AV_NOPTS_VALUE unknown
    int m_frameSize = 0;
    int64_t m_frameDuration = 0; // microseconds
    bool m_draining = false;
    bool m_drained = false;
    bool m_sent = false; // samples went into the codec since it was opened
    std::deque<ZMPacketPtr> m_ready;
};
