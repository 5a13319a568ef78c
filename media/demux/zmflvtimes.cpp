#include "zmflvtimes.h"

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/zmbytewindow.h"
#include "demux/zmstretchwalk.h"
#include "timeline/zmtimeline.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kFileHeader = 9;
constexpr int kTagHeader = 11;
constexpr int kTagSizeField = 4;
// A tag's first data bytes looked at: codec and packet type.
constexpr size_t kDataLooked = 2;
constexpr int kAudio = 8;
constexpr int kVideo = 9;
constexpr int kScript = 18;
constexpr int kAac = 10;
constexpr int kInfoFrame = 5;
constexpr int64_t kBackMs = CZMTimeLine::kBackTolerance / 1000;
// Tag times are decoding times, whole milliseconds, and the line measures a
// leap from the end of the frame before: a second's margin keeps this side
// of every leap it takes for a jump.
constexpr int64_t kLeapMs = (CZMTimeLine::kLeapLimit - 1000000) / 1000;

uint32_t Rb24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

uint32_t Rb32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | Rb24(p + 1);
}

using Window = CZMByteWindow;

// One followed stream's times (ms) in a stretch of the file.
struct Times {
    int64_t first = -1;
    int64_t last = -1;
    // Whether `t` after `from` is a jump. A tag may repeat the time of the
    // one before (an H.264 end of sequence does).
    static bool Jumps(int64_t from, int64_t t) { return t < from - kBackMs || t > from + kLeapMs; }
    // The time of the next tag; whether it jumps.
    bool Next(int64_t t)
    {
        if (first < 0) {
            first = last = t;
            return false;
        }
        const bool jumps = Jumps(last, t);
        if (t > last)
            last = t;
        return jumps;
    }
};

// Whether libavformat gives a packet of the tag, from its first data bytes:
// a codec's header or a video info frame gives none.
bool Timed(int type, const uint8_t* data, int64_t size)
{
    if (type == kVideo) {
        const int codec = data[0] & 0x0f;
        if ((data[0] >> 4) == kInfoFrame)
            return false;
        // H.264, HEVC, MPEG-4 part 2 carry a packet type; 0 is the header.
        if (codec == 7 || codec == 12 || codec == 9)
            return size >= 2 && data[1] != 0;
        return true;
    }
    if ((data[0] >> 4) == kAac)
        return size >= 2 && data[1] != 0;
    return true;
}

// Whether a tag (or another file's header) begins at `pos`: its header
// and the size written behind it agree, for a few tags in a row (or up to
// the file's end).
bool TagAt(Window& window, int64_t pos)
{
    constexpr int kInARow = 4;
    for (int k = 0; k < kInARow; ++k) {
        const uint8_t* tag = window.At(pos, kTagHeader);
        if (!tag)
            return k > 0 && !window.Failed();
        if (k == 0 && std::memcmp(tag, "FLV", 3) == 0 && tag[3] == 1 && Rb32(tag + 5) == uint32_t(kFileHeader))
            return true;
        if ((tag[0] != kAudio && tag[0] != kVideo && tag[0] != kScript) || tag[8] != 0 || tag[9] != 0 ||
            tag[10] != 0)
            return false;
        const int64_t size = Rb24(tag + 1);
        const uint8_t* behind = window.At(pos + kTagHeader + size, kTagSizeField);
        if (!behind)
            return k > 0 && !window.Failed();
        if (Rb32(behind) != uint32_t(kTagHeader + size))
            return false;
        pos += kTagHeader + size + kTagSizeField;
    }
    return true;
}

// The walk over the tags that begin in [from, end) of the bytes.
struct Stretch {
    bool walked = false;
    int64_t first = -1; // where the first tag walked began
    int64_t next = -1;  // where the walk would go on: the first tag at or past `end`; -1 at the file's end
    bool jumped = false;
    bool unread = false;
    Times times[2]; // the pictures, the sound
};

// From the tag at `from` (0: the file's header, then its first tag; with
// `find`, the first tag found at or after `from`).
Stretch WalkStretch(IZMStream* input, int64_t from, int64_t end, bool find, bool video, bool sound)
{
    Stretch s;
    s.walked = true;
    Window window(input);
    int64_t pos = from;
    if (from == 0) {
        const uint8_t* file = window.At(0, kFileHeader);
        if (!file || std::memcmp(file, "FLV", 3) != 0) {
            s.unread = true;
            return s;
        }
        s.first = 0;
        pos = int64_t(Rb32(file + 5)) + kTagSizeField;
    } else if (find) {
        // A tag is at most 16 MiB and a few bytes long.
        const int64_t limit = from + (int64_t(1) << 24) + kTagHeader + kTagSizeField;
        while (pos < limit && pos < end && !TagAt(window, pos))
            ++pos;
        if (pos >= limit) {
            s.unread = true;
            return s;
        }
    }
    if (from != 0)
        s.first = pos;
    for (;;) {
        s.next = pos;
        if (pos >= end)
            return s;
        s.next = -1;
        // A tag cut off by the file's end ends the walk as libavformat's
        // reading ends.
        const uint8_t* tag = window.At(pos, kTagHeader);
        if (!tag) {
            s.unread = window.Failed();
            return s;
        }
        const int type = tag[0];
        if (type != kAudio && type != kVideo && type != kScript) {
            const uint8_t* header = window.At(pos, kFileHeader);
            (header && std::memcmp(header, "FLV", 3) == 0 ? s.jumped : s.unread) = true;
            return s;
        }
        if (tag[8] != 0 || tag[9] != 0 || tag[10] != 0) {
            s.unread = true;
            return s;
        }
        const int64_t size = Rb24(tag + 1);
        const int64_t ms = int64_t(Rb24(tag + 4)) | (int64_t(tag[7]) << 24);
        const int64_t next = pos + kTagHeader + size + kTagSizeField;
        const int role = type == kVideo && video ? 0 : type == kAudio && sound ? 1 : -1;
        // The data's first bytes before the size behind: the window moves
        // forward only.
        uint8_t data[kDataLooked] = {};
        if (role >= 0 && size > 0) {
            const size_t looked = size_t(std::min<int64_t>(size, kDataLooked));
            const uint8_t* at = window.At(pos + kTagHeader, looked);
            if (!at) {
                s.unread = window.Failed();
                return s;
            }
            std::memcpy(data, at, looked);
        }
        const uint8_t* sizeField = window.At(next - kTagSizeField, kTagSizeField);
        if (!sizeField) {
            s.unread = window.Failed();
            return s;
        }
        if (Rb32(sizeField) != uint32_t(kTagHeader + size)) {
            s.unread = true;
            return s;
        }
        if (role >= 0 && size > 0 && Timed(type, data, size) && s.times[role].Next(ms)) {
            s.jumped = true;
            return s;
        }
        pos = next;
    }
}

} // namespace

ZMTimesWalk ZMWalkFlvTimes(IZMStream* input, ZMMappedStream stream)
{
    if (!input)
        return ZMTimesWalk::kUnread;
    return ZMWalkFlvTimesSplit(input, stream, ZMStreamStretchEdges(input, 1));
}

ZMTimesWalk ZMWalkFlvTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges)
{
    if (!input)
        return ZMTimesWalk::kUnread;
    const bool video = stream.type == AVMEDIA_TYPE_VIDEO;
    const bool sound = stream.type == AVMEDIA_TYPE_AUDIO || (video && stream.withSound);
    const std::vector<int64_t> bounds = ZMStretchBounds(edges);
    const size_t count = bounds.size() - 1;

    // Every stretch but the first on a thread and a stream of its own; one
    // that cannot have them is walked in the file's order below.
    // The first stretch starts at the file's header; every other finds the
    // tags' rhythm again at its edge.
    std::vector<Stretch> walked = ZMWalkStretchesAtOnce<Stretch>(input, count, [&](IZMStream* own, size_t i) {
        return WalkStretch(own, bounds[i], bounds[i + 1], i > 0, video, sound);
    });

    // Joined in the file's order. A stretch whose walk began elsewhere than
    // where the one before left off (bytes inside a tag looked like tags) is
    // walked again from there; each stream's last time before an edge is
    // held against its first after it.
    Times joined[2];
    int64_t goOn = bounds[0];
    for (size_t i = 0; i < count; ++i) {
        Stretch& s = walked[i];
        if (!s.walked || s.first != goOn)
            s = WalkStretch(input, goOn, bounds[i + 1], false, video, sound);
        if (s.jumped)
            return ZMTimesWalk::kJumps;
        if (s.unread)
            return ZMTimesWalk::kUnread;
        for (int k = 0; k < 2; ++k) {
            const Times& t = s.times[k];
            if (t.first < 0)
                continue;
            if (joined[k].first >= 0 && Times::Jumps(joined[k].last, t.first))
                return ZMTimesWalk::kJumps;
            if (joined[k].first < 0)
                joined[k].first = t.first;
            joined[k].last = std::max(joined[k].last, t.last);
        }
        goOn = s.next;
        if (goOn < 0)
            break; // the file's end
    }
    return ZMTimesWalk::kSteady;
}
