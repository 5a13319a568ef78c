#include "zmflvdamage.h"

#include "base/izmstream.h"
#include "count/zminputholding.h"
#include "demux/zmbytewindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int64_t kTagHeader = 11;
constexpr int64_t kSizeField = 4;
constexpr int kAudio = 8, kVideo = 9, kScript = 18;
constexpr int kStopEvery = 4096;
// Tags in a row that must chain where the walk finds its way again.
constexpr int kInARow = 3;
// A tag's data is at most 16 MiB long.
constexpr int64_t kLongestTag = (int64_t(1) << 24) + kTagHeader + kSizeField;

uint32_t Rb24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

uint32_t Rb32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | Rb24(p + 1);
}

bool IsFileHeader(const uint8_t* p)
{
    return std::memcmp(p, "FLV", 3) == 0 && p[3] == 1;
}

// The tag at `pos`: its whole length, else 0 where none begins there (or
// -1 where it is cut off by the file's end).
int64_t TagAt(CZMByteWindow& window, int64_t pos)
{
    const uint8_t* tag = window.At(pos, kTagHeader);
    if (!tag)
        return -1;
    const int type = tag[0] & 0x1f;
    if ((type != kAudio && type != kVideo && type != kScript) || tag[8] != 0 || tag[9] != 0 || tag[10] != 0)
        return 0;
    const int64_t size = Rb24(tag + 1);
    const uint8_t* behind = window.At(pos + kTagHeader + size, kSizeField);
    if (!behind)
        return -1;
    return Rb32(behind) == uint32_t(kTagHeader + size) ? kTagHeader + size + kSizeField : 0;
}

// Tags chained from `pos` on, a few in a row or up to the file's end.
bool ChainAt(CZMByteWindow& window, int64_t pos)
{
    for (int k = 0; k < kInARow; ++k) {
        const uint8_t* head = window.At(pos, 4);
        if (head && IsFileHeader(head))
            return true;
        const int64_t length = TagAt(window, pos);
        if (length <= 0)
            return length < 0 && k > 0 && !window.Failed();
        pos += length;
    }
    return true;
}

// One kind's tags: the latest time (ms) and the step to it from the one
// before; and where a break left it, the time before the break.
struct Track {
    int64_t last = -1;
    int64_t step = 0;
    int64_t beforeBreak = -1;

    void See(int64_t ms)
    {
        if (last >= 0 && ms > last)
            step = ms - last;
        last = ms;
    }
    // The units a break's stretch held: the time from the last before it to
    // the first after, less the one step that would have come anyway.
    double Lost(int64_t firstAfter) const
    {
        if (beforeBreak < 0 || step <= 0 || firstAfter <= beforeBreak)
            return 0;
        return std::max(0.0, std::round(double(firstAfter - beforeBreak) / double(step)) - 1);
    }
};

// Whether an audio or video tag holds a frame (not a codec's header, a
// video info frame or an end of sequence).
bool HoldsFrame(int type, const uint8_t* data, int64_t size)
{
    if (size < 1)
        return false;
    if (type == kVideo) {
        const int frameType = data[0] >> 4, codec = data[0] & 0x0f;
        if (frameType == 5)
            return false;
        return (codec != 7 && codec != 12) || (size >= 2 && data[1] == 1);
    }
    return (data[0] >> 4) != 10 || (size >= 2 && data[1] == 1);
}

} // namespace

bool ZMCountFlvDamage(IZMStream* input, const std::atomic<bool>& stop, ZMInputHolding* holding)
{
    if (!input || !holding)
        return false;
    const uint64_t fileLength = input->GetLength();
    if (fileLength == 0 || fileLength > uint64_t(std::numeric_limits<int64_t>::max()))
        return true;
    const int64_t length = int64_t(fileLength);
    CZMByteWindow window(input);
    const uint8_t* file = window.At(0, 9);
    if (!file || !IsFileHeader(file))
        return !window.Failed();
    int64_t pos = int64_t(Rb32(file + 5)) + kSizeField;
    Track video, audio;
    uint64_t bytes = 0;
    double soundMs = 0;
    // The stretches the chain broke over, with the pictures between the
    // last before each and the first after.
    std::vector<ZMHeldStretch> damaged;
    for (int n = 1; pos < length; ++n) {
        if (n % kStopEvery == 0 && stop.load(std::memory_order_relaxed))
            return false;
        const uint8_t* head = window.At(pos, 9);
        if (head && IsFileHeader(head)) {
            // Another file joined behind: its first tag.
            pos += int64_t(Rb32(head + 5)) + kSizeField;
            continue;
        }
        const int64_t tagLength = TagAt(window, pos);
        if (window.Failed())
            return false;
        if (tagLength < 0)
            break; // cut off by the file's end
        // A writer that puts other sizes behind its tags chains none.
        if (tagLength == 0 && n == 1)
            return true;
        if (tagLength > 0) {
            const uint8_t* tag = window.At(pos, kTagHeader + 2);
            const int type = tag[0] & 0x1f;
            const int64_t size = Rb24(tag + 1);
            const int64_t ms = int64_t(Rb24(tag + 4)) | (int64_t(tag[7]) << 24);
            Track* track = type == kVideo ? &video : type == kAudio ? &audio : nullptr;
            if (track && HoldsFrame(type, tag + kTagHeader, size)) {
                if (track->beforeBreak >= 0) {
                    if (track == &video)
                        damaged.back().pictures += uint64_t(track->Lost(ms));
                    else
                        soundMs += track->Lost(ms) * double(track->step);
                    track->beforeBreak = -1;
                }
                track->See(ms);
            }
            pos += tagLength;
            continue;
        }
        // The chain breaks here: the next place it goes on from, within a
        // tag's greatest length. Found nowhere, the file's tags were never
        // chained (a writer that puts other sizes behind them), which is
        // not damage: what was found before stands.
        const int64_t from = pos;
        const int64_t limit = std::min(length, from + kLongestTag);
        do {
            ++pos;
            if (pos % (int64_t(1) << 16) == 0 && stop.load(std::memory_order_relaxed))
                return false;
        } while (pos < limit && !ChainAt(window, pos));
        if (window.Failed())
            return false;
        if (pos >= limit && limit < length)
            break;
        bytes += uint64_t(pos - from);
        // Breaks with no picture between are one stretch.
        if (damaged.empty() || video.beforeBreak < 0) {
            ZMHeldStretch s;
            s.from = from;
            s.unreadable = true;
            damaged.push_back(s);
        }
        damaged.back().to = pos;
        for (Track* t : {&video, &audio}) {
            if (t->beforeBreak < 0)
                t->beforeBreak = t->last;
        }
    }
    if (bytes == 0)
        return true;
    uint64_t pictures = 0;
    for (const ZMHeldStretch& s : damaged)
        pictures += s.pictures;
    holding->unreadableBytes += bytes;
    holding->unreadablePictures += pictures;
    holding->unreadableSoundUs += uint64_t(soundMs * 1000);
    holding->stretches.insert(holding->stretches.end(), damaged.begin(), damaged.end());
    return true;
}
