#include "zmoggtimes.h"

#include "base/izmstream.h"
#include "demux/zmbytewindow.h"
#include "demux/zmpestimes.h"

#include <cstring>
#include <map>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

constexpr size_t kPageHeader = 27;
constexpr int kContinued = 0x01;
constexpr int kFirstPage = 0x02;
constexpr int64_t kNoGranule = -1;
// The jump rule reads 90 kHz times on a 33-bit clock.
constexpr int64_t kTicksPerSecond = 90000;
constexpr int64_t kClockMask = (int64_t(1) << 33) - 1;
// Pages chained behind a page found by searching, to take it for one.
constexpr int kChainedToTrust = 3;

uint32_t Rb16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

uint32_t Rb32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t Rl16(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8);
}

uint32_t Rl32(const uint8_t* p)
{
    return Rl16(p) | (Rl16(p + 2) << 16);
}

// A page's header, its lacing values held in the window.
struct Page {
    int flags = 0;
    int64_t granule = kNoGranule;
    uint32_t serial = 0;
    int segments = 0;
    const uint8_t* lacing = nullptr;
    int64_t size = 0; // header, lacing and segments
};

// The page at `pos`; false where none begins there.
bool PageAt(CZMByteWindow& window, int64_t pos, Page* page)
{
    const uint8_t* p = window.At(pos, kPageHeader);
    if (!p || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0)
        return false;
    page->flags = p[5];
    uint64_t granule = 0;
    for (int i = 7; i >= 0; --i)
        granule = (granule << 8) | p[6 + i];
    page->granule = int64_t(granule);
    page->serial = Rl32(p + 14);
    page->segments = p[26];
    page->lacing = window.At(pos + int64_t(kPageHeader), size_t(page->segments));
    if (!page->lacing)
        return false;
    int64_t body = 0;
    for (int i = 0; i < page->segments; ++i)
        body += page->lacing[i];
    page->size = int64_t(kPageHeader) + page->segments + body;
    return true;
}

// Whether the page at `pos` begins a chain of pages, each right behind the
// one before (or the file ending right behind one).
bool ChainAt(CZMByteWindow& window, int64_t pos)
{
    Page page;
    for (int k = 0; k < kChainedToTrust; ++k) {
        if (!PageAt(window, pos, &page))
            return k > 0 && !window.Failed() && !window.At(pos, 1);
        pos += page.size;
    }
    return true;
}

// The first page at or after `pos` that begins a chain; -1 where none.
int64_t NextChain(CZMByteWindow& window, int64_t pos)
{
    for (;;) {
        const uint8_t* p = window.At(pos, 4);
        if (!p)
            return -1;
        const size_t held = window.Held(pos);
        const void* s = held >= 4 ? memmem(p, held, "OggS", 4) : nullptr;
        if (!s) {
            // The last three bytes may begin the capture pattern.
            pos += int64_t(held) - 3;
            continue;
        }
        const int64_t at = pos + (static_cast<const uint8_t*>(s) - p);
        if (ChainAt(window, at))
            return at;
        pos = at + 1;
    }
}

// How a logical stream's granule positions turn to times.
struct Stream {
    enum class Codec { kUnknown, kTheora, kVorbis, kOpus, kFlac } codec = Codec::kUnknown;
    int id = -1;          // as libavformat numbers the streams
    int headersLeft = 0;  // header packets before the first one of data
    int shift = 0;        // Theora: the granule's keyframe shift
    int64_t perTick = 1;  // granule units a second: the frame rate's numerator, the sample rate
    int64_t tickSpan = 1; // Theora: the frame rate's denominator
    int64_t offset = 0;   // Opus: the pre-skip; Theora before 3.2.1: a frame

    // The time of `granule`, on the jump rule's clock.
    int64_t Ticks(int64_t granule) const
    {
        int64_t units = granule;
        if (codec == Codec::kTheora) {
            const int64_t key = int64_t(uint64_t(granule) >> shift);
            units = key + (granule & ((int64_t(1) << shift) - 1));
        }
        units -= offset;
        return av_rescale(units, tickSpan * kTicksPerSecond, perTick) & kClockMask;
    }
};

// The codec of a stream whose first packet is `p` (`n` bytes).
Stream Identified(const uint8_t* p, size_t n)
{
    Stream s;
    if (n >= 42 && p[0] == 0x80 && std::memcmp(p + 1, "theora", 6) == 0) {
        const uint32_t version = (uint32_t(p[7]) << 16) | (uint32_t(p[8]) << 8) | p[9];
        s.perTick = Rb32(p + 22);
        s.tickSpan = Rb32(p + 26);
        s.shift = ((p[40] & 3) << 3) | (p[41] >> 5);
        s.offset = version < 0x030201 ? -1 : 0;
        s.headersLeft = 3;
        s.codec = Stream::Codec::kTheora;
    } else if (n >= 16 && p[0] == 0x01 && std::memcmp(p + 1, "vorbis", 6) == 0) {
        s.perTick = Rl32(p + 12);
        s.headersLeft = 3;
        s.codec = Stream::Codec::kVorbis;
    } else if (n >= 12 && std::memcmp(p, "OpusHead", 8) == 0) {
        s.perTick = 48000;
        s.offset = Rl16(p + 10);
        s.headersLeft = 2;
        s.codec = Stream::Codec::kOpus;
    } else if (n >= 30 && p[0] == 0x7f && std::memcmp(p + 1, "FLAC", 4) == 0 && std::memcmp(p + 9, "fLaC", 4) == 0) {
        // The STREAMINFO block follows its 4-byte block header; its sample
        // rate is 20 bits 10 bytes in. 0 header packets after: not told.
        s.perTick = (uint32_t(p[27]) << 12) | (uint32_t(p[28]) << 4) | (p[29] >> 4);
        s.headersLeft = 1 + int(Rb16(p + 7));
        if (Rb16(p + 7) > 0)
            s.codec = Stream::Codec::kFlac;
    }
    if (s.perTick <= 0 || s.tickSpan <= 0)
        s.codec = Stream::Codec::kUnknown;
    return s;
}

} // namespace

ZMTimesWalk ZMWalkOggTimes(IZMStream* input, ZMMappedStream stream)
{
    if (!input)
        return ZMTimesWalk::kUnread;
    const bool video = stream.type == AVMEDIA_TYPE_VIDEO;
    const int sound = video && stream.withSound ? stream.soundId : -1;
    CZMPesTimes times(stream.id, sound, video);
    CZMByteWindow window(input);
    std::map<uint32_t, Stream> streams;
    int nextId = 0;
    bool dataSeen = false;
    int64_t pos = NextChain(window, 0);
    if (pos < 0)
        return ZMTimesWalk::kUnread;
    for (;;) {
        Page page;
        if (!PageAt(window, pos, &page)) {
            if (window.Failed())
                return ZMTimesWalk::kUnread;
            if (!window.At(pos, 1))
                break; // the file's end
            // Bytes that are no page: searched on as libavformat resyncs.
            pos = NextChain(window, pos + 1);
            if (pos < 0) {
                if (window.Failed())
                    return ZMTimesWalk::kUnread;
                break;
            }
            continue;
        }
        const int64_t here = pos;
        pos += page.size;
        auto found = streams.find(page.serial);
        if (found == streams.end()) {
            // A stream beginning after the data of others: a new chain.
            // libavformat puts a lone stream's in its place, its times
            // starting again (read through for the line), and reads no
            // further than a chain of several streams.
            if (dataSeen) {
                if (nextId == 1)
                    return ZMTimesWalk::kJumps;
                break;
            }
            Stream s;
            if ((page.flags & kFirstPage) && page.segments > 0 && !(page.flags & kContinued)) {
                size_t first = 0;
                int i = 0;
                do {
                    first += page.lacing[i];
                } while (page.lacing[i++] == 255 && i < page.segments);
                const int64_t data = here + int64_t(kPageHeader) + page.segments;
                const uint8_t* packet = window.At(data, first);
                if (!packet && window.Failed())
                    return ZMTimesWalk::kUnread;
                if (packet)
                    s = Identified(packet, first);
                // The window may have moved: the page is read again.
                if (!PageAt(window, here, &page))
                    return ZMTimesWalk::kUnread;
            }
            s.id = nextId++;
            // A followed stream whose times this walk cannot read.
            if (times.Follows(s.id) && s.codec == Stream::Codec::kUnknown)
                return ZMTimesWalk::kUnread;
            found = streams.emplace(page.serial, s).first;
        }
        if (!(page.flags & kFirstPage))
            dataSeen = true;
        Stream& s = found->second;
        if (s.headersLeft > 0) {
            for (int i = 0; i < page.segments; ++i)
                s.headersLeft -= page.lacing[i] < 255 ? 1 : 0;
            continue;
        }
        if (page.granule != kNoGranule && times.Follows(s.id)) {
            times.See(s.id, s.Ticks(page.granule));
            if (times.Jumped())
                return ZMTimesWalk::kJumps;
        }
    }
    // A followed stream the file does not hold is no stream of this walk.
    for (const int id : {stream.id, sound}) {
        if (id >= nextId)
            return ZMTimesWalk::kUnread;
    }
    return times.AnyTime() ? ZMTimesWalk::kSteady : ZMTimesWalk::kUnread;
}
