#include "zmfragmentlanding.h"

#include "demux/zmformatinput.h"

#include <algorithm>

namespace {

// An end this near the fragments' is the file's: the last pictures are
// decoded a few periods before they end, and the sound may outlast them.
constexpr int64_t kNearEnd = 500000;
// A picture decoded this many periods after the one before it follows a
// gap no fragment of a steady stream leaves.
constexpr int64_t kLeapPeriods = 3;

} // namespace

bool ZMReadOnToTimeLanded(AVFormatContext* fmt, int video, int64_t ts, ZMPacketQueue* readAhead)
{
    readAhead->clear();
    const AVStream* st = fmt->streams[video];
    if (st->time_base.num <= 0 || st->time_base.den <= 0)
        return false;
    const int64_t wanted = av_rescale_q(ts, AVRational{1, AV_TIME_BASE}, st->time_base);
    int64_t first = AV_NOPTS_VALUE;
    bool reached = false;
    int64_t held = 0;
    ZMPacketQueue read;
    for (;;) {
        ZMPacketPtr pkt = ZMMakePacket();
        if (!pkt || av_read_frame(fmt, pkt.get()) < 0)
            break;
        const bool mine = pkt->stream_index == video;
        if (mine && first == AV_NOPTS_VALUE)
            first = pkt->dts;
        if (mine && (pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE && pkt->pts <= wanted) {
            read.clear();
            held = 0;
        }
        reached = mine && pkt->dts != AV_NOPTS_VALUE && pkt->dts >= wanted;
        held += pkt->size;
        read.push_back(std::move(pkt));
        // Past this much the seek is taken as landed: a picture of the
        // stream came, and looking further costs more than reading afresh.
        if (reached || (held > kLongestReadAhead && first != AV_NOPTS_VALUE))
            break;
    }
    *readAhead = std::move(read);
    if (!reached && held <= kLongestReadAhead)
        return false;
    // The stream's first picture may come after a time before it.
    const bool late = first != AV_NOPTS_VALUE && first > wanted &&
                      (st->start_time == AV_NOPTS_VALUE || first > st->start_time);
    return !late;
}

void CZMFragmentResume::Arm(int video)
{
    m_video = video;
    m_armed = true;
    m_takenUp = false;
    m_last.clear();
}

void CZMFragmentResume::Disarm()
{
    m_armed = false;
    m_takenUp = false;
    m_last.clear();
}

bool CZMFragmentResume::Repeats(const AVPacket* pkt)
{
    if (!m_armed && !m_takenUp)
        return false;
    if (m_takenUp && Already(pkt))
        return true;
    if (pkt->dts != AV_NOPTS_VALUE)
        m_last[pkt->stream_index] = pkt->dts;
    return false;
}

bool CZMFragmentResume::Leaps(const AVPacket* pkt) const
{
    if (!m_armed || pkt->stream_index != m_video || pkt->dts == AV_NOPTS_VALUE)
        return false;
    const auto at = m_last.find(m_video);
    if (at == m_last.end())
        return false;
    // A few picture periods: a fragment left out holds more.
    const int64_t most = pkt->duration > 0 ? kLeapPeriods * pkt->duration : AV_NOPTS_VALUE;
    return most != AV_NOPTS_VALUE && pkt->dts > at->second && pkt->dts - at->second > most;
}

int64_t CZMFragmentResume::TakeUp(const AVFormatContext* fmt, bool leapt)
{
    const int video = m_video;
    if (!m_armed || m_end == AV_NOPTS_VALUE || video < 0)
        return AV_NOPTS_VALUE;
    m_armed = false;
    int64_t latest = AV_NOPTS_VALUE;
    for (const auto& [index, dts] : m_last) {
        const int64_t us = ZMToMicroseconds(dts, fmt->streams[index]->time_base);
        if (us != AV_NOPTS_VALUE)
            latest = latest == AV_NOPTS_VALUE ? us : std::max(latest, us);
    }
    const auto picture = m_last.find(video);
    if (picture == m_last.end() || latest == AV_NOPTS_VALUE || (!leapt && latest >= m_end - kNearEnd))
        return AV_NOPTS_VALUE;
    m_takenUp = true;
    return ZMToMicroseconds(picture->second, fmt->streams[video]->time_base);
}

bool CZMFragmentResume::Already(const AVPacket* pkt) const
{
    const auto at = m_last.find(pkt->stream_index);
    return at != m_last.end() && pkt->dts != AV_NOPTS_VALUE && pkt->dts <= at->second;
}
