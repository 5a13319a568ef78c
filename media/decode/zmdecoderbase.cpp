#include "zmdecoderbase.h"

#include "base/zmstreamparams.h"
#include "decode/zmdecodelog.h"

const char* ZMFindCodecName(const ZMCodecName* names, size_t count, AVCodecID id)
{
    for (size_t i = 0; i < count; ++i) {
        if (names[i].id == id)
            return names[i].name;
    }
    return nullptr;
}

const char* ZMDecoderName(AVCodecID id)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    return codec ? codec->name : avcodec_get_name(id);
}

bool ZMDecoderParamsFit(const ZMStreamParams* params, AVMediaType type)
{
    return params && params->IsValid() && params->Type() == type;
}

ZMCodecContextPtr ZMOpenDecoderContext(const ZMStreamParams* params, const ZMThreading* threading)
{
    const AVCodec* codec = avcodec_find_decoder(params->CodecId());
    if (!codec)
        return nullptr;
    ZMCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || !params->ToContext(ctx.get()))
        return nullptr;
    if (threading)
        ZMSetDecoderThreads(ctx.get(), *threading);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

void* CZMDecoderBase::DecodePacket(void* packet)
{
    if (!m_ctx)
        return nullptr;
    if (packet)
        m_loop.Send(m_ctx.get(), static_cast<const AVPacket*>(packet));
    return NextFrame();
}

void* CZMDecoderBase::DrainFrame(bool holdsBack)
{
    if (!m_ctx || !holdsBack)
        return nullptr;
    m_flushing = 1;
    m_loop.StartDrain();
    void* frame = NextFrame();
    m_flushing = 0;
    return frame;
}

bool CZMDecoderBase::ResetCodec()
{
    if (!m_ctx)
        return false;
    avcodec_flush_buffers(m_ctx.get());
    m_loop.Reset();
    m_frame.reset();
    m_flushing = 0;
    return true;
}

AVFrame* CZMDecoderBase::ReceiveFrame()
{
    if (!m_frame) {
        m_frame = ZMMakeFrame();
        if (!m_frame)
            return nullptr;
    }
    AVFrame* frame = m_frame.get();
    av_frame_unref(frame);
    return m_loop.Receive(m_ctx.get(), frame) ? frame : nullptr;
}

bool CZMDecoderBase::PlaceInTime(AVFrame* frame, int64_t next)
{
    const bool timed = frame->best_effort_timestamp != AV_NOPTS_VALUE || frame->pts != AV_NOPTS_VALUE ||
                       frame->pkt_dts != AV_NOPTS_VALUE;
    if (timed)
        return static_cast<int64_t>(CZMBase::GetFrameTime(frame)) >= 0;
    if (next == AV_NOPTS_VALUE)
        return false;
    CZMBase::SetFrameTime(frame, static_cast<uint64_t>(next));
    return true;
}

void CZMDecoderBase::CountGivenFrame(const char* kind)
{
    if (m_loop.CountGivenFrame() == 2 && !m_flushing)
        ZMDecodeWarning("multi %s packet!\n", kind);
}
