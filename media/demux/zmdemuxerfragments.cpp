// Seeking a fragmented MP4 where libavformat's fragment index misleads it.
#include "zmdemuxer.h"

#include "demux/zmfragmentreach.h"
#include "demux/zmmovseek.h"

uint32_t CZMDemuxer::ReadFromOpeningTo(int64_t ts)
{
    // A reader opened afresh follows the fragments from the first on.
    if (Reopen() != 1 || m_index[kVideo] < 0)
        return 0;
    ZMReadToTime(m_format.get(), m_index[kVideo], ts, &m_readAhead);
    return 1;
}

uint32_t CZMDemuxer::SeekFragments(int64_t ts)
{
    AVFormatContext* fmt = m_format.get();
    const int video = m_index[kVideo];
    // Past the fragments' end nothing more is found by reading afresh.
    if (ts >= m_fragmentResume.End()) {
        m_fragmentResume.Disarm();
        return ZMSeekMovShownKeyFrame(fmt, video, ts) || av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD) >= 0 ? 1 : 0;
    }
    if (ZMSeekMovShownKeyFrame(fmt, video, ts) &&
        ZMReadOnToTimeLanded(fmt, video, ts, &m_readAhead)) {
        m_fragmentResume.Arm(video);
        return 1;
    }
    // Reading from the opening reaches every time playing through does.
    m_fragmentResume.Disarm();
    return ReadFromOpeningTo(ts);
}

bool CZMDemuxer::TakeUpAfterFragmentSeek(int read, const AVPacket* pkt)
{
    const bool leapt = read >= 0 && m_fragmentResume.Leaps(pkt);
    if (read >= 0 && !leapt)
        return false;
    const int64_t last = m_fragmentResume.TakeUp(m_format.get(), leapt);
    if (last == AV_NOPTS_VALUE)
        return false;
    // Opening afresh forgets what was handed out: it is kept across.
    CZMFragmentResume resume = m_fragmentResume;
    const bool reopened = ReadFromOpeningTo(last) == 1;
    m_fragmentResume = resume;
    if (!reopened)
        return false;
    m_reader.Moved(m_format.get());
    m_pieceReading.Moved(-1);
    return true;
}
