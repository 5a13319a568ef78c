// The piece list's line: each piece takes its place from the places the
// packets' times give, and the list is cut where a place begins.
#include "zmpiecelist.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The places after the first begin at rising byte positions: the bytes can
// hold them.
bool PlacesRise(const std::vector<ZMLinePlace>& places)
{
    for (size_t k = 1; k < places.size(); ++k) {
        if (places[k].pos <= 0 || (k > 1 && places[k].pos <= places[k - 1].pos))
            return false;
    }
    return true;
}

// The place byte `pos` lies in: the last that begins at or before it, the
// first where none does. The places rise.
size_t PlaceAt(const std::vector<ZMLinePlace>& places, int64_t pos)
{
    if (places.size() < 2)
        return 0;
    const auto after = std::upper_bound(places.begin() + 1, places.end(), pos,
                                        [](int64_t p, const ZMLinePlace& place) { return p < place.pos; });
    return static_cast<size_t>(after - places.begin() - 1);
}

} // namespace

void CZMPieceList::TakeLine(CZMLineLaying laying, int64_t bytes)
{
    m_laying = std::move(laying);
    m_lineBytes = bytes > 0 ? bytes : 0;
    Build();
}

void CZMPieceList::SetPlaceCodec(size_t k, int codec)
{
    m_laying.SetCodec(k, codec);
    Build();
}

void CZMPieceList::Build()
{
    const std::vector<ZMLinePlace>& places = m_laying.Places();
    const bool jumps = m_laying.HasJumps();
    const bool rising = PlacesRise(places);
    // Who reads what: the tables' pieces, or without tables the file as one
    // piece until the times cut it, with the pieces read for their pictures
    // laid over them.
    std::vector<ZMPiece> read = m_tablePieces;
    if (read.empty() && jumps && rising) {
        ZMPiece whole;
        whole.to = m_lineBytes > 0 ? m_lineBytes : std::numeric_limits<int64_t>::max();
        read.push_back(std::move(whole));
    }
    for (const ZMPiece& own : m_ownPictures)
        Carve(read, own);
    m_pieces.clear();
    if (!jumps) {
        m_pieces = std::move(read);
        return;
    }
    if (!rising) {
        // A reader that gave no byte positions: the places are the pieces
        // where there are no tables, and the bytes are not known.
        if (read.empty()) {
            for (const ZMLinePlace& place : places) {
                ZMPiece p;
                p.from = p.to = -1;
                p.place = place;
                p.beginsPlace = true;
                m_pieces.push_back(std::move(p));
            }
        } else {
            m_pieces = std::move(read);
        }
        return;
    }
    for (const ZMPiece& r : read) {
        ZMPiece piece = r;
        size_t k = PlaceAt(places, piece.from);
        piece.place = places[k];
        piece.beginsPlace = k == 0 ? m_pieces.empty() : places[k].pos == piece.from;
        // Each place that begins inside the piece cuts it there.
        for (++k; k < places.size() && places[k].pos < r.to; ++k) {
            ZMPiece head = piece;
            head.to = places[k].pos;
            m_pieces.push_back(std::move(head));
            piece.from = places[k].pos;
            piece.place = places[k];
            piece.beginsPlace = true;
            piece.lineCut = true;
        }
        m_pieces.push_back(std::move(piece));
    }
}
