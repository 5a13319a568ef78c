/*
 * Encodes YUV420P pictures to VP8 packets through libvpx, with times in microseconds outside and
 * in m_timeBase inside. Open translates the AVCodecContext into m_cfg, from which InitCodec builds
 * the context, again on Reset and Restart. Encode and Flush return at most one packet per call;
 * further ones wait in the libvpx iterator or in m_pending. Drain them with null frames before the
 * next picture, which starts the iterator anew. A lost picture is noted in m_refused, so a null
 * result without it just means that no packet is ready.
 */
#include "zmvpxvideoencoder.h"

#include "decode/zmcodecthreads.h"
#include "encode/zmencoderselect.h"

#include <vpx/vp8cx.h>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
constexpr AVRational kMicro{1, 1000000};
}

void CZMVPXVideoEncoder::CodecDeleter::operator()(vpx_codec_ctx_t* c) const
{
    vpx_codec_destroy(c);
    delete c;
}

IZMVideoEncoder* CZMVPXVideoEncoder::NewInstance(AVCodecContext* settings)
{
    return ZMNewOpened<CZMVPXVideoEncoder>(settings);
}

CZMVPXVideoEncoder::~CZMVPXVideoEncoder()
{
    Close();
}

uint32_t CZMVPXVideoEncoder::Open(AVCodecContext* s)
{
    if (!s || s->codec_type != AVMEDIA_TYPE_VIDEO || s->codec_id != AV_CODEC_ID_VP8 || s->width <= 0 ||
        s->height <= 0)
        return 0;
    // Runs after the checks, so unsuitable settings do not disturb an encoder that is already
    // open.
    Close();
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK)
        return 0;
    cfg.g_w = static_cast<unsigned>(s->width);
    cfg.g_h = static_cast<unsigned>(s->height);
    cfg.g_threads = static_cast<unsigned>(ZMCodecThreadCount());
    cfg.kf_mode = VPX_KF_AUTO;
    cfg.kf_min_dist = 0;
    cfg.kf_max_dist = 128;
    m_gop = 0;
    if (s->gop_size > 0) {
        // libvpx places no key frames of its own in this mode: the encoder
        // forces one every gop_size frames.
        cfg.kf_mode = VPX_KF_DISABLED;
        cfg.kf_min_dist = cfg.kf_max_dist = static_cast<unsigned>(s->gop_size);
        m_gop = s->gop_size;
    }
    // -1 tells InitCodec to leave the constant quality level alone.
    m_cqLevel = -1;
    if (s->bit_rate > 0) {
        cfg.rc_end_usage = VPX_CBR;
        // libvpx counts in kilobits per second: 1500000 becomes 1500.
        cfg.rc_target_bitrate = static_cast<unsigned>(s->bit_rate / 1000);
    } else if (s->qmin == s->qmax) {
        // Equal limits ask for constant quality: with qmin and qmax both 20, the quantizer range
        // and the level are all 20.
        cfg.rc_end_usage = VPX_CQ;
        cfg.rc_min_quantizer = cfg.rc_max_quantizer = static_cast<unsigned>(s->qmin);
        m_cqLevel = s->qmin;
    } else {
        cfg.rc_end_usage = VPX_VBR;
        cfg.rc_min_quantizer = static_cast<unsigned>(s->qmin);
        cfg.rc_max_quantizer = static_cast<unsigned>(s->qmax);
    }
    const AVRational nominal = s->time_base;
    // Without a usable nominal rate, ticks are milliseconds. A picture at 80000 microseconds gets
    // pts 2 with a time base of 1/25 and pts 80 with 1/1000.
    m_timeBase = ZMSettingsFrameRateFlag(s) == 1 && nominal.num > 0 && nominal.den > 0 ? nominal
                                                                                          : AVRational{1, 1000};
    cfg.g_timebase.num = m_timeBase.num;
    cfg.g_timebase.den = m_timeBase.den;
    if (s->profile >= 0)
        cfg.g_profile = static_cast<unsigned>(s->profile);
    // Kept because Reset and Restart build their fresh contexts from it.
    m_cfg = cfg;
    if (!InitCodec())
        return 0;

    if (!m_params.IsValid() || avcodec_parameters_from_context(m_params.codecpar.get(), s) < 0) {
        // The codec already exists here, so it is dropped again rather than left open without
        // parameters.
        Close();
        return 0;
    }
    m_params.codecpar->codec_id = AV_CODEC_ID_VP8;
    m_params.timeBase = nominal;
    const int ticks = s->ticks_per_frame > 0 ? s->ticks_per_frame : 1;
    if (nominal.num > 0 && nominal.den > 0) {
        // A time base of 1/50 with 2 ticks per frame gives 50 / 2 = 25 fps and a duration of 40000
        // microseconds.
        m_params.frameRate = av_div_q(AVRational{nominal.den, nominal.num}, AVRational{ticks, 1});
        m_frameDuration = av_rescale_q(ticks, nominal, kMicro);
    } else {
        m_params.frameRate = AVRational{0, 1};
        m_frameDuration = 0;
    }
    // At least one tick, even when the rate is unknown: libvpx refuses a picture of zero duration,
    // and untimed pictures need the step to move on.
    m_tickDuration = std::max<int64_t>(1, av_rescale_q(m_frameDuration, kMicro, m_timeBase));
    // The level field carries the time libvpx may spend on a picture, in microseconds, where 0
    // means no limit. A negative, unset level selects realtime.
    m_deadline = s->level >= 0 ? static_cast<unsigned long>(s->level) : VPX_DL_REALTIME;
    return 1;
}

// Drops the old context first, so a failure leaves the encoder closed. The run state is cleared
// together with it: pending packets, counters, iterator and flush mark.
uint32_t CZMVPXVideoEncoder::InitCodec()
{
    m_codec.reset();
    m_refused = false;
    std::unique_ptr<vpx_codec_ctx_t, CodecDeleter> codec(new (std::nothrow) vpx_codec_ctx_t{});
    if (!codec)
        return 0;
    if (vpx_codec_enc_init(codec.get(), vpx_codec_vp8_cx(), &m_cfg, 0) != VPX_CODEC_OK) {
        delete codec.release(); // nothing to destroy after a failed init
        return 0;
    }
    // Settings libvpx does not take would give a stream other than the one asked for.
    if (m_cqLevel >= 0 && vpx_codec_control(codec.get(), VP8E_SET_CQ_LEVEL, m_cqLevel) != VPX_CODEC_OK)
        return 0;
    // Higher values trade quality for speed. Controls are not part of m_cfg, so each new context
    // needs them again.
    if (vpx_codec_control(codec.get(), VP8E_SET_CPUUSED, 15) != VPX_CODEC_OK)
        return 0;
    m_codec = std::move(codec);
    m_iter = nullptr;
    m_pending.clear();
    m_frameCount = 0;
    m_nextPts = 0;
    m_flushed = false;
    return 1;
}

uint32_t CZMVPXVideoEncoder::Close()
{
    m_pending.clear();
    m_codec.reset();
    m_iter = nullptr;
    // The image holds plane pointers of the caller's last frame, which must not be kept.
    m_image = vpx_image_t{};
    m_params = ZMStreamParams();
    m_flushed = false;
    return 1;
}

uint32_t CZMVPXVideoEncoder::Reset()
{
    if (!m_codec)
        return 0;
    // After a flush libvpx takes no more pictures, and before one it keeps
    // reference pictures and rate state of the old run (the next picture
    // would not be a key frame): only a fresh encoder starts empty.
    if (m_flushed || m_frameCount > 0)
        return InitCodec();
    m_pending.clear();
    return 1;
}

uint32_t CZMVPXVideoEncoder::Restart()
{
    // A picture after the flush without a Reset starts a fresh encoder
    // instead of being lost; flushed packets not yet taken stay first.
    std::deque<ZMPacketPtr> pending;
    // Moved to a local because InitCodec clears m_pending.
    pending.swap(m_pending);
    // Takes what the old context still holds before InitCodec destroys it.
    while (void* p = NextPacket())
        pending.emplace_back(static_cast<AVPacket*>(p));
    if (!InitCodec())
        return 0;
    m_pending.swap(pending);
    return 1;
}

void* CZMVPXVideoEncoder::Next()
{
    if (!m_pending.empty()) {
        // Ownership passes to the caller, so the emptied slot can be popped.
        AVPacket* p = m_pending.front().release();
        m_pending.pop_front();
        return p;
    }
    return NextPacket();
}

const ZMStreamParams* CZMVPXVideoEncoder::GetCodec()
{
    return m_codec ? &m_params : nullptr;
}

// A closed encoder reports 0/1, which keeps the denominator nonzero.
void CZMVPXVideoEncoder::GetClock(int32_t* num, int32_t* den)
{
    *num = m_codec ? m_timeBase.num : 0;
    *den = m_codec ? m_timeBase.den : 1;
}

void* CZMVPXVideoEncoder::NextPacket()
{
    const vpx_codec_cx_pkt_t* p;
    while ((p = vpx_codec_get_cx_data(m_codec.get(), &m_iter)) != nullptr) {
        // libvpx may also return packets without picture data, such as statistics; these are
        // passed over.
        if (p->kind != VPX_CODEC_CX_FRAME_PKT || p->data.frame.sz == 0)
            continue;
        // An own, padded copy: libvpx reuses its buffer on the next call,
        // and FFmpeg reads packets with its padding.
        ZMPacketPtr pkt = ZMMakePacket();
        if (!pkt || p->data.frame.sz > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
            av_new_packet(pkt.get(), static_cast<int>(p->data.frame.sz)) < 0)
            return nullptr;
        std::memcpy(pkt->data, p->data.frame.buf, p->data.frame.sz);
        // Packets leave in display order, so both times are equal: tick 2 at 1/25 becomes 80000.
        pkt->pts = pkt->dts = av_rescale_q(p->data.frame.pts, m_timeBase, kMicro);
        if (p->data.frame.flags & VPX_FRAME_IS_KEY)
            pkt->flags |= AV_PKT_FLAG_KEY;
        // The nominal duration, 0 when the settings gave no rate.
        pkt->duration = m_frameDuration;
        pkt->time_base = kMicro;
        return pkt.release();
    }
    return nullptr;
}

void* CZMVPXVideoEncoder::Encode(void* frame)
{
    if (!m_codec)
        return nullptr;
    if (!frame)
        return Next();
    const AVFrame* f = static_cast<const AVFrame*>(frame);
    // libvpx 1.12 takes 4:2:0 planar pictures only.
    if (f->format != AV_PIX_FMT_YUV420P || (m_flushed && !Restart())) {
        // The format is tested before Restart, so a picture of the wrong format does not replace a
        // flushed context.
        m_refused = true;
        return nullptr;
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AV_PIX_FMT_YUV420P);
    vpx_image_t& img = m_image;
    img = vpx_image_t{};
    img.fmt = VPX_IMG_FMT_I420;
    // libvpx refuses a picture whose size differs from the one set in Open.
    img.w = img.d_w = static_cast<unsigned>(f->width);
    img.h = img.d_h = static_cast<unsigned>(f->height);
    img.r_w = img.w;
    img.r_h = img.h;
    img.x_chroma_shift = d->log2_chroma_w;
    img.y_chroma_shift = d->log2_chroma_h;
    img.bps = av_get_bits_per_pixel(d);
    for (int i = 0; i < 3; ++i) {
        // Only the pointers are taken; the pixels stay in the caller's frame.
        img.planes[i] = f->data[i];
        img.stride[i] = f->linesize[i];
    }
    const uint64_t t = CZMBase::GetFrameTime(const_cast<AVFrame*>(f));
    // A picture without a time follows the previous one by one frame.
    const vpx_codec_pts_t pts =
        t == ZM_NOTIME ? m_nextPts : av_rescale_q(static_cast<int64_t>(t), kMicro, m_timeBase);
    // With millisecond ticks at 25 fps, a picture at pts 80 puts a following untimed one at 120.
    m_nextPts = pts + m_tickDuration;
    vpx_enc_frame_flags_t flags = 0;
    // A gop of 30 forces pictures 0, 30, 60 and so on. InitCodec zeroes the count, so a fresh
    // context starts with a key frame.
    if (m_gop > 0 && m_frameCount % m_gop == 0)
        flags |= VPX_EFLAG_FORCE_KF;
    // Counted before the encode, so that after a failed picture too Reset builds a new context.
    ++m_frameCount;
    m_iter = nullptr;
    if (vpx_codec_encode(m_codec.get(), &img, pts, static_cast<unsigned long>(m_tickDuration), flags,
                         m_deadline) != VPX_CODEC_OK) {
        m_refused = true;
        return nullptr;
    }
    return Next();
}

// Call it until it returns null; each call gives one packet.
void* CZMVPXVideoEncoder::Flush()
{
    if (!m_codec)
        return nullptr;
    // What the last picture left in the iterator comes first.
    if (void* p = Next())
        return p;
    // Set before the call, so even a failed flush makes the next picture go through Restart.
    m_flushed = true;
    m_iter = nullptr;
    // A null picture tells libvpx that the input has ended and brings out what it still holds
    // back.
    if (vpx_codec_encode(m_codec.get(), nullptr, 0, 1, 0, 0) != VPX_CODEC_OK) {
        m_refused = true;
        return nullptr;
    }
    return NextPacket();
}
