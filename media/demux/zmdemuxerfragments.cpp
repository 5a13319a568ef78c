// Seeking a fragmented MP4 whose segment index misleads libavformat.
#include "zmdemuxer.h"

#include "demux/zmfragmentreach.h"

uint32_t CZMDemuxer::ReadFromOpeningTo(int64_t ts)
{
    // A reader opened afresh follows the fragments from the first on.
    if (Reopen() != 1 || m_index[kVideo] < 0)
        return 0;
    ZMReadToTime(m_format.get(), m_index[kVideo], ts, &m_readAhead);
    return 1;
}
