#include "zmcountshortfall.h"

#include <algorithm>
#include <utility>

namespace {

// Pictures a decoder may not give: a few before the first it can start
// with, and the count's own share (ZMInputHolding::sparePerMille).
constexpr uint64_t kSparePictures = 3;
// Sound: the PES times give each PES's length but guess the last one's.
constexpr uint64_t kSpareSoundUs = 300000;
constexpr uint64_t kSpareSoundPercent = 1;
// Bytes that are not packets below this are a cut last packet or stray bytes.
constexpr uint64_t kUnreadableBytes = 2 * 188;

} // namespace

ZMShortfall ZMFindShortfall(const ZMInputHolding& in, const ZMOutputTally& out, bool pictures, bool sound)
{
    ZMShortfall s;
    if (!in.counted)
        return s;
    if (pictures && in.pictures > out.pictures) {
        const uint64_t missing = in.pictures - out.pictures;
        if (missing > kSparePictures + in.pictures * in.sparePerMille / 1000)
            s.pictures = missing;
    }
    if (sound && in.soundUs > out.soundUs) {
        const uint64_t missing = in.soundUs - out.soundUs;
        if (missing > kSpareSoundUs + in.soundUs * kSpareSoundPercent / 100)
            s.soundUs = missing;
    }
    // What bytes that could not be read held is lost whatever the rest gave.
    if (in.unreadableBytes >= kUnreadableBytes) {
        if (pictures)
            s.pictures += in.unreadablePictures;
        if (sound)
            s.soundUs += in.unreadableSoundUs;
    }
    return s;
}

namespace {

using Place = std::pair<int64_t, uint64_t>; // byte position, line time

// Where the span of the stretch [from, to) begins and ends on the line:
// after the last picture placed before its bytes (its time plus the step
// from the one before), else at the first placed in it, else at 0; at the
// first placed at or after its end, else at the last placed plus a step.
// False where no picture is placed at all.
bool SpanOf(const std::vector<Place>& placed, int64_t from, int64_t to, uint64_t* start, uint64_t* end)
{
    if (placed.empty())
        return false;
    const auto stepBefore = [&](size_t i) {
        return i > 0 && placed[i].second > placed[i - 1].second ? placed[i].second - placed[i - 1].second : 0;
    };
    const auto first = std::lower_bound(placed.begin(), placed.end(), from,
                                        [](const Place& p, int64_t pos) { return p.first < pos; });
    const auto after = std::lower_bound(first, placed.end(), to,
                                        [](const Place& p, int64_t pos) { return p.first < pos; });
    if (first != placed.begin()) {
        const size_t i = static_cast<size_t>(first - placed.begin()) - 1;
        *start = placed[i].second + stepBefore(i);
    } else {
        *start = first != placed.end() && first != after ? first->second : 0;
    }
    if (after != placed.end()) {
        *end = after->second;
    } else {
        const size_t last = placed.size() - 1;
        *end = placed[last].second + stepBefore(last);
    }
    if (*end < *start)
        *end = *start;
    return true;
}

} // namespace

std::vector<uint64_t> ZMShortfallTimes(const ZMInputHolding& in, const ZMOutputTally& out, uint64_t missing)
{
    std::vector<uint64_t> times;
    if (missing == 0 || in.stretches.empty() || out.picturesOnLine.empty())
        return times;
    std::vector<int64_t> decoded;
    decoded.reserve(out.picturePositions.size());
    for (const int64_t pos : out.picturePositions)
        if (pos >= 0)
            decoded.push_back(pos);
    std::sort(decoded.begin(), decoded.end());
    std::vector<Place> placed;
    placed.reserve(out.picturesOnLine.size());
    for (const Place& p : out.picturesOnLine)
        if (p.first >= 0)
            placed.push_back(p);
    std::stable_sort(placed.begin(), placed.end(), [](const Place& a, const Place& b) { return a.first < b.first; });
    for (const ZMHeldStretch& s : in.stretches) {
        if (times.size() >= missing)
            break;
        uint64_t lacks = s.pictures;
        if (!s.unreadable) {
            const auto lo = std::lower_bound(decoded.begin(), decoded.end(), s.from);
            const auto hi = std::lower_bound(lo, decoded.end(), s.to);
            const uint64_t gave = static_cast<uint64_t>(hi - lo);
            lacks = s.pictures > gave ? s.pictures - gave : 0;
            if (lacks <= kSparePictures + s.pictures * in.sparePerMille / 1000)
                continue;
        }
        lacks = std::min<uint64_t>(lacks, missing - times.size());
        uint64_t start = 0, end = 0;
        if (lacks == 0 || !SpanOf(placed, s.from, s.to, &start, &end))
            continue;
        for (uint64_t i = 0; i < lacks; ++i)
            times.push_back(start + (end - start) * i / lacks);
    }
    return times;
}
