#pragma once
// AMR speech encoders of the engine's own (Debian's FFmpeg has none):
// narrow band through opencore-amrnb, wide band through vo-amrwbenc.
// Mono signed 16-bit samples come in frames of any length, at 8000 Hz
// (narrow, 160 samples a frame) or 16000 Hz (wide, 320); every 20 ms frame
// leaves as one packet in the storage format that the 3GP muxer and
// FFmpeg's AMR decoders read: a header byte naming the mode, then the
// speech bits. Times in microseconds, as for every encoder.
#include "base/zmstreamparams.h"
#include "encode/izmencoder.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The bit rates of the modes, lowest first (the index is the mode number);
// null for a codec that is not AMR.
const int* ZMAmrBitRates(AVCodecID id, int* count);
// The mode whose bit rate is nearest to bitRate (the lower one of two
// equally near); -1 for a codec that is not AMR.
int ZMAmrModeFor(AVCodecID id, int64_t bitRate);
bool ZMIsAmr(uint32_t id);

class CZMAmrAudioEncoder : public CZMObject<IZMAudioEncoder> {
public:
    // Declines (null) every codec but AMR-NB and AMR-WB.
    static IZMAudioEncoder* NewInstance(AVCodecContext* settings);
    CZMAmrAudioEncoder() = default;

    uint32_t Open(AVCodecContext* settings);
    uint32_t Close();

    void* Encode(void* frame) override;
    void* Flush() override;
    uint32_t Reset() override;
    const ZMStreamParams* GetCodec() override;
    uint32_t Refused() override { return m_refused ? 1 : 0; }

    int Mode() const { return m_mode; }
    int FrameSize() const { return m_frameSize; }
    int CarriedSamples() const { return static_cast<int>(m_carry.size()); }

protected:
    ~CZMAmrAudioEncoder() override;

private:
    struct NbStateDeleter {
        void operator()(void* state) const;
    };
    struct WbStateDeleter {
        void operator()(void* state) const;
    };
    bool InitState();
    bool Append(const AVFrame* in);
    // Encodes the first frame of the carry (padded with silence when the
    // carry is shorter) into a packet of the ready queue.
    bool EncodeOne();
    void* Pop();

    std::unique_ptr<void, NbStateDeleter> m_nb;
    std::unique_ptr<void, WbStateDeleter> m_wb;
    bool m_wide = false;
    int m_mode = -1;
    int m_sampleRate = 0;
    int m_frameSize = 0;
    int64_t m_frameDuration = 0; // microseconds
    ZMStreamParams m_params;
    std::vector<int16_t> m_carry; // samples not yet in a packet
    int64_t m_carryTime = 0;      // time of the first carried sample, in samples
    bool m_flushed = false;
    bool m_refused = false; // a frame was lost since the open or the last Reset
    int64_t m_sentEnd = -1;  // the sample after the last one encoded; -1 none
    std::deque<ZMPacketPtr> m_ready;
};
