/*
 * Runs a libavcodec encoder on behalf of the audio and video encoders. KeepSettings has to succeed
 * first; OpenCodec then opens a context from the kept settings, Receive moves finished packets
 * into m_ready, and Pop hands them out singly. ResetRun and Restart both reopen through the
 * derived OpenContext, but ResetRun drops the queue and Restart carries it over.
 */
#include "zmencoderbase.h"

#include "zmencoderselect.h"

#include "decode/zmcodecthreads.h"

namespace {
constexpr AVRational kMicro{1, 1000000};
}

bool CZMEncoderBase::KeepSettings(const AVCodecContext* settings)
{
    const AVCodec* codec = ZMSettingsEncoder(settings);
    if (!codec)
        return false;
    m_settings = ZMCopyEncoderSettings(settings, codec);
    if (!m_settings)
        return false;
    m_codec = codec;
    return true;
}

bool CZMEncoderBase::OpenCodec(const AVDictionary* options, bool threaded)
{
    // Each open works on a new copy, so m_settings itself is never opened and can serve the next
    // run.
    m_ctx = ZMCopyEncoderSettings(m_settings.get(), m_codec);
    if (!m_ctx)
        return false;
    if (threaded)
        ZMSetEncoderThreads(m_ctx.get());
    AVDictionary* opts = nullptr;
    if (options)
        av_dict_copy(&opts, options, 0);
    const int r = avcodec_open2(m_ctx.get(), m_codec, &opts);
    // avcodec_open2 leaves the options it did not use in opts, so the dictionary is freed on
    // success and on failure alike.
    av_dict_free(&opts);
    if (r < 0) {
        m_ctx.reset();
        return false;
    }
    if (!m_params.FromContext(m_ctx.get()))
        return false;
    m_draining = m_drained = m_sent = false;
    return true;
}

void CZMEncoderBase::CloseCodec()
{
    m_ready.clear();
    m_refused = false;
    m_ctx.reset();
    m_settings.reset();
    m_codec = nullptr;
    m_params = ZMStreamParams();
}

uint32_t CZMEncoderBase::ResetRun()
{
    m_ready.clear();
    m_refused = false;
    if (!m_ctx)
        return 0;
    // Encoders keep input for their delay (lookahead, B pictures, an AAC
    // frame), and a drained encoder accepts nothing more.
    if ((m_sent || m_draining) && !OpenContext())
        return 0;
    return 1;
}

uint32_t CZMEncoderBase::Restart()
{
    std::deque<ZMPacketPtr> pending;
    pending.swap(m_ready);
    if (!OpenContext())
        return 0;
    m_ready.swap(pending);
    return 1;
}

void* CZMEncoderBase::FlushRun()
{
    if (!m_ctx)
        return nullptr;
    if (!m_draining) {
        m_draining = true;
        DrainCodec();
    } else if (m_ready.empty() && !m_drained) {
        Receive();
    }
    return Pop();
}

void CZMEncoderBase::EndInput()
{
    if (avcodec_send_frame(m_ctx.get(), nullptr) >= 0)
        Receive();
    else
        m_refused = true;
}

bool CZMEncoderBase::Receive()
{
    // One frame may yield no packet or several. EAGAIN means the codec wants more input and is the
    // normal end; EOF comes only after a drain.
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
        if (r < 0) {
            m_refused = true;
            return false;
        }
        TimePacket(pkt.get());
        pkt->time_base = kMicro;
        m_ready.push_back(std::move(pkt));
    }
}

void* CZMEncoderBase::Pop()
{
    if (m_ready.empty())
        return nullptr;
    if (m_ctx->extradata_size > 0 && m_params.codecpar && m_params.codecpar->extradata_size == 0)
        TakeLateExtradata();
    // Ownership passes to the caller here; the queue then drops only an empty pointer.
    AVPacket* p = m_ready.front().release();
    m_ready.pop_front();
    return p;
}
