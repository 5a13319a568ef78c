#include "zmmp4walk.h"

#include "base/izmstream.h"
#include "demux/zmmp4boxes.h"

#include <cstring>

namespace {

// Top-level boxes walked at most (a day of one-second fragments, twice).
constexpr int kMostBoxes = 200000;
// Bodies larger than these are not read: a movie box of many hours' index,
// a 'sidx' or a 'moof' that is no fragment's header.
constexpr uint64_t kMostMovieBytes = 16u << 20;
constexpr uint64_t kMostIndexBytes = 1 << 20;
constexpr uint64_t kMostFragmentHeaderBytes = 4u << 20;
// A later file's movie box is read where it is small (the init of a segment
// set, a short recording): a larger one is read by the file's own reader.
constexpr uint64_t kMostPieceMovieBytes = 256u << 10;

bool Is(const ZMStreamBox& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

// A segment index's track, time scale and earliest time; false where cut short.
bool ReadIndexTime(const std::vector<uint8_t>& body, ZMMp4Walk::Piece::IndexTime* time)
{
    if (body.size() < 20 || (body[0] == 1 && body.size() < 24))
        return false;
    time->track = static_cast<int>(ZMBe32(body.data() + 4));
    time->scale = ZMBe32(body.data() + 8);
    const uint64_t earliest = body[0] == 1 ? ZMBe64(body.data() + 12) : ZMBe32(body.data() + 12);
    if (earliest > static_cast<uint64_t>(INT64_MAX / 2))
        return false;
    time->earliest = static_cast<int64_t>(earliest);
    return true;
}

} // namespace

ZMMp4Walk ZMWalkMp4(IZMStream* input)
{
    ZMMp4Walk walk;
    if (!input || input->CanSeek() != 1)
        return walk;
    const uint64_t pos = input->GetPos();
    const uint64_t length = input->GetLength();
    walk.length = length;
    CZMFragmentSpanCount spans;
    CZMFragmentSpanCount pieceSpans; // the current file's, by its own movie box
    ZMMp4Walk::Piece piece;
    bool movieSeen = false;
    // Since the file's start or the latest join.
    bool pieceMovie = false, pieceMedia = false;
    uint64_t at = 0;
    for (int n = 0; at < length && length - at >= 8; ++n) {
        if (n == kMostBoxes) {
            walk.cut = true;
            break;
        }
        ZMStreamBox box;
        if (!ZMStreamBoxAt(input, at, length, &box)) {
            walk.broken = true;
            break;
        }
        walk.starts.push_back(at);
        // A file type after media begins another file, whether or not its
        // movie box can be read.
        if (pieceMedia && (Is(box, "ftyp") || (Is(box, "moov") && pieceMovie))) {
            walk.joins.push_back(at);
            pieceMovie = pieceMedia = false;
            piece.spans = pieceSpans.Spans();
            walk.pieces.push_back(std::move(piece));
            piece = ZMMp4Walk::Piece{};
            piece.from = at;
            pieceSpans = CZMFragmentSpanCount{};
        }
        const bool pieceFirstMovie = Is(box, "moov") && !pieceMovie;
        pieceMovie = pieceMovie || Is(box, "moov");
        pieceMedia = pieceMedia || Is(box, "moof") || Is(box, "mdat");
        piece.randomAccess = piece.randomAccess || Is(box, "mfra");
        const uint64_t body = box.size - box.header;
        std::vector<uint8_t> bytes;
        const bool movie = Is(box, "moov") && !movieSeen;
        const bool pieceMovieWanted = pieceFirstMovie && body <= kMostPieceMovieBytes;
        const bool wanted = (movie && body <= kMostMovieBytes) || pieceMovieWanted ||
                            (Is(box, "sidx") && body <= kMostIndexBytes) ||
                            (Is(box, "moof") && body <= kMostFragmentHeaderBytes);
        if (wanted) {
            bytes.resize(static_cast<size_t>(body));
            if (!ZMReadAll(input, bytes.data(), bytes.size())) {
                walk.broken = true;
                break;
            }
        }
        if (pieceMovieWanted)
            piece.movie = bytes;
        if (movie) {
            movieSeen = true;
            walk.movieOrdinal = n;
            walk.movie = bytes;
        } else if (Is(box, "sidx") && wanted) {
            ZMMp4Walk::Piece::IndexTime time;
            if (ReadIndexTime(bytes, &time))
                piece.indexTimes.push_back(time);
            walk.indexes.push_back(ZMMp4Walk::Index{at + box.size, std::move(bytes)});
        } else if (Is(box, "moof") && wanted) {
            // A file's own movie box comes before its fragments; pieces
            // joined after it bring none of their own, or the same again.
            if (movieSeen)
                spans.Movie(walk.movie);
            spans.Fragment(bytes.data(), bytes.size());
            if (!piece.movie.empty())
                pieceSpans.Movie(piece.movie);
            pieceSpans.Fragment(bytes.data(), bytes.size());
        }
        at += box.size;
    }
    walk.spans = spans.Spans();
    // A single file is no list of pieces.
    if (!walk.joins.empty()) {
        piece.spans = pieceSpans.Spans();
        walk.pieces.push_back(std::move(piece));
    }
    input->Seek(pos);
    return walk;
}
