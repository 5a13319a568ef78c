#pragma once
#include "izmencoder.h"
#include "zmencoderbase.h"

#include <memory>

struct AVAudioFifo;

// Audio encoder over libavcodec. Frames of any length come in; whole
// encoder frames are cut from a carry of left-over samples; packets leave
// one per call, in order, with times in microseconds.
class CZMAudioEncoder : public CZMObject<IZMAudioEncoder>, protected CZMEncoderBase {
public:
    static IZMAudioEncoder* NewInstance(AVCodecContext* settings);

    uint32_t Open(AVCodecContext* settings);
    uint32_t Close();

    void* Encode(void* frame) override;
    void* Flush() override { return FlushRun(); }
    uint32_t Reset() override;
    const ZMStreamParams* GetCodec() override { return OpenParams(); }
    uint32_t Refused() override { return m_refused ? 1 : 0; }

    // Samples waiting in the carry (for tests and diagnostics).
    int CarriedSamples() const;
    int FrameSize() const { return m_frameSize; }

    CZMAudioEncoder() = default;

protected:
    ~CZMAudioEncoder() override;

private:
    uint32_t OpenContext() override;
    void TimePacket(AVPacket* pkt) override;
    void TakeLateExtradata() override;
    void DrainCodec() override;
    void FreeCarry();
    bool Append(const AVFrame* in);
    // Sends count samples from the carry (a short count only as the last
    // frame) and collects what the encoder returns; false on an error.
    bool SendCarry(int count);

    struct FifoDeleter {
        void operator()(AVAudioFifo* f) const;
    };
    std::unique_ptr<AVAudioFifo, FifoDeleter> m_fifo;
    int64_t m_carryTime = 0; // time of the first carried sample, in samples; AV_NOPTS_VALUE unknown
    int64_t m_sentEnd = AV_NOPTS_VALUE; // the sample after the last one sent to the codec
    void KeepAfterSent();
    int m_frameSize = 0;
    int64_t m_frameDuration = 0; // microseconds
};
