/*
 * Attaches a piece's AVC header to a packet as new-extradata side data once after a seek. Use
 * decides from the piece list whether headers differ at all, Moved then arms the flag, and Give
 * spends it on the first packet with a byte position. Use must therefore run before Moved.
 */
#include "zmflvpieceheaders.h"

#include "base/izmstream.h"
#include "base/zmbase.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kTagHeader = 11;
// An AVC tag's data: flags, packet type and composition time before the header.
constexpr int kAvcLead = 5;
constexpr int64_t kMostHeader = 1 << 16;

int64_t HeaderAt(const ZMPiece& piece)
{
    for (const ZMPieceStream& s : piece.streams) {
        if (s.kind == AVMEDIA_TYPE_VIDEO)
            return s.headerAt;
    }
    return -1;
}

// The AVC header in the tag at `at`; empty where it cannot be read.
std::vector<uint8_t> ReadHeader(IZMStream* input, int64_t at)
{
    const uint64_t resume = input->GetPos();
    std::vector<uint8_t> header;
    uint8_t tag[kTagHeader + kAvcLead];
    if (input->Seek(static_cast<uint64_t>(at)) == 1 && input->Read(tag, sizeof tag) == sizeof tag) {
        // The 24-bit big-endian data size less the five lead bytes: a size of 45 leaves a 40-byte
        // header.
        const int64_t size = (int64_t(tag[1]) << 16 | int64_t(tag[2]) << 8 | tag[3]) - kAvcLead;
        if (size > 0 && size <= kMostHeader) {
            header.resize(static_cast<size_t>(size));
            if (input->Read(header.data(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
                header.clear();
        }
    }
    input->Seek(resume);
    return header;
}

} // namespace

void CZMFlvPieceHeaders::Use(const CZMPieceList& list)
{
    // Drops a header still due, so only a later Moved arms Give for this list.
    m_due = false;
    int64_t first = -1;
    m_used = false;
    for (const ZMPiece& p : list.Pieces()) {
        const int64_t at = HeaderAt(p);
        if (at < 0)
            continue;
        if (first < 0)
            first = at;
        // Pieces without a header don't count: positions -1, 13, 13 leave this false, and a
        // further 900 sets it.
        m_used = m_used || at != first;
    }
}

void CZMFlvPieceHeaders::Give(IZMStream* input, const CZMPieceList& list, AVPacket* pkt)
{
    if (!m_due || !input || pkt->pos < 0)
        return;
    // Spent before the lookup, so a failed one isn't retried on later packets.
    m_due = false;
    for (const ZMPiece& p : list.Pieces()) {
        if (pkt->pos < p.from || pkt->pos >= p.to)
            continue;
        const int64_t at = HeaderAt(p);
        if (at < 0)
            return;
        const std::vector<uint8_t> header = ReadHeader(input, at);
        if (header.empty())
            return;
        uint8_t* side = av_packet_new_side_data(pkt, AV_PKT_DATA_NEW_EXTRADATA, header.size());
        if (side)
            std::memcpy(side, header.data(), header.size());
        return;
    }
}
