/*
 * Carries the exchange the decoders share: a packet goes in through m_loop and frames come out one
 * call at a time, as the subclass's NextFrame gives them. A packet is first checked for carried
 * parameters, which may make the subclass swap the context; the frames the earlier codec held then
 * wait in m_pending and have to be handed out before new ones. Separately, the video part settles
 * frame rate, sample aspect and rotation from the stream, with the codec's findings as fallback,
 * and derives the display shape from them.
 */
#include "zmdecoderbase.h"

#include "base/zmpacketcodec.h"
#include "base/zmstreamparams.h"
#include "decode/zmdecodelog.h"
#include "encode/zmencoderselect.h"

#include <cmath>
#include <cstring>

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
    // Thread settings have to be in place before avcodec_open2, which reads them when it sets up
    // the decoder.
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
    // A null packet only collects: when a packet holds two frames, the call with it gives one, a
    // call with null the other, and a further one null.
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
    // Flushing also takes the codec out of its drained state, so it accepts packets again.
    // m_pending is left alone, as a failed codec change still has those frames to give.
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
    // The same frame is reused, so what an earlier call returned is gone after this; whoever needs
    // it longer takes a reference first.
    av_frame_unref(frame);
    return m_loop.Receive(m_ctx.get(), frame) ? frame : nullptr;
}

bool CZMDecoderBase::PlaceInTime(AVFrame* frame, int64_t next) const
{
    const bool timed = frame->best_effort_timestamp != AV_NOPTS_VALUE || frame->pts != AV_NOPTS_VALUE ||
                       frame->pkt_dts != AV_NOPTS_VALUE;
    // The signed cast lets a time before the start show as negative: -20000 is dropped unless
    // m_timesRestart is set.
    if (timed)
        return m_timesRestart || static_cast<int64_t>(CZMBase::GetFrameTime(frame)) >= 0;
    if (next == AV_NOPTS_VALUE)
        return false;
    CZMBase::SetFrameTime(frame, static_cast<uint64_t>(next));
    return true;
}

void CZMDecoderBase::CountGivenFrame(const char* kind)
{
    // Compared with exactly 2, so a packet that gives five frames is logged once. Frames of a
    // drain are counted too, just not logged.
    if (m_loop.CountGivenFrame() == 2 && !m_flushing)
        ZMDecodeWarning("multi %s packet!\n", kind);
}

void CZMVideoDecoderBase::TakeStreamShape(const ZMStreamParams& params, AVRational codecRate, AVRational codecAspect)
{
    const VideoStreamInfo& info = params.videoInfo;
    m_rotation = info.rotation;
    // A pair counts only when both halves are positive: 25/0 falls through to the next source.
    // When no source qualifies, the values of an earlier call stay, so a later piece without a
    // rate keeps the previous one.
    if (info.frameRateNum > 0 && info.frameRateDen > 0) {
        m_rate = static_cast<uint32_t>(info.frameRateNum);
        m_scale = static_cast<uint32_t>(info.frameRateDen);
    } else if (params.frameRate.num > 0 && params.frameRate.den > 0) {
        // Decoders no longer give a time base; the stream's rates stand in.
        m_rate = static_cast<uint32_t>(params.frameRate.num);
        m_scale = static_cast<uint32_t>(params.frameRate.den);
    } else if (codecRate.num > 0 && codecRate.den > 0) {
        m_rate = static_cast<uint32_t>(codecRate.num);
        m_scale = static_cast<uint32_t>(codecRate.den);
    }
    m_containerAspect = info.aspectNum > 0 && info.aspectDen > 0;
    if (m_containerAspect) {
        m_aspectX = static_cast<uint32_t>(info.aspectNum);
        m_aspectY = static_cast<uint32_t>(info.aspectDen);
    } else if (codecAspect.num > 0 && codecAspect.den > 0) {
        m_aspectX = static_cast<uint32_t>(codecAspect.num);
        m_aspectY = static_cast<uint32_t>(codecAspect.den);
    }
}

void CZMVideoDecoderBase::ClearStreamShape()
{
    m_rotation = m_rate = m_scale = m_aspectX = m_aspectY = 0;
    m_containerAspect = false;
}

bool CZMVideoDecoderBase::Rotated() const
{
    // The word may hold whole turns more; the picture is turned as by its rest.
    const uint32_t degrees = CZMBase::GetDegree(m_rotation) % 360;
    return degrees == 90 || degrees == 270;
}

int64_t CZMVideoDecoderBase::FramePeriod() const
{
    // 25/1 gives 40000 and 30000/1001 gives 33367, as av_rescale rounds to the nearest.
    return m_rate > 0 && m_scale > 0 ? av_rescale(AV_TIME_BASE, m_scale, m_rate) : 20000;
}

AVRational CZMVideoDecoderBase::PictureAspect(AVRational decoded) const
{
    if (!m_containerAspect && decoded.num > 0 && decoded.den > 0)
        return decoded;
    return m_aspectX && m_aspectY ? AVRational{static_cast<int>(m_aspectX), static_cast<int>(m_aspectY)}
                                  : AVRational{0, 1};
}

AVRational CZMVideoDecoderBase::DisplayAspect() const
{
    if (!IsOpen())
        return AVRational{0, 1};
    int64_t w = 0, h = 0;
    PictureSize(&w, &h);
    if (w <= 0 || h <= 0)
        return AVRational{0, 1};
    // 720x576 with a sample aspect of 16:15 gives 11520:8640, which is 4:3.
    return ZMReduceAspect(w * m_aspectX, h * m_aspectY);
}

uint32_t CZMVideoDecoderBase::GetAspectRatioX()
{
    const AVRational r = DisplayAspect();
    // The zero test comes before the swap: an unknown aspect is 0/1, and swapping would report its
    // 1. A known 4:3 on a quarter turn gives 3 here and 4 for Y.
    return static_cast<uint32_t>(r.num == 0 ? 0 : Rotated() ? r.den : r.num);
}

uint32_t CZMVideoDecoderBase::GetAspectRatioY()
{
    const AVRational r = DisplayAspect();
    return static_cast<uint32_t>(r.num == 0 ? 0 : Rotated() ? r.num : r.den);
}

void CZMDecoderBase::DrainIntoPending()
{
    m_loop.StartDrain();
    m_flushing = 1;
    while (void* frame = NextFrame()) {
        // NextFrame may hand out a frame that is reused, so a new reference is kept. A frame that
        // cannot be cloned is lost, and the drain goes on.
        ZMFramePtr copy(av_frame_clone(static_cast<AVFrame*>(frame)));
        if (copy)
            m_pending.push_back(std::move(copy));
    }
    m_flushing = 0;
}

void* CZMDecoderBase::NextPending()
{
    if (m_pending.empty())
        return nullptr;
    m_given = std::move(m_pending.front());
    m_pending.pop_front();
    return m_given.get();
}

bool CZMDecoderBase::SameHeaders(const ZMStreamParams& params, const AVCodecContext* ctx)
{
    const AVCodecParameters* par = params.codecpar.get();
    if (!par || par->extradata_size != ctx->extradata_size)
        return false;
    return par->extradata_size <= 0 || std::memcmp(par->extradata, ctx->extradata, par->extradata_size) == 0;
}

bool CZMDecoderBase::SameSize(const ZMStreamParams& params, const AVCodecContext* ctx)
{
    // MPEG-1/2 pictures carry their sequence headers, and the decoder takes
    // their size from there.
    const AVCodecParameters* par = params.codecpar.get();
    if (!par || (par->codec_id != AV_CODEC_ID_MPEG2VIDEO && par->codec_id != AV_CODEC_ID_MPEG1VIDEO))
        return true;
    if (par->width <= 0 || ctx->width <= 0)
        return true;
    const double carried = par->sample_aspect_ratio.num > 0 ? av_q2d(par->sample_aspect_ratio) : 1.0;
    const double now = ctx->sample_aspect_ratio.num > 0 ? av_q2d(ctx->sample_aspect_ratio) : 1.0;
    // An aspect within one percent counts as equal: 1.07 against 1.0667 passes, 1.4222 against
    // 1.0667 does not and has the codec opened again.
    return par->width == ctx->width && par->height == ctx->height && std::fabs(carried - now) < 0.01 * now;
}

bool CZMDecoderBase::FollowPacketCodec(const AVPacket* packet)
{
    if (!m_ctx || !packet)
        return true;
    const ZMStreamParams* carried = ZMPacketCodec(packet);
    // A packet without parameters belongs to the stream itself, so the first one after a piece in
    // another codec changes back to m_own.
    const ZMStreamParams& wanted = carried ? *carried : m_own;
    // The refused codec is remembered so that the rest of its packets do not each cost a drain and
    // another attempt to open it.
    if (wanted.CodecId() == m_refused)
        return false;
    // A stream begun anew is not decoded on from the state the sound
    // before left (an Opus decoder would give its first frames muted).
    if (carried && carried->startsAfresh)
        return ChangeCodec(wanted);
    // Parameters carried in the same codec are a piece's own global headers
    // (another picture size), or a piece's other picture size in a codec
    // whose headers travel in its pictures (MPEG-2 drops the picture it
    // holds where the size changes): the codec is opened again with them,
    // once it has given what it holds.
    return (wanted.CodecId() == m_ctx->codec_id &&
            (!carried || (SameHeaders(*carried, m_ctx.get()) && SameSize(*carried, m_ctx.get())))) ||
           ChangeCodec(wanted);
}
