/*
 * Computes how long a piece lasts and when its pictures show, in microseconds, by adding the
 * length of each track's fragments to that track's first shown time. For a piece with the same
 * movie box as an opened one, those first shown times come from shifting the model's by the
 * distance between their first fragments, and can then be fed to the same computation.
 * AV_NOPTS_VALUE stands for an unknown time throughout.
 */
#include "zmmp4piecetimes.h"

#include "demux/zmformatinput.h"
#include "demux/zmtimearith.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int64_t kNoTime = AV_NOPTS_VALUE;

using zmtime::Earlier;
using zmtime::Later;
using zmtime::Less;
using zmtime::ValidTimeBase;

// The result points into `spans`, so it holds only while that vector is unchanged; null where the
// track has no fragments.
const ZMFragmentSpan* SpanOf(const std::vector<ZMFragmentSpan>& spans, int track)
{
    const auto span =
        std::find_if(spans.begin(), spans.end(), [&](const ZMFragmentSpan& s) { return s.track == track; });
    return span == spans.end() ? nullptr : &*span;
}

// Where the track's fragments end, shown from its first shown time (its
// first fragment's where none is known); no time without fragments.
int64_t TrackEnd(const ZMTrackStart& track, const std::vector<ZMFragmentSpan>& spans)
{
    const ZMFragmentSpan* span = SpanOf(spans, track.track);
    if (!span || !ValidTimeBase(track.timeBase))
        return kNoTime;
    const int64_t first = ZMToMicroseconds(span->first, track.timeBase);
    // In a time base of 1/1000, fragments from 5000 to 9000 last 4,000,000 µs; a track first shown
    // at 5080 then ends at 9,080,000 µs.
    const int64_t length = Less(ZMToMicroseconds(span->end, track.timeBase), first);
    const int64_t shown = track.start != kNoTime ? ZMToMicroseconds(track.start, track.timeBase) : first;
    if (length == kNoTime || shown == kNoTime || shown > std::numeric_limits<int64_t>::max() - length)
        return kNoTime;
    return shown + length;
}

} // namespace

bool ZMPieceTimesOf(const std::vector<ZMTrackStart>& tracks, const std::vector<ZMFragmentSpan>& spans,
                    ZMPieceTimes* times)
{
    int64_t start = kNoTime;
    int64_t end = kNoTime;
    for (const ZMTrackStart& track : tracks) {
        if (track.start != kNoTime && ValidTimeBase(track.timeBase))
            start = Earlier(start, ZMToMicroseconds(track.start, track.timeBase));
        end = Later(end, TrackEnd(track, spans));
    }
    if (start == kNoTime || end == kNoTime)
        return false;
    *times = ZMPieceTimes{};
    // A start below 0 does not lengthen the piece: from -100,000 to 4,000,000 µs it lasts
    // 4,000,000. The picture times below still count from the negative start itself.
    const int64_t duration = Less(end, std::max<int64_t>(start, 0));
    times->duration = duration != kNoTime && duration > 0 ? duration : 0;
    for (const ZMTrackStart& track : tracks) {
        if (!track.chosenPictures)
            continue;
        if (track.start == kNoTime || !ValidTimeBase(track.timeBase))
            return true; // no span of pictures, as the reader tells none
        const int64_t last = TrackEnd(track, spans);
        // `times` already holds the duration here, so a caller has to go by the return value, not
        // by what was written.
        if (last == kNoTime)
            return false; // the reader takes their end from elsewhere
        times->shows = Less(ZMToMicroseconds(track.start, track.timeBase), start);
        times->picturesTo = Less(last, start);
        times->pictures =
            times->shows != kNoTime && times->picturesTo != kNoTime && times->picturesTo > times->shows;
    }
    return true;
}

bool ZMTwinTrackStarts(const std::vector<ZMTrackStart>& modelStarts, const ZMMp4Walk::Piece& model,
                       const ZMMp4Walk::Piece& twin, std::vector<ZMTrackStart>* starts)
{
    // Equal movie boxes describe the same tracks, which leaves the fragments to tell the files
    // apart. An empty one, as the walk leaves where the box is over 256 KiB, proves nothing, so
    // two empty ones are no match.
    if (model.movie.empty() || model.movie != twin.movie || model.randomAccess || twin.randomAccess ||
        model.indexTimes.size() != twin.indexTimes.size())
        return false;
    std::vector<ZMTrackStart> moved = modelStarts;
    for (ZMTrackStart& track : moved) {
        const ZMFragmentSpan* was = SpanOf(model.spans, track.track);
        const ZMFragmentSpan* is = SpanOf(twin.spans, track.track);
        if (!was || !is)
            return false;
        if (was->firstOffset != is->firstOffset)
            return false;
        // Counted in the track's own time base: fragments that begin at 90000 in the model and
        // 270000 in the twin move a start of 93000 to 273000.
        const int64_t shift = Less(is->first, was->first);
        if (shift == kNoTime)
            return false;
        if (track.start != kNoTime) {
            // Subtracting the shift from the limit keeps the test itself from overflowing. The
            // limit is half the 64-bit range, so a moved start stays far from AV_NOPTS_VALUE, the
            // lowest value.
            if ((shift > 0 && track.start > std::numeric_limits<int64_t>::max() / 2 - shift) ||
                (shift < 0 && track.start < std::numeric_limits<int64_t>::min() / 2 - shift))
                return false;
            track.start += shift;
        }
    }
    // A segment index gives its fragments' times in place of their own:
    // each must be moved as far as the fragments of its track are.
    for (size_t i = 0; i < twin.indexTimes.size(); ++i) {
        // Entries are paired by position, so the same indexes in another order count as different.
        const ZMMp4Walk::Piece::IndexTime& was = model.indexTimes[i];
        const ZMMp4Walk::Piece::IndexTime& is = twin.indexTimes[i];
        if (was.track != is.track || was.scale != is.scale)
            return false;
        const auto track = std::find_if(moved.begin(), moved.end(),
                                        [&](const ZMTrackStart& t) { return t.track == is.track; });
        if (track == moved.end())
            continue; // a track no time is taken from
        // Neither span can be null: the track is in `moved`, and the loop above returned false for
        // one without fragments in either file.
        const ZMFragmentSpan* wasSpan = SpanOf(model.spans, is.track);
        const ZMFragmentSpan* isSpan = SpanOf(twin.spans, is.track);
        // Raw differences compare only where one tick of the track is one tick of the index, hence
        // the demand for a time base of 1/scale. At 90000, an index moved by 180000 needs
        // fragments moved by 180000 as well.
        if (track->timeBase.num != 1 || static_cast<int64_t>(track->timeBase.den) != static_cast<int64_t>(is.scale) ||
            Less(is.earliest, was.earliest) != Less(isSpan->first, wasSpan->first))
            return false;
    }
    *starts = std::move(moved);
    return true;
}
