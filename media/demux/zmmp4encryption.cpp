#include "zmmp4encryption.h"

#include "demux/zmmp4boxes.h"
#include "demux/zmmp4walk.h"

namespace {

// Top-level boxes passed over before the movie box is given up. (A movie
// box of many hours' index is not read by the walk: an encrypted stream's
// init segment is small.)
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

std::vector<int> ZMEncryptedMp4Tracks(const ZMMp4Walk& walk)
{
    std::vector<int> ids;
    if (walk.movieOrdinal < 0 || walk.movieOrdinal >= kMostBoxes)
        return ids;
    const uint8_t* p = walk.movie.data();
    ZMBox trak;
    while (ZMNextBox(p, walk.movie.data() + walk.movie.size(), &trak)) {
        if (ZMBoxIs(trak, "trak") && Protected(trak))
            ids.push_back(TrackId(trak));
    }
    return ids;
}
