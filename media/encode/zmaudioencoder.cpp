#include "zmaudioencoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/mathematics.h>
}

void CZMAudioEncoder::FifoDeleter::operator()(AVAudioFifo* f) const
{
    av_audio_fifo_free(f);
}

IZMAudioEncoder* CZMAudioEncoder::NewInstance(AVCodecContext* settings)
{
    return ZMNewOpened<CZMAudioEncoder>(settings);
}

CZMAudioEncoder::~CZMAudioEncoder()
{
    Close();
}

uint32_t CZMAudioEncoder::Open(AVCodecContext* settings)
{
    if (!settings || settings->codec_type != AVMEDIA_TYPE_AUDIO || settings->sample_rate <= 0 ||
        settings->ch_layout.nb_channels <= 0)
        return 0;
    Close();
    if (!KeepSettings(settings))
        return 0;
    // Packet times are converted from samples.
    m_settings->time_base = AVRational{1, m_settings->sample_rate};
    if (!OpenContext()) {
        Close();
        return 0;
    }
    return 1;
}

uint32_t CZMAudioEncoder::OpenContext()
{
    // Audio codecs stay on one thread.
    if (!OpenCodec(nullptr, false))
        return 0;
    m_frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : 256;
    m_frameDuration = av_rescale(m_frameSize, 1000000, m_ctx->sample_rate);
    m_sentEnd = AV_NOPTS_VALUE;
    return 1;
}

void CZMAudioEncoder::KeepAfterSent()
{
    // Sound whose times step back (pieces joined, pictures and sound carried
    // on together) follows what was already sent instead of overlapping it:
    // overlapping packets are refused by containers and by players.
    if (m_carryTime != AV_NOPTS_VALUE && m_sentEnd != AV_NOPTS_VALUE && m_carryTime < m_sentEnd)
        m_carryTime = m_sentEnd;
}

uint32_t CZMAudioEncoder::Close()
{
    FreeCarry();
    CloseCodec();
    return 1;
}

void CZMAudioEncoder::FreeCarry()
{
    m_fifo.reset();
    m_carryTime = AV_NOPTS_VALUE;
}

uint32_t CZMAudioEncoder::Reset()
{
    FreeCarry();
    m_sentEnd = AV_NOPTS_VALUE;
    return ResetRun();
}

int CZMAudioEncoder::CarriedSamples() const
{
    return m_fifo ? av_audio_fifo_size(m_fifo.get()) : 0;
}

bool CZMAudioEncoder::Append(const AVFrame* in)
{
    if (in->format != m_ctx->sample_fmt || in->ch_layout.nb_channels != m_ctx->ch_layout.nb_channels) {
        CZMBase::DebugLog("audio encoder: frame format %d/%d channels does not match %d/%d\n", in->format,
                          in->ch_layout.nb_channels, m_ctx->sample_fmt, m_ctx->ch_layout.nb_channels);
        return false;
    }
    if (!m_fifo) {
        m_fifo.reset(av_audio_fifo_alloc(m_ctx->sample_fmt, m_ctx->ch_layout.nb_channels, 2 * m_frameSize));
        if (!m_fifo)
            return false;
    }
    if (av_audio_fifo_size(m_fifo.get()) == 0) {
        const uint64_t t = CZMBase::GetFrameTime(const_cast<AVFrame*>(in));
        m_carryTime = t == ZM_NOTIME ? AV_NOPTS_VALUE
                                     : av_rescale(static_cast<int64_t>(t), m_ctx->sample_rate, 1000000);
        KeepAfterSent();
    }
    // The FIFO grows geometrically and skips consumed samples without copying.
    return av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(in->extended_data), in->nb_samples) ==
           in->nb_samples;
}

bool CZMAudioEncoder::SendCarry(int count)
{
    ZMFramePtr f = ZMMakeFrame();
    if (!f)
        return false;
    f->nb_samples = count;
    f->format = m_ctx->sample_fmt;
    f->sample_rate = m_ctx->sample_rate;
    if (av_channel_layout_copy(&f->ch_layout, &m_ctx->ch_layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0)
        return false;
    if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(f->extended_data), count) != count)
        return false;
    f->pts = m_carryTime;
    if (m_carryTime != AV_NOPTS_VALUE) {
        m_carryTime += count;
        m_sentEnd = m_carryTime;
    }
    m_sent = true;
    if (avcodec_send_frame(m_ctx.get(), f.get()) < 0)
        return false;
    return Receive();
}

void CZMAudioEncoder::TimePacket(AVPacket* pkt)
{
    const int rate = m_ctx->sample_rate;
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts = av_rescale(pkt->pts, 1000000, rate);
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts = av_rescale(pkt->dts, 1000000, rate);
    // The encoder knows the length of a short last packet; else one frame.
    pkt->duration = pkt->duration > 0 ? av_rescale(pkt->duration, 1000000, rate) : m_frameDuration;
}

void CZMAudioEncoder::TakeLateExtradata()
{
    m_params.FromContext(m_ctx.get());
}

void* CZMAudioEncoder::Encode(void* frame)
{
    if (!m_ctx)
        return nullptr;
    const AVFrame* in = static_cast<const AVFrame*>(frame);
    if (m_draining) {
        if (!in || in->nb_samples <= 0)
            return Pop();
        if (!Restart()) {
            m_refused = true;
            return nullptr;
        }
    }
    if (in && in->nb_samples > 0 && !Append(in)) {
        m_refused = true;
        return nullptr;
    }
    while (m_ready.empty() && CarriedSamples() >= m_frameSize) {
        if (!SendCarry(m_frameSize)) {
            // An encoding error drops what was carried; the encoder stays open.
            m_refused = true;
            FreeCarry();
            m_ready.clear();
            return nullptr;
        }
    }
    // Keep the carry on the input's time line: its first sample is where
    // the input says it is, so rounding never accumulates.
    const int left = CarriedSamples();
    if (in && in->nb_samples >= left && left > 0) {
        const uint64_t t = CZMBase::GetFrameTime(const_cast<AVFrame*>(in));
        if (t != ZM_NOTIME) {
            m_carryTime = av_rescale(static_cast<int64_t>(t), m_ctx->sample_rate, 1000000) + in->nb_samples - left;
            KeepAfterSent();
        }
    }
    return Pop();
}

void CZMAudioEncoder::DrainCodec()
{
    bool ok = true;
    while (ok && CarriedSamples() >= m_frameSize)
        ok = SendCarry(m_frameSize);
    // The last samples go out as a short frame: the output is as long as the input.
    if (ok && CarriedSamples() > 0)
        ok = SendCarry(CarriedSamples());
    if (ok)
        EndInput();
    else
        m_refused = true;
    FreeCarry();
}
