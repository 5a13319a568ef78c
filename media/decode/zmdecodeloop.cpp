#include "zmdecodeloop.h"

namespace {
// Bounds the exchange between sending and receiving in one call.
constexpr int kMaxTurns = 64;
} // namespace

void ZMDecodeLoop::Send(AVCodecContext* ctx, const AVPacket* packet)
{
    if (m_endSent) {
        // The decoder was drained; take it back to accepting input.
        avcodec_flush_buffers(ctx);
        m_endSent = false;
    }
    m_drain = false;
    m_waiting.reset();
    m_framesOfPacket = 0;
    // libavcodec takes an empty packet for the end of input, after which it
    // would refuse everything: an empty packet from a file is simply skipped.
    if (!packet || packet->size <= 0 || !packet->data)
        return;
    const int r = avcodec_send_packet(ctx, packet);
    if (r == AVERROR(EAGAIN)) {
        // Output of the previous packet is still waiting to be collected.
        m_waiting = ZMMakePacket();
        if (m_waiting && av_packet_ref(m_waiting.get(), packet) < 0)
            m_waiting.reset();
    }
    // Other errors: the packet is dropped and decoding goes on with the next.
}

void ZMDecodeLoop::StartDrain()
{
    m_drain = true;
}

bool ZMDecodeLoop::Receive(AVCodecContext* ctx, AVFrame* frame)
{
    for (int turn = 0; turn < kMaxTurns; ++turn) {
        const int r = avcodec_receive_frame(ctx, frame);
        if (r == 0)
            return true;
        if (r != AVERROR(EAGAIN))
            return false; // drained, or a decoding error
        if (m_waiting) {
            const int s = avcodec_send_packet(ctx, m_waiting.get());
            if (s == AVERROR(EAGAIN))
                return false;
            m_waiting.reset();
            m_framesOfPacket = 0;
            continue;
        }
        if (m_drain && !m_endSent) {
            const int s = avcodec_send_packet(ctx, nullptr);
            if (s < 0 && s != AVERROR_EOF)
                return false;
            m_endSent = true;
            continue;
        }
        return false;
    }
    return false;
}

void ZMDecodeLoop::Reset()
{
    m_waiting.reset();
    m_drain = false;
    m_endSent = false;
    m_framesOfPacket = 0;
}
