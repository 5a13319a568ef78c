#include "zmfragmentreach.h"

#include "base/izmstream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Top-level boxes walked at opening at most; past them the index is taken
// as libavformat reads it.
constexpr int kMostBoxes = 4096;
// A 'sidx' box larger than this is not read.
constexpr uint64_t kMostIndexBytes = 1 << 20;

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t Be64(const uint8_t* p)
{
    return uint64_t(Be32(p)) << 32 | Be32(p + 4);
}

bool ReadAll(IZMStream* input, uint8_t* to, uint64_t size)
{
    while (size > 0) {
        const uint32_t got = input->Read(to, static_cast<uint32_t>(std::min<uint64_t>(size, 1u << 20)));
        if (got == 0)
            return false;
        to += got;
        size -= got;
    }
    return true;
}

bool ValidTimeBase(AVRational tb)
{
    return tb.num > 0 && tb.den > 0;
}

// The byte positions a 'sidx' body (its box ends at `end`) refers to.
std::vector<uint64_t> IndexedPositions(const std::vector<uint8_t>& body, uint64_t end)
{
    std::vector<uint64_t> at;
    if (body.size() < 4)
        return at;
    const bool wide = body[0] == 1;
    const size_t head = wide ? 4 + 8 + 8 + 8 : 4 + 8 + 4 + 4; // up to the first offset's end
    if (body.size() < head + 4)
        return at;
    uint64_t pos = end + (wide ? Be64(&body[head - 8]) : Be32(&body[head - 4]));
    const size_t count = size_t(body[head + 2]) << 8 | body[head + 3];
    for (size_t i = 0; i < count && head + 4 + 12 * (i + 1) <= body.size(); ++i) {
        const uint32_t word = Be32(&body[head + 4 + 12 * i]);
        // A reference to another index (top bit) is followed no further.
        if (!(word & 0x80000000u))
            at.push_back(pos);
        pos += word & 0x7fffffffu;
    }
    return at;
}

// A box in memory: its body and type.
struct Box {
    const uint8_t* body = nullptr;
    uint64_t size = 0;
    char type[5] = {};
};

bool NextBox(const uint8_t*& p, const uint8_t* end, Box* box)
{
    if (end - p < 8)
        return false;
    uint64_t size = Be32(p);
    uint64_t header = 8;
    if (size == 1) {
        if (end - p < 16)
            return false;
        size = Be64(p + 8);
        header = 16;
    } else if (size == 0) {
        size = static_cast<uint64_t>(end - p);
    }
    if (size < header || size > static_cast<uint64_t>(end - p))
        return false;
    std::memcpy(box->type, p + 4, 4);
    box->body = p + header;
    box->size = size - header;
    p += size;
    return true;
}

bool Is(const Box& box, const char* type)
{
    return std::memcmp(box.type, type, 4) == 0;
}

struct Track {
    uint32_t id = 0;
    uint32_t timescale = 0;
    uint32_t defaultDuration = 0; // from 'trex'
    int64_t first = -1;           // the first fragment's decoding time
    int64_t end = -1;             // the last fragment's end
};

Track* FindTrack(std::vector<Track>& tracks, uint32_t id)
{
    for (Track& t : tracks)
        if (t.id == id)
            return &t;
    tracks.push_back(Track{});
    tracks.back().id = id;
    return &tracks.back();
}

// Track ids, time scales and default durations from the movie box's body.
void ReadMovie(const std::vector<uint8_t>& moov, std::vector<Track>& tracks)
{
    const uint8_t* p = moov.data();
    const uint8_t* end = p + moov.size();
    Box box;
    while (NextBox(p, end, &box)) {
        if (Is(box, "trak")) {
            uint32_t id = 0, timescale = 0;
            const uint8_t* q = box.body;
            Box child;
            while (NextBox(q, box.body + box.size, &child)) {
                if (Is(child, "tkhd") && child.size >= 24)
                    id = Be32(child.body + (child.body[0] == 1 ? 20 : 12));
                if (!Is(child, "mdia"))
                    continue;
                const uint8_t* r = child.body;
                Box m;
                while (NextBox(r, child.body + child.size, &m))
                    if (Is(m, "mdhd") && m.size >= 24)
                        timescale = Be32(m.body + (m.body[0] == 1 ? 20 : 12));
            }
            if (id != 0)
                FindTrack(tracks, id)->timescale = timescale;
        } else if (Is(box, "mvex")) {
            const uint8_t* q = box.body;
            Box child;
            while (NextBox(q, box.body + box.size, &child))
                if (Is(child, "trex") && child.size >= 20)
                    FindTrack(tracks, Be32(child.body + 4))->defaultDuration = Be32(child.body + 12);
        }
    }
}

// A fragment's tracks: each one's decoding time, and its end where `last`.
void ReadFragment(const std::vector<uint8_t>& moof, std::vector<Track>& tracks, bool last)
{
    const uint8_t* p = moof.data();
    const uint8_t* end = p + moof.size();
    Box traf;
    while (NextBox(p, end, &traf)) {
        if (!Is(traf, "traf"))
            continue;
        Track* track = nullptr;
        uint32_t defaultDuration = 0;
        int64_t time = -1;
        uint64_t total = 0;
        const uint8_t* q = traf.body;
        Box box;
        while (NextBox(q, traf.body + traf.size, &box)) {
            if (Is(box, "tfhd") && box.size >= 8) {
                const uint32_t flags = Be32(box.body) & 0xffffff;
                track = FindTrack(tracks, Be32(box.body + 4));
                defaultDuration = track->defaultDuration;
                uint64_t at = 8 + (flags & 0x1 ? 8 : 0) + (flags & 0x2 ? 4 : 0);
                if ((flags & 0x8) && at + 4 <= box.size)
                    defaultDuration = Be32(box.body + at);
            } else if (Is(box, "tfdt") && box.size >= 8) {
                time = box.body[0] == 1 && box.size >= 12 ? int64_t(Be64(box.body + 4)) : int64_t(Be32(box.body + 4));
            } else if (Is(box, "trun") && box.size >= 8) {
                const uint32_t flags = Be32(box.body) & 0xffffff;
                const uint32_t count = Be32(box.body + 4);
                uint64_t at = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
                const uint64_t each = 4 * uint64_t(((flags >> 8) & 1) + ((flags >> 9) & 1) + ((flags >> 10) & 1) +
                                                   ((flags >> 11) & 1));
                for (uint32_t i = 0; i < count; ++i, at += each) {
                    if ((flags & 0x100) && at + 4 <= box.size)
                        total += Be32(box.body + at);
                    else if (!(flags & 0x100))
                        total += defaultDuration;
                }
            }
        }
        if (!track || time < 0)
            continue;
        if (track->first < 0)
            track->first = time;
        if (last)
            track->end = time + int64_t(total);
    }
}

bool ReadBody(IZMStream* input, uint64_t pos, uint64_t size, std::vector<uint8_t>* body)
{
    if (size > kMostIndexBytes * 16 || input->Seek(pos) != 1)
        return false;
    body->resize(size);
    return ReadAll(input, body->data(), size);
}

} // namespace

ZMSegmentIndexCheck ZMCheckSegmentIndex(IZMStream* input)
{
    ZMSegmentIndexCheck check;
    if (!input || input->CanSeek() != 1)
        return check;
    struct Placed {
        uint64_t pos = 0;
        uint64_t header = 0;
        uint64_t size = 0;
    } moov, firstMoof, lastMoof;
    const uint64_t length = input->GetLength();
    std::vector<uint64_t> starts;
    std::vector<uint64_t> indexed;
    uint64_t pos = 0;
    int n = 0;
    for (; n < kMostBoxes && pos < length && length - pos >= 8; ++n) {
        uint8_t head[16];
        if (input->Seek(pos) != 1 || !ReadAll(input, head, 8))
            return check;
        uint64_t size = Be32(head);
        uint64_t header = 8;
        if (size == 1) {
            if (length - pos < 16 || !ReadAll(input, head + 8, 8))
                return check;
            size = Be64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = length - pos;
        }
        if (size < header || size > length - pos)
            return check;
        starts.push_back(pos);
        const Placed here{pos, header, size};
        if (std::memcmp(head + 4, "moov", 4) == 0 && moov.size == 0)
            moov = here;
        if (std::memcmp(head + 4, "moof", 4) == 0) {
            if (firstMoof.size == 0)
                firstMoof = here;
            lastMoof = here;
        }
        if (std::memcmp(head + 4, "sidx", 4) == 0 && size - header <= kMostIndexBytes) {
            std::vector<uint8_t> body(size - header);
            if (!ReadAll(input, body.data(), body.size()))
                return check;
            const std::vector<uint64_t> at = IndexedPositions(body, pos + size);
            indexed.insert(indexed.end(), at.begin(), at.end());
        }
        pos += size;
    }
    if (n == kMostBoxes && pos < length)
        return check;
    for (const uint64_t at : indexed)
        check.misleads = check.misleads || (at < length && !std::binary_search(starts.begin(), starts.end(), at));
    if (!check.misleads || moov.size == 0 || lastMoof.size == 0)
        return check;
    std::vector<Track> tracks;
    std::vector<uint8_t> body;
    if (!ReadBody(input, moov.pos + moov.header, moov.size - moov.header, &body))
        return check;
    ReadMovie(body, tracks);
    if (!ReadBody(input, firstMoof.pos + firstMoof.header, firstMoof.size - firstMoof.header, &body))
        return check;
    ReadFragment(body, tracks, false);
    if (!ReadBody(input, lastMoof.pos + lastMoof.header, lastMoof.size - lastMoof.header, &body))
        return check;
    ReadFragment(body, tracks, true);
    for (const Track& t : tracks) {
        if (t.timescale == 0 || t.first < 0 || t.end <= t.first)
            continue;
        check.length = std::max(check.length, av_rescale(t.end - t.first, AV_TIME_BASE, t.timescale));
    }
    return check;
}

void ZMReadToTime(AVFormatContext* fmt, int video, int64_t ts, ZMPacketQueue* readAhead)
{
    readAhead->clear();
    const AVStream* st = fmt->streams[video];
    if (!ValidTimeBase(st->time_base))
        return;
    const int64_t wanted = av_rescale_q(ts, AVRational{1, AV_TIME_BASE}, st->time_base);
    int64_t held = 0;
    for (;;) {
        ZMPacketPtr pkt = ZMMakePacket();
        if (!pkt || av_read_frame(fmt, pkt.get()) < 0)
            return;
        const bool mine = pkt->stream_index == video;
        // A key picture shown at or before the time: the decoding starts
        // there, what came before it is not needed.
        if (mine && (pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE && pkt->pts <= wanted) {
            readAhead->clear();
            held = 0;
        }
        const bool reached = mine && pkt->dts != AV_NOPTS_VALUE && pkt->dts >= wanted;
        held += pkt->size;
        readAhead->push_back(std::move(pkt));
        if (reached || held > kLongestReadAhead)
            return;
    }
}
