#include "zmvideoencoder.h"

#include "zmencoderselect.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr AVRational kMicro{1, 1000000};
constexpr AVRational kMilli{1, 1000};
// Pictures an encoder holds at most (lookahead, B pictures, frame threads).
constexpr size_t kMaxSentTimes = 1024;
} // namespace

IZMVideoEncoder* CZMVideoEncoder::NewInstance(AVCodecContext* settings)
{
    return ZMNewOpened<CZMVideoEncoder>(settings);
}

CZMVideoEncoder::~CZMVideoEncoder()
{
    Close();
}

AVDictionary* CZMVideoEncoder::H264Options(const AVCodecContext* settings)
{
    AVDictionary* opts = nullptr;
    char x264opts[96];
    const bool baseline = settings->profile == kBaseline;
    std::snprintf(x264opts, sizeof(x264opts),
                  baseline ? "rc-lookahead=0:sync-lookahead=0:fps=%d/%d" : "rc-lookahead=6:sync-lookahead=6:fps=%d/%d",
                  settings->time_base.den, settings->time_base.num);
    av_dict_set(&opts, "x264opts", x264opts, 0);
    if (baseline) {
        av_dict_set(&opts, "profile", "baseline", 0);
        av_dict_set(&opts, "level", "4.1", 0);
    }
    return opts;
}

uint32_t CZMVideoEncoder::Open(AVCodecContext* settings)
{
    if (!settings || settings->codec_type != AVMEDIA_TYPE_VIDEO || settings->width < 1 || settings->height < 1)
        return 0;
    Close();
    if (!KeepSettings(settings))
        return 0;
    m_outTimeBase = settings->time_base;
    m_outBitRate = settings->bit_rate;
    const bool xvid = std::strcmp(m_codec->name, "libxvid") == 0;

    if (ZMSettingsFrameRateFlag(settings) != 1 && !m_codec->supported_framerates) {
        // Timestamps in milliseconds: frames keep their own timing.
        m_settings->time_base = kMilli;
        if (xvid && m_settings->bit_rate) {
            // libxvid reads the bit rate per time-base tick.
            const int64_t b = av_rescale_q(m_settings->bit_rate, settings->time_base, kMilli);
            m_settings->bit_rate = std::min<int64_t>(b, 0x78000000);
        }
    }

    AVDictionary* opts = nullptr;
    if (m_settings->codec_id == AV_CODEC_ID_H264) {
        opts = H264Options(settings);
        if (settings->profile == kBaseline)
            m_settings->profile = FF_PROFILE_UNKNOWN; // named in the options instead
    }
    m_options.reset(opts);

    if (xvid && !m_settings->bit_rate) {
        const int qmax = m_settings->qmax;
        m_xvidQuality = ((std::min(qmax, 51) - (qmax > 0 ? 1 : 0)) * 30 / 50 + 1) * FF_QP2LAMBDA;
    }
    m_frameQuality = m_xvidQuality;
    if (!m_frameQuality && (m_settings->flags & AV_CODEC_FLAG_QSCALE) && ZMTakesFrameLambda(m_codec))
        m_frameQuality = m_settings->global_quality;
    if (!OpenContext()) {
        Close();
        return 0;
    }
    return 1;
}

uint32_t CZMVideoEncoder::OpenContext()
{
    if (!OpenCodec(m_options.get(), true))
        return 0;
    const int ticks = m_ctx->ticks_per_frame > 0 ? m_ctx->ticks_per_frame : 1;
    m_params.timeBase = m_outTimeBase;
    m_params.codecpar->bit_rate = m_outBitRate;
    if (m_outTimeBase.num > 0 && m_outTimeBase.den > 0) {
        m_params.frameRate = av_div_q(AVRational{m_outTimeBase.den, m_outTimeBase.num}, AVRational{ticks, 1});
        m_frameDuration = av_rescale_q(ticks, m_outTimeBase, kMicro);
    } else {
        m_frameDuration = 0;
    }
    m_frameTimeBase = AVRational{ticks * m_ctx->time_base.num, m_ctx->time_base.den};
    DeclareRate();
    m_sentTimes.clear();
    m_lastPts = AV_NOPTS_VALUE;
    if (!m_work)
        m_work = ZMMakeFrame();
    return m_work ? 1 : 0;
}

void CZMVideoEncoder::DeclareRate()
{
    m_rateHeader.Close();
    if (m_ctx->codec_id != AV_CODEC_ID_H264 || av_cmp_q(m_ctx->time_base, m_outTimeBase) == 0 ||
        m_params.frameRate.num <= 0 || m_params.frameRate.den <= 0)
        return;
    AVCodecParameters* p = m_params.codecpar.get();
    if (!m_rateHeader.Open(p, m_ctx->time_base, m_params.frameRate)) {
        CZMBase::DebugLog("video encoder: the H.264 headers keep the millisecond tick\n");
        return;
    }
    const AVCodecParameters* out = m_rateHeader.Output();
    if (p->extradata)
        ZMSetExtradata(p, out->extradata, out->extradata_size);
}

void CZMVideoEncoder::GetClock(int32_t* num, int32_t* den)
{
    const bool open = m_ctx && m_ctx->time_base.num > 0 && m_ctx->time_base.den > 0;
    *num = open ? m_ctx->time_base.num : 0;
    *den = open ? m_ctx->time_base.den : 1;
}

uint32_t CZMVideoEncoder::Close()
{
    m_rateHeader.Close();
    CloseCodec();
    m_sentTimes.clear();
    m_options.reset();
    m_xvidQuality = 0;
    m_frameQuality = 0;
    m_work.reset();
    return 1;
}

void CZMVideoEncoder::TimePacket(AVPacket* pkt)
{
    if (m_rateHeader.IsOpen() && !m_rateHeader.Rewrite(pkt)) {
        CZMBase::DebugLog("video encoder: the H.264 headers keep the millisecond tick from here on\n");
        m_rateHeader.Close();
    }
    const int64_t dtsTicks = pkt->dts;
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts = PacketTime(pkt->pts);
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts = PacketTime(pkt->dts);
    // Later packets decode no earlier than this one: the pictures shown
    // before it are no longer asked for.
    if (dtsTicks != AV_NOPTS_VALUE)
        m_sentTimes.erase(m_sentTimes.begin(), m_sentTimes.lower_bound(dtsTicks));
    pkt->duration = m_frameDuration;
}

int64_t CZMVideoEncoder::PacketTime(int64_t ticks) const
{
    // Encoders give pictures back with the times they were given; a time of
    // their own (a decoding time before the first picture) is rescaled.
    const auto it = m_sentTimes.find(ticks);
    return it != m_sentTimes.end() ? it->second : av_rescale_q(ticks, m_ctx->time_base, kMicro);
}

void CZMVideoEncoder::TakeLateExtradata()
{
    // Only the headers: the parameters keep the nominal time base and rates.
    ZMSetExtradata(m_params.codecpar.get(), m_ctx->extradata, m_ctx->extradata_size);
}

void* CZMVideoEncoder::Encode(void* frame)
{
    if (!m_ctx)
        return nullptr;
    if (!frame)
        return Pop();
    if (m_draining && !Restart()) {
        m_refused = true;
        return nullptr;
    }
    const AVFrame* in = static_cast<const AVFrame*>(frame);
    // Encoders read the picture at the size and format they were opened
    // with: anything else would be read out of bounds.
    if (in->width != m_ctx->width || in->height != m_ctx->height || in->format != m_ctx->pix_fmt) {
        CZMBase::DebugLog("video encoder: frame %dx%d format %d does not match %dx%d format %d\n", in->width,
                          in->height, in->format, m_ctx->width, m_ctx->height, m_ctx->pix_fmt);
        m_refused = true;
        return nullptr;
    }
    AVFrame* f = m_work.get();
    av_frame_unref(f);
    if (av_frame_ref(f, in) < 0) {
        m_refused = true;
        return nullptr;
    }
    if (m_ctx->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) {
        f->interlaced_frame = 1;
        f->top_field_first = m_ctx->field_order == AV_FIELD_TT || m_ctx->field_order == AV_FIELD_TB;
    }
    f->pict_type = AV_PICTURE_TYPE_NONE;
    f->pkt_duration = av_rescale_q(m_frameDuration, kMicro, m_frameTimeBase);
    uint64_t t = CZMBase::GetFrameTime(const_cast<AVFrame*>(in));
    int64_t pts = t == ZM_NOTIME ? AV_NOPTS_VALUE : av_rescale_q(static_cast<int64_t>(t), kMicro, m_ctx->time_base);
    if (pts != AV_NOPTS_VALUE) {
        // Two pictures on one tick of a millisecond (or finer) clock (or one
        // apart, by rounding): the later one takes the next tick instead of
        // being refused. A picture that really goes back stays refused.
        if (m_lastPts != AV_NOPTS_VALUE && pts <= m_lastPts && pts + 1 >= m_lastPts &&
            av_q2d(m_ctx->time_base) <= 0.001) {
            pts = m_lastPts + 1;
            t = static_cast<uint64_t>(av_rescale_q(pts, m_ctx->time_base, kMicro));
        }
        m_lastPts = std::max(pts, m_lastPts == AV_NOPTS_VALUE ? pts : m_lastPts);
    }
    f->pts = f->best_effort_timestamp = f->pkt_dts = pts;
    if (pts != AV_NOPTS_VALUE) {
        // Bounded even if an encoder never gives decoding times.
        if (m_sentTimes.size() >= kMaxSentTimes)
            m_sentTimes.erase(m_sentTimes.begin());
        m_sentTimes[pts] = static_cast<int64_t>(t);
    }
    if (m_frameQuality > 0)
        f->quality = m_frameQuality;
    m_sent = true;
    const int r = avcodec_send_frame(m_ctx.get(), f);
    av_frame_unref(f);
    if (r < 0) {
        m_refused = true;
        return nullptr;
    }
    if (!Receive())
        return nullptr;
    return Pop();
}
