#pragma once
// What the decoders do alike. The libavcodec decoders: a context opened
// from a stream's parameters and their display names; for audio and video
// also the packet-in, frames-out exchange, the drain, the Reset and the rule
// that every frame leaves with a time. Both video decoders (libavcodec's and
// libvpx's): what they take over from the stream's VideoStreamInfo.

#include "base/ffmpeg_ptr.h"
#include "base/zmstreamparams.h"
#include "decode/izmvideodecoder.h"
#include "decode/zmcodecthreads.h"
#include "decode/zmdecodeloop.h"

#include <cstddef>
#include <deque>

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
    // A timed frame keeps its time but is dropped before 0 (unless the
    // stream's times may restart); an untimed one continues at next, or is
    // dropped while there is no time yet (AV_NOPTS_VALUE). False: drop the
    // frame.
    bool PlaceInTime(AVFrame* frame, int64_t next) const;
    // Counts a frame given out; a second one from a packet is unusual
    // outside a drain and is logged.
    void CountGivenFrame(const char* kind);
    // Before a codec change: the frames the codec still holds are drained
    // into the pending ones, which come out before the next codec's.
    void DrainIntoPending();
    // The next pending frame, null when none is left.
    void* NextPending();
    // Before a packet goes in: a packet carrying another codec's parameters
    // (a later piece of a joined file) changes the codec first. False when
    // the packet's codec cannot be decoded here, now or at an earlier
    // change: the packet is dropped.
    bool FollowPacketCodec(const AVPacket* packet);
    // The parameters' global headers are those the context was opened with.
    static bool SameHeaders(const ZMStreamParams& params, const AVCodecContext* ctx);
    // The carried picture size and pixel aspect are the context's, where
    // the codec's own headers travel in its pictures (elsewhere always).
    static bool SameSize(const ZMStreamParams& params, const AVCodecContext* ctx);
    // Drains the codec into m_pending and opens one for the parameters;
    // false (the codec before kept, emptied) when it does not open.
    virtual bool ChangeCodec(const ZMStreamParams& params) = 0;

    ZMCodecContextPtr m_ctx;
    ZMFramePtr m_frame;
    ZMDecodeLoop m_loop;
    uint32_t m_flushing = 0;
    bool m_timesRestart = false; // from the stream's parameters at open
    std::deque<ZMFramePtr> m_pending; // drained at a codec change, in order
    ZMFramePtr m_given; // the pending frame handed out last
    ZMStreamParams m_own; // the stream's parameters
    AVCodecID m_refused = AV_CODEC_ID_NONE; // a codec changed to that did not open
};

class CZMVideoDecoderBase : public CZMObject<IZMVideoDecoder> {
public:
    uint32_t GetFrameRate() override { return IsOpen() ? m_rate : 0; }
    uint32_t GetFrameRateScale() override { return IsOpen() ? m_scale : 0; }
    // The displayed shape's aspect (swapped for quarter turns), 0 unknown.
    uint32_t GetAspectRatioX() override;
    uint32_t GetAspectRatioY() override;

protected:
    CZMVideoDecoderBase() = default;
    ~CZMVideoDecoderBase() override = default;

    virtual bool IsOpen() const = 0;
    // The size of the decoded picture, which the sample aspect applies to.
    virtual void PictureSize(int64_t* width, int64_t* height) const = 0;

    // The rotation word, then the frame rate and the sample aspect: the
    // record's own, else the stream's rate, else what the codec found.
    void TakeStreamShape(const ZMStreamParams& params, AVRational codecRate, AVRational codecAspect);
    void ClearStreamShape();
    // Whether the picture is shown turned by a quarter (90 or 270 degrees).
    bool Rotated() const;
    // Microseconds between pictures; 20 ms when the rate is unknown.
    int64_t FramePeriod() const;
    // The sample aspect a decoded picture is shown in: the container's where
    // it names one; else the picture's own (a later piece of a joined file
    // may have pixels of another shape), else the stream's.
    AVRational PictureAspect(AVRational decoded) const;

    uint32_t m_rotation = 0;
    uint32_t m_rate = 0;
    uint32_t m_scale = 0;
    uint32_t m_aspectX = 0;
    uint32_t m_aspectY = 0;
    bool m_containerAspect = false; // m_aspectX/Y are the container's, not the codec's

private:
    AVRational DisplayAspect() const;
};
