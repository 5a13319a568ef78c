#include "zmtimeline.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

void CZMTimeLine::Reset(bool jumpsAllowed)
{
    m_jumpsAllowed = jumpsAllowed;
    m_offset = 0;
    for (int k = 0; k < 2; ++k) {
        m_seen[k] = false;
        m_last[k] = 0;
        m_step[k] = 0;
    }
}

void CZMTimeLine::Carry(AVPacket* pkt, Kind kind)
{
    if (!pkt)
        return;
    // Containers without jumps keep their times as they are, as ffmpeg does.
    if (kind != kOther && m_jumpsAllowed) {
        // Decoding times rise even where B pictures reorder the presentation.
        const bool hasDts = pkt->dts != AV_NOPTS_VALUE;
        const int64_t raw = hasDts ? pkt->dts : pkt->pts;
        if (raw != AV_NOPTS_VALUE) {
            const int k = kind;
            int64_t t = raw + m_offset;
            if (m_seen[k]) {
                const int64_t back = hasDts ? kBackTolerance : 10 * kBackTolerance;
                const int64_t step = pkt->duration > 0 ? pkt->duration : m_step[k];
                const int64_t next = m_last[k] + step;
                if (t + back < m_last[k] || t > next + kLeapLimit) {
                    m_offset += next - t;
                    t = next;
                } else if (pkt->duration <= 0 && t > m_last[k] && (m_step[k] == 0 || t - m_last[k] < m_step[k])) {
                    // The shortest step seen: a gap is not a step.
                    m_step[k] = t - m_last[k];
                }
            }
            if (pkt->duration > 0)
                m_step[k] = pkt->duration;
            if (!m_seen[k] || t > m_last[k])
                m_last[k] = t;
            m_seen[k] = true;
        }
    }
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += m_offset;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += m_offset;
}
