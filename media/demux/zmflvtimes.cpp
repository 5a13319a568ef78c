#include "zmflvtimes.h"

#include "base/izmstream.h"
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
constexpr size_t kBlock = size_t(1) << 20;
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

// Bytes of a stream at positions that only move forward, read a block at a
// time.
class Window {
public:
    explicit Window(IZMStream* input) : m_input(input), m_buffer(kBlock) {}

    // `n` (at most a block) bytes at `pos`; null where the stream ends sooner.
    const uint8_t* At(int64_t pos, size_t n)
    {
        if (pos >= m_base && static_cast<size_t>(pos - m_base) + n <= m_filled)
            return m_buffer.data() + (pos - m_base);
        if (m_input->Seek(static_cast<uint64_t>(pos)) != 1) {
            m_failed = true;
            return nullptr;
        }
        m_base = pos;
        m_filled = 0;
        while (m_filled < n) {
            const uint32_t got =
                m_input->Read(m_buffer.data() + m_filled, static_cast<uint32_t>(m_buffer.size() - m_filled));
            if (got == 0 || got > m_buffer.size() - m_filled) {
                m_failed = m_input->ReadFailed() != 0;
                return nullptr;
            }
            m_filled += got;
        }
        return m_buffer.data();
    }
    bool Failed() const { return m_failed; }

private:
    IZMStream* m_input;
    std::vector<uint8_t> m_buffer;
    int64_t m_base = 0;
    size_t m_filled = 0;
    bool m_failed = false;
};

// One followed stream's times (ms).
struct Times {
    int64_t last = -1;
    // Whether `t` after the times before is a jump. A tag may repeat the
    // time of the one before (an H.264 end of sequence does).
    bool Jumps(int64_t t)
    {
        const bool jumps = last >= 0 && (t < last - kBackMs || t > last + kLeapMs);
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

} // namespace

ZMFlvWalk ZMWalkFlvTimes(IZMStream* input, ZMMappedStream stream)
{
    if (!input)
        return ZMFlvWalk::kUnread;
    Window window(input);
    const uint8_t* file = window.At(0, kFileHeader);
    if (!file || std::memcmp(file, "FLV", 3) != 0)
        return ZMFlvWalk::kUnread;
    int64_t pos = int64_t(Rb32(file + 5)) + kTagSizeField;
    const bool video = stream.type == AVMEDIA_TYPE_VIDEO;
    const bool sound = stream.type == AVMEDIA_TYPE_AUDIO || (video && stream.withSound);
    Times times[2];
    for (;;) {
        // A tag cut off by the file's end ends the walk as libavformat's
        // reading ends.
        const uint8_t* tag = window.At(pos, kTagHeader);
        if (!tag)
            return window.Failed() ? ZMFlvWalk::kUnread : ZMFlvWalk::kSteady;
        const int type = tag[0];
        if (type != kAudio && type != kVideo && type != kScript) {
            const uint8_t* header = window.At(pos, kFileHeader);
            return header && std::memcmp(header, "FLV", 3) == 0 ? ZMFlvWalk::kJumps : ZMFlvWalk::kUnread;
        }
        if (tag[8] != 0 || tag[9] != 0 || tag[10] != 0)
            return ZMFlvWalk::kUnread;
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
            if (!at)
                return window.Failed() ? ZMFlvWalk::kUnread : ZMFlvWalk::kSteady;
            std::memcpy(data, at, looked);
        }
        const uint8_t* sizeField = window.At(next - kTagSizeField, kTagSizeField);
        if (!sizeField)
            return window.Failed() ? ZMFlvWalk::kUnread : ZMFlvWalk::kSteady;
        if (Rb32(sizeField) != uint32_t(kTagHeader + size))
            return ZMFlvWalk::kUnread;
        if (role >= 0 && size > 0 && Timed(type, data, size) && times[role].Jumps(ms))
            return ZMFlvWalk::kJumps;
        pos = next;
    }
}
