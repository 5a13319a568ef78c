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

std::vector<ZMTsLayoutAt> ZMTsLayoutChanges(IZMStream* input, int64_t to)
{
    std::vector<ZMTsLayoutAt> changes;
    if (!input || to <= 0)
        return changes;
    const uint64_t resume = input->GetPos();
    std::vector<uint8_t> chunk(static_cast<size_t>(kPacket) * kChunkPackets);
    int first = -1;
    ZMTsLayout layout;
    for (int64_t pos = 0; pos < to;) {
        if (input->Seek(static_cast<uint64_t>(pos)) != 1)
            break;
        const int64_t want = std::min<int64_t>(static_cast<int64_t>(chunk.size()), to - pos);
        const uint32_t got = input->Read(chunk.data(), static_cast<uint32_t>(want));
        const int packets = static_cast<int>(got / kPacket);
        if (packets == 0)
            break;
        bool ts = true;
        for (int k = 0; k < packets; ++k) {
            const uint8_t* p = chunk.data() + static_cast<size_t>(k) * kPacket;
            if (p[0] != kSync) {
                ts = false;
                break;
            }
            int program = 0;
            if (!LayoutIn(p, &program, &layout) || (first >= 0 && program != first))
                continue;
            first = program;
            if (changes.empty() || changes.back().streams != layout)
                changes.push_back(ZMTsLayoutAt{pos + static_cast<int64_t>(k) * kPacket, layout});
        }
        if (!ts) {
            changes.clear();
            break;
        }
        pos += static_cast<int64_t>(packets) * kPacket;
    }
    input->Seek(resume);
    return changes;
}
