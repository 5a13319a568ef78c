// The open's walk over every packet of a large TS taken after the open
// (CZMBase::NewDemuxerSettlingLater): the pieces, times and line it tells,
// and whether the file read meanwhile as one steady piece is that file.
#include "zmdemuxer.h"

#include "base/izmstream.h"
#include "demux/zmtsopenwalk.h"

#include <algorithm>
#include <cstring>

bool CZMDemuxer::SettleWalk()
{
    // Settled already (an answer that depended on it): what it answered.
    if (!m_pendingWalk)
        return m_walkStood;
    std::unique_ptr<CZMTsOpenWalk> walk = std::move(m_pendingWalk);
    m_walkStood = false;
    if (!IsOpen() || !m_stream)
        return false;
    // What the reading so far took the file for.
    const uint64_t duration = m_duration;
    const int64_t start = m_startTime;
    const int64_t lead = m_leadTime;
    int32_t index[3];
    std::memcpy(index, m_index, sizeof index);

    // Its steps put the reader back where it stood.
    OpenAfterWalk(m_stream, walk.get(), nullptr);

    const bool onePiece = !m_pieceList.HasJumps() && !m_pieceReading.ReadsStreams() &&
                          !m_pieceList.Any(ZMPiece::Reading::kOwnPictures) && !m_joinedFiles.Active();
    const bool stands = onePiece && std::equal(index, index + 3, m_index) && m_duration == duration &&
                        m_startTime == start && m_leadTime == lead;
    m_walkStood = stands;
    if (!stands)
        CZMBase::DebugLog("demuxer: the walk taken after the open tells %u pieces, %llu us: read again\r\n",
                          static_cast<unsigned>(m_pieceList.Places().size()),
                          static_cast<unsigned long long>(m_duration.load()));
    return stands;
}
