#include "zmaudioencoder.h"

#include "zmencoderselect.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/mathematics.h>
}

namespace {
constexpr AVRational kMicro{1, 1000000};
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
    const AVCodec* codec = ZMSettingsEncoder(settings);
    if (!codec)
        return 0;
    m_settings = ZMCopyEncoderSettings(settings, codec);
    if (!m_settings)
        return 0;
    // Packet times are converted from samples.
    m_settings->time_base = AVRational{1, m_settings->sample_rate};
    m_codec = codec;
    if (!OpenContext()) {
        Close();
        return 0;
    }
    return 1;
}

uint32_t CZMAudioEncoder::OpenContext()
{
    m_ctx = ZMCopyEncoderSettings(m_settings.get(), m_codec);
    if (!m_ctx || avcodec_open2(m_ctx.get(), m_codec, nullptr) < 0) {
        m_ctx.reset();
        return 0;
    }
    m_frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : 256;
    m_frameDuration = av_rescale(m_frameSize, 1000000, m_ctx->sample_rate);
    if (!m_params.FromContext(m_ctx.get()))
        return 0;
    m_draining = m_drained = m_sent = false;
    return 1;
}

uint32_t CZMAudioEncoder::Close()
{
    FreeCarry();
    m_ready.clear();
    m_ctx.reset();
    m_settings.reset();
    m_codec = nullptr;
    m_params = ZMStreamParams();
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
    m_ready.clear();
    if (!m_ctx)
        return 0;
    // Encoders keep samples for their delay (AAC a whole frame), and a
    // drained encoder accepts nothing more: only a fresh one starts empty.
    if ((m_sent || m_draining) && !OpenContext())
        return 0;
    return 1;
}

uint32_t CZMAudioEncoder::Restart()
{
    // Samples after the drain without a Reset start a fresh encoder instead
    // of being lost; the drained packets not yet taken stay first.
    std::deque<ZMPacketPtr> pending;
    pending.swap(m_ready);
    if (!OpenContext())
        return 0;
    m_ready.swap(pending);
    return 1;
}

const ZMStreamParams* CZMAudioEncoder::GetCodec()
{
    return m_ctx ? &m_params : nullptr;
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
    if (m_carryTime != AV_NOPTS_VALUE)
        m_carryTime += count;
    m_sent = true;
    if (avcodec_send_frame(m_ctx.get(), f.get()) < 0)
        return false;
    return Receive();
}

bool CZMAudioEncoder::Receive()
{
    for (;;) {
        ZMPacketPtr pkt = ZMMakePacket();
        if (!pkt)
            return false;
        const int r = avcodec_receive_packet(m_ctx.get(), pkt.get());
        if (r == AVERROR(EAGAIN))
            return true;
        if (r == AVERROR_EOF) {
            m_drained = true;
            return true;
        }
        if (r < 0)
            return false;
        const int rate = m_ctx->sample_rate;
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts = av_rescale(pkt->pts, 1000000, rate);
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts = av_rescale(pkt->dts, 1000000, rate);
        // The encoder knows the length of a short last packet; else one frame.
        pkt->duration = pkt->duration > 0 ? av_rescale(pkt->duration, 1000000, rate) : m_frameDuration;
        pkt->time_base = kMicro;
        m_ready.push_back(std::move(pkt));
    }
}

void* CZMAudioEncoder::Pop()
{
    if (m_ready.empty())
        return nullptr;
    if (m_ctx->extradata_size > 0 && m_params.codecpar && m_params.codecpar->extradata_size == 0)
        m_params.FromContext(m_ctx.get());
    AVPacket* p = m_ready.front().release();
    m_ready.pop_front();
    return p;
}

void* CZMAudioEncoder::Encode(void* frame)
{
    if (!m_ctx)
        return nullptr;
    const AVFrame* in = static_cast<const AVFrame*>(frame);
    if (m_draining) {
        if (!in || in->nb_samples <= 0)
            return Pop();
        if (!Restart())
            return nullptr;
    }
    if (in && in->nb_samples > 0 && !Append(in))
        return nullptr;
    while (m_ready.empty() && CarriedSamples() >= m_frameSize) {
        if (!SendCarry(m_frameSize)) {
            // An encoding error drops what was carried; the encoder stays open.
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
        if (t != ZM_NOTIME)
            m_carryTime = av_rescale(static_cast<int64_t>(t), m_ctx->sample_rate, 1000000) + in->nb_samples - left;
    }
    return Pop();
}

void* CZMAudioEncoder::Flush()
{
    if (!m_ctx)
        return nullptr;
    if (!m_draining) {
        m_draining = true;
        bool ok = true;
        while (ok && CarriedSamples() >= m_frameSize)
            ok = SendCarry(m_frameSize);
        // The last samples go out as a short frame: the output is as long as the input.
        if (ok && CarriedSamples() > 0)
            ok = SendCarry(CarriedSamples());
        if (ok && avcodec_send_frame(m_ctx.get(), nullptr) >= 0)
            Receive();
        FreeCarry();
    } else if (m_ready.empty() && !m_drained) {
        Receive();
    }
    return Pop();
}
