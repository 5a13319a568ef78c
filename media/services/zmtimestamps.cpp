// Packet and frame times, and the rotation word.
#include "base/ffmpeg_ptr.h"
#include "base/zmbase.h"

#include <cstdint>

uint32_t CZMBase::FreePacket(void* pkt)
{
    // Null is refused with 0, so 1 means that a packet was freed.
    if (!pkt)
        return 0;
    AVPacket* p = static_cast<AVPacket*>(pkt);
    // av_packet_free nulls only the local p; the caller's own pointer keeps the old address and
    // must not be used again.
    av_packet_free(&p);
    return 1;
}

uint64_t CZMBase::GetPacketPTS(void* pkt)
{
    // The cast keeps the bits: a pts of -1 reads as 0xFFFFFFFFFFFFFFFF, and SetPacketPTS turns
    // that back into -1.
    return pkt ? static_cast<uint64_t>(static_cast<AVPacket*>(pkt)->pts) : ZM_NOTIME;
}

uint64_t CZMBase::GetPacketDTS(void* pkt)
{
    return pkt ? static_cast<uint64_t>(static_cast<AVPacket*>(pkt)->dts) : ZM_NOTIME;
}

uint32_t CZMBase::SetPacketPTS(void* pkt, uint64_t t)
{
    if (!pkt)
        return 0;
    static_cast<AVPacket*>(pkt)->pts = static_cast<int64_t>(t);
    return 1;
}

uint32_t CZMBase::SetPacketDTS(void* pkt, uint64_t t)
{
    if (!pkt)
        return 0;
    static_cast<AVPacket*>(pkt)->dts = static_cast<int64_t>(t);
    return 1;
}

// Best-effort time, else the presentation time, else the decoding time.
uint64_t CZMBase::GetFrameTime(void* frame)
{
    if (!frame)
        return ZM_NOTIME;
    const AVFrame* f = static_cast<const AVFrame*>(frame);
    if (static_cast<uint64_t>(f->best_effort_timestamp) != ZM_NOTIME)
        return static_cast<uint64_t>(f->best_effort_timestamp);
    if (static_cast<uint64_t>(f->pts) != ZM_NOTIME)
        return static_cast<uint64_t>(f->pts);
    // This may itself be ZM_NOTIME, which tells the caller that the frame has no time.
    return static_cast<uint64_t>(f->pkt_dts);
}

uint32_t CZMBase::SetFrameTime(void* frame, uint64_t t)
{
    if (!frame)
        return 0;
    AVFrame* f = static_cast<AVFrame*>(frame);
    // All three fields get the same value, so GetFrameTime returns t whichever one it settles on.
    f->best_effort_timestamp = f->pts = f->pkt_dts = static_cast<int64_t>(t);
    return 1;
}

// The mirror is in the top two bits and the degree in the low 30: 0x8000005A is mirror 2, degree
// 90.
uint32_t CZMBase::GetMirror(uint32_t word)
{
    return word >> 30;
}

uint32_t CZMBase::GetDegree(uint32_t word)
{
    return word & 0x3FFFFFFFu;
}

// Mirror 1 set on 0x8000005A gives 0x4000005A; the degree stays.
uint32_t CZMBase::SetMirror(uint32_t* word, uint32_t mirror)
{
    if (!word)
        return 0;
    *word = (mirror << 30) | (*word & 0x3FFFFFFFu);
    return 1;
}

// The mirror bits are kept; degree must fit in 30 bits.
uint32_t CZMBase::SetDegree(uint32_t* word, uint32_t degree)
{
    if (!word)
        return 0;
    *word = degree | (*word & 0xC0000000u);
    return 1;
}

namespace {
// The word is the value of the opaque pointer itself, not memory it points to; a null opaque reads
// as mirror 0, degree 0.
uint32_t FrameWord(void* frame)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(static_cast<AVFrame*>(frame)->opaque));
}
void SetFrameWord(void* frame, uint32_t word)
{
    static_cast<AVFrame*>(frame)->opaque = reinterpret_cast<void*>(static_cast<uintptr_t>(word));
}
} // namespace

uint32_t CZMBase::GetFrameMirror(void* frame)
{
    return frame ? GetMirror(FrameWord(frame)) : 0;
}

uint32_t CZMBase::GetFrameDegree(void* frame)
{
    return frame ? GetDegree(FrameWord(frame)) : 0;
}

uint32_t CZMBase::SetFrameMirror(void* frame, uint32_t mirror)
{
    if (!frame)
        return 0;
    uint32_t w = FrameWord(frame);
    SetMirror(&w, mirror);
    SetFrameWord(frame, w);
    return 1;
}

uint32_t CZMBase::SetFrameDegree(void* frame, uint32_t degree)
{
    if (!frame)
        return 0;
    uint32_t w = FrameWord(frame);
    SetDegree(&w, degree);
    SetFrameWord(frame, w);
    return 1;
}
