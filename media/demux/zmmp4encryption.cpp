#include "zmmp4encryption.h"

#include "base/izmstream.h"
#include "demux/zmmp4boxes.h"

#include <cstring>

namespace {

// A movie box larger than this is not looked into: it would be an index of
// many hours, and an encrypted stream's init segment is small.
constexpr uint64_t kMostMovieBytes = 16u << 20;
// Top-level boxes passed over before the movie box is given up.
constexpr int kMostBoxes = 64;

// Whether a track box's sample description holds a protected entry.
bool Protected(const ZMBox& trak)
{
    ZMBox mdia, minf, stbl, stsd;
    if (!ZMChildBox(trak.body, trak.size, "mdia", &mdia) || !ZMChildBox(mdia.body, mdia.size, "minf", &minf) ||
        !ZMChildBox(minf.body, minf.size, "stbl", &stbl) || !ZMChildBox(stbl.body, stbl.size, "stsd", &stsd) ||
        stsd.size < 8)
        return false;
    // Version, flags and the entry count come before the entries.
    const uint8_t* p = stsd.body + 8;
    ZMBox entry;
    while (ZMNextBox(p, stsd.body + stsd.size, &entry)) {
        if (ZMBoxIs(entry, "encv") || ZMBoxIs(entry, "enca"))
            return true;
    }
    return false;
}

int TrackId(const ZMBox& trak)
{
    ZMBox tkhd;
    if (!ZMChildBox(trak.body, trak.size, "tkhd", &tkhd) || tkhd.size < 4)
        return -1;
    const uint64_t at = tkhd.body[0] == 1 ? 4 + 16 : 4 + 8;
    return tkhd.size >= at + 4 ? static_cast<int>(ZMBe32(tkhd.body + at)) : -1;
}

} // namespace

std::vector<int> ZMEncryptedMp4Tracks(IZMStream* input)
{
    std::vector<int> ids;
    if (!input || input->CanSeek() != 1)
        return ids;
    const uint64_t length = input->GetLength();
    uint64_t at = 0;
    for (int n = 0; n < kMostBoxes; ++n) {
        ZMStreamBox box;
        if (!ZMStreamBoxAt(input, at, length, &box))
            return ids;
        const uint64_t size = box.size;
        const uint64_t header = box.header;
        if (std::memcmp(box.type, "moov", 4) == 0) {
            if (size - header > kMostMovieBytes)
                return ids;
            std::vector<uint8_t> movie(static_cast<size_t>(size - header));
            if (!ZMReadAll(input, movie.data(), movie.size()))
                return ids;
            const uint8_t* p = movie.data();
            ZMBox trak;
            while (ZMNextBox(p, movie.data() + movie.size(), &trak)) {
                if (ZMBoxIs(trak, "trak") && Protected(trak))
                    ids.push_back(TrackId(trak));
            }
            return ids;
        }
        at += size;
    }
    return ids;
}
