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

bool Is(const ZMStreamBox& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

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
        }
        pieceMovie = pieceMovie || Is(box, "moov");
        pieceMedia = pieceMedia || Is(box, "moof") || Is(box, "mdat");
        const uint64_t body = box.size - box.header;
        std::vector<uint8_t> bytes;
        const bool movie = Is(box, "moov") && !movieSeen;
        const bool wanted = (movie && body <= kMostMovieBytes) || (Is(box, "sidx") && body <= kMostIndexBytes) ||
                            (Is(box, "moof") && body <= kMostFragmentHeaderBytes);
        if (wanted) {
            bytes.resize(static_cast<size_t>(body));
            if (!ZMReadAll(input, bytes.data(), bytes.size())) {
                walk.broken = true;
                break;
            }
        }
        if (movie) {
            movieSeen = true;
            walk.movieOrdinal = n;
            walk.movie = bytes;
        } else if (Is(box, "sidx") && wanted) {
            walk.indexes.push_back(ZMMp4Walk::Index{at + box.size, std::move(bytes)});
        } else if (Is(box, "moof") && wanted) {
            // A file's own movie box comes before its fragments; pieces
            // joined after it bring none of their own, or the same again.
            if (movieSeen)
                spans.Movie(walk.movie);
            spans.Fragment(bytes.data(), bytes.size());
        }
        at += box.size;
    }
    walk.spans = spans.Spans();
    input->Seek(pos);
    return walk;
}
