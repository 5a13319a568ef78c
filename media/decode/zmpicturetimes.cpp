#include "zmpicturetimes.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

void ZMPictureTimes::Packet(const AVPacket* packet)
{
    if (!packet || (packet->size == 0 && !packet->side_data_elems))
        return;
    ++m_packets;
    if (packet->pts == AV_NOPTS_VALUE) {
        m_allTimed = false;
        return;
    }
    if (packet->dts != packet->pts)
        m_sameTimes = false;
    // A picture the file's edit list drops never comes out: its time is not
    // one a presented picture takes.
    if (packet->flags & AV_PKT_FLAG_DISCARD)
        return;
    m_pending.insert(std::upper_bound(m_pending.begin(), m_pending.end(), packet->pts), packet->pts);
}

bool ZMPictureTimes::RisingOrder(const AVCodecContext* ctx) const
{
    return m_allTimed && DecodingOrder() && ctx && ctx->has_b_frames > 0;
}

void ZMPictureTimes::Picture(AVFrame* frame, const AVCodecContext* ctx)
{
    if (!frame)
        return;
    if (!m_allTimed) {
        m_pending.clear();
        return;
    }
    const int reorder = ctx ? std::max(ctx->has_b_frames, 0) : 0;
    int64_t time = frame->pts;
    if (m_sameTimes && reorder > 0 && !m_pending.empty()) {
        // A packet that gave no picture (a damaged one, two fields in two
        // packets) leaves its time behind: a time further back than the
        // codec reorders pictures, from this picture's own decoding time,
        // is let go.
        const int64_t spread = m_pending.back() - m_pending.front();
        const int64_t step = m_pending.size() > 1 ? spread / static_cast<int64_t>(m_pending.size() - 1) : 0;
        if (frame->pts != AV_NOPTS_VALUE && step > 0) {
            const int64_t oldest = frame->pts - step * (reorder + 2);
            while (m_pending.size() > 1 && m_pending.front() < oldest)
                m_pending.erase(m_pending.begin());
        }
        time = m_pending.front();
        m_pending.erase(m_pending.begin());
        // Decoding times start before the presentation by the reordering
        // delay: the first picture is presented at the file's start.
        if (!m_shiftKnown) {
            m_shiftKnown = true;
            m_shift = time < 0 ? -time : 0;
        }
        time += m_shift;
    } else if (time != AV_NOPTS_VALUE) {
        const auto it = std::lower_bound(m_pending.begin(), m_pending.end(), time);
        if (it != m_pending.end() && *it == time)
            m_pending.erase(it);
        // Times of packets whose pictures never came out.
        if (m_pending.size() > kMaxPending)
            m_pending.erase(m_pending.begin(), m_pending.end() - static_cast<std::ptrdiff_t>(kMaxPending));
    }
    if (time == AV_NOPTS_VALUE)
        return;
    frame->pts = time;
    frame->best_effort_timestamp = time;
}

void ZMPictureTimes::Reset()
{
    m_pending.clear();
    m_packets = 0;
    m_allTimed = true;
    m_sameTimes = true;
}
