#include "zmtspmt.h"

#include "base/izmstream.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kPacket = 188;
constexpr uint8_t kSync = 0x47;
constexpr uint8_t kPmtTable = 0x02;
constexpr int kChunkPackets = 512;

// The stream type a program map table in this packet gives `pid`, -1 when
// the packet holds no such table or entry.
int StreamTypeIn(const uint8_t* p, int pid)
{
    if (p[0] != kSync || !(p[1] & 0x40))
        return -1;
    const int control = (p[3] >> 4) & 3;
    int at = 4;
    if (control & 2)
        at += 1 + p[4];
    if (!(control & 1) || at >= kPacket)
        return -1;
    at += 1 + p[at]; // the pointer field
    if (at + 12 > kPacket || p[at] != kPmtTable)
        return -1;
    const int sectionLength = ((p[at + 1] & 0x0f) << 8) | p[at + 2];
    const int programInfo = ((p[at + 10] & 0x0f) << 8) | p[at + 11];
    const int end = std::min(kPacket, at + 3 + sectionLength - 4); // before the CRC
    for (int es = at + 12 + programInfo; es + 5 <= end;) {
        const int type = p[es];
        const int esPid = ((p[es + 1] & 0x1f) << 8) | p[es + 2];
        const int info = ((p[es + 3] & 0x0f) << 8) | p[es + 4];
        if (esPid == pid)
            return type;
        es += 5 + info;
    }
    return -1;
}

// The program number and streams of a program map table in this packet;
// false when the packet holds none (or a table longer than the packet).
bool LayoutIn(const uint8_t* p, int* program, ZMTsLayout* layout)
{
    if (p[0] != kSync || !(p[1] & 0x40))
        return false;
    const int control = (p[3] >> 4) & 3;
    int at = 4;
    if (control & 2)
        at += 1 + p[4];
    if (!(control & 1) || at >= kPacket)
        return false;
    at += 1 + p[at]; // the pointer field
    if (at + 12 > kPacket || p[at] != kPmtTable || !(p[at + 1] & 0x80))
        return false;
    const int sectionLength = ((p[at + 1] & 0x0f) << 8) | p[at + 2];
    if (at + 3 + sectionLength > kPacket)
        return false;
    *program = (p[at + 3] << 8) | p[at + 4];
    const int programInfo = ((p[at + 10] & 0x0f) << 8) | p[at + 11];
    const int end = at + 3 + sectionLength - 4; // before the CRC
    layout->clear();
    for (int es = at + 12 + programInfo; es + 5 <= end;) {
        const int info = ((p[es + 3] & 0x0f) << 8) | p[es + 4];
        layout->emplace_back(((p[es + 1] & 0x1f) << 8) | p[es + 2], p[es]);
        es += 5 + info;
    }
    return true;
}

// Calls see(pos, type) for every table listing pid in [from, to), in order,
// until it answers false; false when the bytes are not TS packets.
template <typename See>
bool ScanTables(IZMStream* input, int64_t from, int64_t to, int pid, See see)
{
    std::vector<uint8_t> chunk(static_cast<size_t>(kPacket) * kChunkPackets);
    for (int64_t pos = from; pos < to;) {
        if (input->Seek(static_cast<uint64_t>(pos)) != 1)
            return false;
        const int64_t want = std::min<int64_t>(static_cast<int64_t>(chunk.size()), to - pos);
        const uint32_t got = input->Read(chunk.data(), static_cast<uint32_t>(want));
        const int packets = static_cast<int>(got / kPacket);
        if (packets == 0)
            return true;
        for (int k = 0; k < packets; ++k) {
            const uint8_t* p = chunk.data() + static_cast<size_t>(k) * kPacket;
            if (p[0] != kSync)
                return false;
            const int type = StreamTypeIn(p, pid);
            if (type >= 0 && !see(pos + static_cast<int64_t>(k) * kPacket, type))
                return true;
        }
        pos += static_cast<int64_t>(packets) * kPacket;
    }
    return true;
}

// How far back from a piece's first packet its own tables are looked for.
constexpr int64_t kTablesBefore = static_cast<int64_t>(kPacket) * 256;

} // namespace

int64_t ZMTsStreamTypeChange(IZMStream* input, int64_t from, int64_t to, int pid)
{
    if (!input || from < 0 || to <= from)
        return to;
    const uint64_t resume = input->GetPos();
    // The piece's own type: the latest table before its first packet, else
    // the first after it.
    int own = -1;
    ScanTables(input, std::max<int64_t>(from - kTablesBefore, from % kPacket), from, pid, [&](int64_t, int type) {
        own = type;
        return true;
    });
    int64_t found = to;
    ScanTables(input, from, to, pid, [&](int64_t pos, int type) {
        if (own < 0)
            own = type;
        if (type == own)
            return true;
        found = pos;
        return false;
    });
    input->Seek(resume);
    return found;
}

namespace {

// A sample's table is near: it is looked for a few packets at a time.
constexpr int kSampleChunkPackets = 32;

// Calls see(pos, packet) for each 188-byte packet in [from, to), finding
// the packets' rhythm again where a piece's length was not a whole number
// of packets, until see answers false.
template <typename See>
void WalkPackets(IZMStream* input, int64_t from, int64_t to, See see, int chunkPackets = kChunkPackets)
{
    std::vector<uint8_t> chunk(static_cast<size_t>(kPacket) * chunkPackets);
    for (int64_t pos = from; pos < to;) {
        if (input->Seek(static_cast<uint64_t>(pos)) != 1)
            return;
        const int64_t want = std::min<int64_t>(static_cast<int64_t>(chunk.size()), to - pos);
        const uint32_t got = input->Read(chunk.data(), static_cast<uint32_t>(want));
        if (got < static_cast<uint32_t>(kPacket))
            return;
        uint32_t at = 0;
        while (at + kPacket <= got) {
            const uint8_t* p = chunk.data() + at;
            const bool synced =
                p[0] == kSync && (at + 2 * kPacket > got || p[kPacket] == kSync);
            if (!synced) {
                ++at;
                continue;
            }
            if (!see(pos + at, p))
                return;
            at += kPacket;
        }
        pos += at > 0 ? at : 1;
    }
}

} // namespace

bool ZMTsLayoutsDiffer(IZMStream* input, int64_t length, int samples, int64_t window)
{
    if (!input || length <= 0 || samples <= 0)
        return false;
    const uint64_t resume = input->GetPos();
    int first = -1;
    ZMTsLayout seen, layout;
    bool differ = false;
    for (int k = 0; k <= samples && !differ; ++k) {
        // The last sample reads the file's end.
        const int64_t at = k < samples ? length / samples * k : std::max<int64_t>(length - window, 0);
        WalkPackets(input, at, std::min(at + window, length), [&](int64_t, const uint8_t* p) {
            int program = 0;
            if (!LayoutIn(p, &program, &layout) || (first >= 0 && program != first))
                return true;
            if (first < 0) {
                first = program;
                seen = layout;
            }
            differ = layout != seen;
            return false;
        }, kSampleChunkPackets);
    }
    input->Seek(resume);
    return differ;
}

std::vector<ZMTsLayoutAt> ZMTsLayoutChanges(IZMStream* input, int64_t to)
{
    std::vector<ZMTsLayoutAt> changes;
    if (!input || to <= 0)
        return changes;
    const uint64_t resume = input->GetPos();
    int first = -1;
    ZMTsLayout layout;
    WalkPackets(input, 0, to, [&](int64_t pos, const uint8_t* p) {
        int program = 0;
        if (!LayoutIn(p, &program, &layout) || (first >= 0 && program != first))
            return true;
        first = program;
        if (changes.empty() || changes.back().streams != layout)
            changes.push_back(ZMTsLayoutAt{pos, layout});
        return true;
    });
    input->Seek(resume);
    return changes;
}
