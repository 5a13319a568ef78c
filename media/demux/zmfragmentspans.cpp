/*
 * Works out where each track of a fragmented MP4 begins and ends by adding up sample durations
 * from the box headers, without reading media data. The movie box gives per-track default
 * durations, which must be in place before the first fragment, since each fragment is summed as it
 * is handed in. A running state per track carries its end from one fragment to the next, so
 * fragments have to come in file order. The spans are copied from that state and can be asked for
 * at any point.
 */
#include "zmfragmentspans.h"

#include "demux/zmmp4boxes.h"

namespace {

// A track's sample duration when neither its fragment nor its run gives one.
std::map<int, uint32_t> TrackDefaults(const std::vector<uint8_t>& movie)
{
    std::map<int, uint32_t> defaults;
    ZMBox mvex;
    if (!ZMChildBox(movie.data(), movie.size(), "mvex", &mvex))
        return defaults;
    const uint8_t* p = mvex.body;
    ZMBox trex;
    while (ZMNextBox(p, mvex.body + mvex.size, &trex)) {
        // version and flags, track id, sample description index, duration
        if (ZMBoxIs(trex, "trex") && trex.size >= 16)
            defaults[static_cast<int>(ZMBe32(trex.body + 4))] = ZMBe32(trex.body + 12);
    }
    return defaults;
}

using Track = CZMFragmentSpanCount::Track;

// The first sample's composition offset in a run (signed in a run of
// version 1); 0 where the run gives none.
int64_t FirstOffset(const ZMBox& trun)
{
    if (trun.size < 8)
        return 0;
    const uint32_t flags = ZMBe32(trun.body) & 0xFFFFFF;
    if (!(flags & 0x800) || ZMBe32(trun.body + 4) == 0)
        return 0;
    // The offset is the last field of a sample's record, so the optional run fields and the
    // sample's other fields are stepped over: with flags 0xF01 it lies at 8 + 4 + 12 = 24.
    uint64_t at = 8;
    if (flags & 0x1)
        at += 4;
    if (flags & 0x4)
        at += 4;
    for (uint32_t bit : {0x100u, 0x200u, 0x400u})
        at += (flags & bit) ? 4 : 0;
    if (at + 4 > trun.size)
        return 0;
    const uint32_t offset = ZMBe32(trun.body + at);
    return trun.body[0] == 1 ? static_cast<int64_t>(static_cast<int32_t>(offset)) : static_cast<int64_t>(offset);
}

// The samples' durations of one run of a track fragment; false where the
// box is cut short.
bool RunDuration(const ZMBox& trun, uint32_t fallback, int64_t* total)
{
    if (trun.size < 8)
        return false;
    const uint32_t flags = ZMBe32(trun.body) & 0xFFFFFF;
    const uint64_t count = ZMBe32(trun.body + 4);
    uint64_t at = 8;
    if (flags & 0x1)
        at += 4; // data offset
    if (flags & 0x4)
        at += 4; // first sample's flags
    uint64_t each = 0;
    for (uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u})
        each += (flags & bit) ? 4 : 0;
    // Without durations of their own, all samples last the fallback: 30 samples of 512 add 15360.
    if (!(flags & 0x100)) {
        *total += static_cast<int64_t>(count * fallback);
        return true;
    }
    // The count comes from the file, so it is held against the bytes present before the loop
    // reads. The divisor is at least 4 here, as the duration flag is set.
    if (at > trun.size || count > (trun.size - at) / each)
        return false;
    for (uint64_t k = 0; k < count; ++k)
        *total += ZMBe32(trun.body + at + k * each);
    return true;
}

void ReadTrackFragment(const ZMBox& traf, const std::map<int, uint32_t>& defaults, std::map<int, Track>* tracks)
{
    ZMBox tfhd;
    if (!ZMChildBox(traf.body, traf.size, "tfhd", &tfhd) || tfhd.size < 8)
        return;
    const uint32_t flags = ZMBe32(tfhd.body) & 0xFFFFFF;
    const int id = static_cast<int>(ZMBe32(tfhd.body + 4));
    uint64_t at = 8;
    if (flags & 0x1)
        at += 8; // base data offset
    if (flags & 0x2)
        at += 4; // sample description index
    uint32_t fallback = 0;
    const auto known = defaults.find(id);
    if (known != defaults.end())
        fallback = known->second;
    // The fragment's own default goes before the movie box's.
    if ((flags & 0x8) && tfhd.size >= at + 4)
        fallback = ZMBe32(tfhd.body + at);

    Track& track = (*tracks)[id];
    // Without a usable decode time the fragment follows on from the track's last end: after an end
    // of 9000, a length of 3000 gives 12000.
    int64_t base = track.end;
    ZMBox tfdt;
    if (ZMChildBox(traf.body, traf.size, "tfdt", &tfdt) && tfdt.size >= 8) {
        const uint64_t t = tfdt.body[0] == 1 && tfdt.size >= 12 ? ZMBe64(tfdt.body + 4) : ZMBe32(tfdt.body + 4);
        // Larger times are passed over, which leaves room to add the length.
        if (t <= static_cast<uint64_t>(INT64_MAX / 2))
            base = static_cast<int64_t>(t);
    }
    int64_t length = 0;
    int64_t firstOffset = 0;
    bool firstRun = true;
    const uint8_t* p = traf.body;
    ZMBox trun;
    while (ZMNextBox(p, traf.body + traf.size, &trun)) {
        if (!ZMBoxIs(trun, "trun"))
            continue;
        if (!RunDuration(trun, fallback, &length))
            return;
        if (firstRun)
            firstOffset = FirstOffset(trun);
        firstRun = false;
    }
    // The start is kept from the first fragment only, while the end is replaced by each later one,
    // even by a smaller value.
    if (!track.seen) {
        track.first = base;
        track.firstOffset = firstOffset;
    }
    track.seen = true;
    track.end = base + length;
}

} // namespace

void CZMFragmentSpanCount::Movie(const std::vector<uint8_t>& movie)
{
    if (m_movieTaken)
        return;
    m_movieTaken = true;
    m_defaults = TrackDefaults(movie);
}

void CZMFragmentSpanCount::Fragment(const uint8_t* body, size_t size)
{
    const uint8_t* p = body;
    ZMBox traf;
    while (ZMNextBox(p, body + size, &traf)) {
        if (ZMBoxIs(traf, "traf"))
            ReadTrackFragment(traf, m_defaults, &m_tracks);
    }
}

std::vector<ZMFragmentSpan> CZMFragmentSpanCount::Spans() const
{
    std::vector<ZMFragmentSpan> spans;
    for (const auto& [id, track] : m_tracks)
        spans.push_back(ZMFragmentSpan{id, track.first, track.end, track.firstOffset});
    return spans;
}
