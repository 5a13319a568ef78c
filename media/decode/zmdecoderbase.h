#pragma once
// What the libavcodec decoders do alike: a context opened from a stream's
// parameters and their display names; for audio and video also the
// packet-in, frames-out exchange, the drain, the Reset and the rule that
// every frame leaves with a time.

#include "base/ffmpeg_ptr.h"
#include "decode/zmcodecthreads.h"
#include "decode/zmdecodeloop.h"

#include <cstddef>

struct ZMStreamParams;

struct ZMCodecName {
    AVCodecID id;
    const char* name;
};

// The name the table gives the codec, null when it has none.
const char* ZMFindCodecName(const ZMCodecName* names, size_t count, AVCodecID id);
template <size_t N>
const char* ZMFindCodecName(const ZMCodecName (&names)[N], AVCodecID id)
{
    return ZMFindCodecName(names, N, id);
}
// libavcodec's name for a codec: its decoder's, else the codec's.
const char* ZMDecoderName(AVCodecID id);

// Whether the parameters are complete and of a stream of this type.
bool ZMDecoderParamsFit(const ZMStreamParams* params, AVMediaType type);
// An opened decoder context for the parameters' codec, null when there is no
// decoder or it does not open. Threads as asked; without, the codec's own.
ZMCodecContextPtr ZMOpenDecoderContext(const ZMStreamParams* params, const ZMThreading* threading = nullptr);

class CZMDecoderBase {
protected:
    CZMDecoderBase() = default;
    virtual ~CZMDecoderBase() = default;
    CZMDecoderBase(const CZMDecoderBase&) = delete;
    CZMDecoderBase& operator=(const CZMDecoderBase&) = delete;

    // The next frame for the caller, null when the codec needs more input,
    // has drained or failed.
    virtual void* NextFrame() = 0;

    // Decode: the packet (if any) goes in, the next frame comes out.
    void* DecodePacket(void* packet);
    // Flush: only a codec that holds frames back is drained.
    void* DrainFrame(bool holdsBack);
    // Reset: the codec and the exchange start empty; false when not open.
    bool ResetCodec();
    // The codec's next frame in the decoder's own frame, null when none.
    AVFrame* ReceiveFrame();
    // A timed frame keeps its time but is dropped before 0; an untimed one
    // continues at next, or is dropped while there is no time yet
    // (AV_NOPTS_VALUE). False: drop the frame.
    static bool PlaceInTime(AVFrame* frame, int64_t next);
    // Counts a frame given out; a second one from a packet is unusual
    // outside a drain and is logged.
    void CountGivenFrame(const char* kind);

    ZMCodecContextPtr m_ctx;
    ZMFramePtr m_frame;
    ZMDecodeLoop m_loop;
    uint32_t m_flushing = 0;
};
