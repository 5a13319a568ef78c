#include "zmoggtimes.h"

#include "base/izmstream.h"
#include "demux/zmbytewindow.h"
#include "demux/zmogggranules.h"
#include "demux/zmoggpages.h"
#include "demux/zmpestimes.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace {

constexpr int kFirstPage = ZMOggPage::kFirst;
constexpr int64_t kNoGranule = ZMOggPage::kNoGranule;
// The jump rule reads 90 kHz times on a 33-bit clock.
constexpr int64_t kTicksPerSecond = 90000;
constexpr int64_t kClockMask = (int64_t(1) << 33) - 1;
// A page that moves its stream's time on by no more than this tells the
// jump rule the same whether it is counted or skipped: its checksum is not
// checked.
constexpr int64_t kUncheckedStep = kTicksPerSecond / 2;

using Page = ZMOggPage;

// A logical stream the walk follows: its number as libavformat numbers the
// streams, its granules' rule, and the header packets still to come.
struct Stream {
    int id = -1;
    ZMOggGranules granules;
    int headersLeft = 0;
    int64_t last = -1; // the time last counted in this stretch

    // The time of `granule`, on the jump rule's clock.
    int64_t Ticks(int64_t granule) const { return granules.Ticks(granule, kTicksPerSecond) & kClockMask; }
};

// The stream whose first packet is `p` (`n` bytes).
Stream Identified(const uint8_t* p, size_t n)
{
    Stream s;
    s.granules = ZMOggGranules::Identified(p, n);
    s.headersLeft = s.granules.headers;
    return s;
}

// The logical streams by serial, as libavformat numbers them: those whose
// first pages begin the file.
using Streams = std::map<uint32_t, Stream>;

// The stream whose first page is `page` at `pos`; false where the stream
// failed.
bool ReadFirstPage(CZMByteWindow& window, int64_t pos, Page page, Stream* s)
{
    *s = Stream();
    if (!(page.flags & kFirstPage))
        return true;
    size_t first = 0;
    const uint8_t* packet = ZMOggFirstPacket(window, pos, page, &first);
    if (packet)
        *s = Identified(packet, first);
    return packet || !window.Failed();
}

// The streams the file begins with (its first pages, up to the first that
// holds data) and where that one begins; -1 where no page begins the file.
int64_t ReadStreams(CZMByteWindow& window, Streams* streams)
{
    int64_t pos = ZMOggNextChain(window, 0);
    if (pos < 0)
        return -1;
    const int64_t data = pos;
    for (;;) {
        Page page;
        if (!ZMOggPageAt(window, pos, &page) || !ZMOggPageIntact(window, pos, page))
            return data;
        if (streams->count(page.serial) == 0) {
            Stream s;
            if (!ReadFirstPage(window, pos, page, &s))
                return -1;
            s.id = int(streams->size());
            streams->emplace(page.serial, s);
        }
        if (!(page.flags & kFirstPage))
            return data;
        pos += page.size;
    }
}

// The walk over the pages that begin in [from, end) of the bytes.
struct Stretch {
    bool walked = false;
    int64_t first = -1; // where the walk began
    int64_t next = -1;  // where it would go on: the first page at or past `end`; -1 at the file's end
    bool unread = false;
    bool chain = false; // it ended at a new chain's first page
    CZMPesTimes times;
};

// Whether a page's being skipped for a failed checksum could change what
// the walk tells: a new chain's first page, a header, or a time of a
// followed stream that steps back, leaps, or is its first in the stretch.
bool ChecksumMatters(const Stream* known, const Page& page, const CZMPesTimes& times)
{
    if (!known || known->headersLeft > 0)
        return true;
    if (page.granule == kNoGranule || !times.Follows(known->id))
        return false;
    const int64_t step = known->Ticks(page.granule) - known->last;
    return known->last < 0 || step <= 0 || step > kUncheckedStep;
}

// From `from` (with `find`, from the first page found at or after it,
// before `end`), the streams as the file begins with them (`header`: their
// header packets are still to come).
Stretch WalkStretch(CZMByteWindow& window, int64_t from, int64_t end, bool find, Streams streams, bool header,
                    const CZMPesTimes& followed)
{
    Stretch s;
    s.walked = true;
    s.times = followed.Fresh();
    int64_t pos = from;
    if (find) {
        pos = ZMOggNextChain(window, from);
        if (pos < 0 || pos >= end) {
            // None here: the stretch is the one before's.
            s.first = -1;
            s.unread = window.Failed();
            return s;
        }
    }
    s.first = pos;
    if (!header) {
        for (auto& known : streams)
            known.second.headersLeft = 0;
    }
    for (;;) {
        Page page;
        bool skipped = !ZMOggPageAt(window, pos, &page);
        if (skipped && (window.Failed() || !window.At(pos, 1))) {
            s.unread = window.Failed();
            return s; // the file's end
        }
        if (!skipped && pos >= end) {
            s.next = pos;
            return s;
        }
        const auto found = skipped ? streams.end() : streams.find(page.serial);
        Stream* known = found == streams.end() ? nullptr : &found->second;
        if (!skipped && ChecksumMatters(known, page, s.times))
            skipped = !ZMOggPageIntact(window, pos, page);
        if (skipped) {
            // Bytes that are no page, or a page that fails its checksum:
            // searched on from the next byte, as libavformat resyncs.
            pos = ZMOggNextChain(window, pos + 1);
            if (pos < 0) {
                s.unread = window.Failed();
                return s;
            }
            if (pos >= end) {
                s.next = pos;
                return s;
            }
            continue;
        }
        pos += page.size;
        if (!known) {
            // A stream beginning after the data of others: a new chain.
            s.chain = true;
            return s;
        }
        if (known->headersLeft > 0) {
            for (int i = 0; i < page.segments; ++i)
                known->headersLeft -= page.lacing[i] < 255 ? 1 : 0;
            continue;
        }
        if (page.granule != kNoGranule) {
            known->last = known->Ticks(page.granule);
            s.times.See(known->id, known->last);
        }
    }
}

} // namespace

ZMTimesWalk ZMWalkOggTimes(IZMStream* input, ZMMappedStream stream)
{
    if (!input)
        return ZMTimesWalk::kUnread;
    return ZMWalkOggTimesSplit(input, stream, ZMStreamStretchEdges(input, 1));
}

ZMTimesWalk ZMWalkOggTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges)
{
    if (!input)
        return ZMTimesWalk::kUnread;
    const bool video = stream.type == AVMEDIA_TYPE_VIDEO;
    const int sound = video && stream.withSound ? stream.soundId : -1;
    const CZMPesTimes followed(stream.id, sound, video);
    // The first stretch goes on in the bytes that named the streams.
    CZMByteWindow begin(input);
    Streams streams;
    const int64_t start = ReadStreams(begin, &streams);
    if (start < 0)
        return ZMTimesWalk::kUnread;
    // A followed stream the file does not begin with, or whose times this
    // walk cannot read.
    for (const int id : {stream.id, sound}) {
        if (id < 0)
            continue;
        const auto timed = std::find_if(streams.begin(), streams.end(), [id](const Streams::value_type& s) {
            return s.second.id == id && s.second.granules.codec != ZMOggGranules::Codec::kUnknown;
        });
        if (timed == streams.end())
            return ZMTimesWalk::kUnread;
    }
    // From the first page on (past whatever the file begins with).
    std::vector<int64_t> bounds = ZMStretchBounds(edges);
    while (bounds.size() > 2 && bounds[1] <= start)
        bounds.erase(bounds.begin() + 1);
    bounds[0] = start;
    const size_t count = bounds.size() - 1;

    // The first stretch starts at the file's first page, with the streams'
    // headers; every other finds a page at its edge.
    std::vector<Stretch> walked = ZMWalkStretchesAtOnce<Stretch>(input, count, [&](IZMStream* own, size_t i) {
        if (i == 0)
            return WalkStretch(begin, bounds[i], bounds[i + 1], false, streams, true, followed);
        CZMByteWindow window(own);
        return WalkStretch(window, bounds[i], bounds[i + 1], true, streams, false, followed);
    });

    // Joined in the file's order. A stretch whose walk began elsewhere than
    // where the one before left off is walked again from there.
    CZMPesTimes joined = followed.Fresh();
    int64_t goOn = bounds[0];
    for (size_t i = 0; i < count; ++i) {
        Stretch& s = walked[i];
        if (!s.walked || s.first != goOn) {
            CZMByteWindow window(input);
            s = WalkStretch(window, goOn, bounds[i + 1], false, streams, i == 0, followed);
        }
        if (s.unread)
            return ZMTimesWalk::kUnread;
        joined.Join(s.times);
        if (joined.Jumped())
            return ZMTimesWalk::kJumps;
        if (s.chain) {
            // libavformat puts a lone stream's new chain in its place, its
            // times starting again (read through for the line), and reads
            // no further than a chain of several streams.
            if (streams.size() == 1)
                return ZMTimesWalk::kJumps;
            break;
        }
        goOn = s.next;
        if (goOn < 0)
            break; // the file's end
    }
    return joined.AnyTime() ? ZMTimesWalk::kSteady : ZMTimesWalk::kUnread;
}
