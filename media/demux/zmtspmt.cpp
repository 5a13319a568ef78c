#include "zmtspmt.h"

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/zmstretchwalk.h"
#include "demux/zmtstimes.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

constexpr int kPacket = 188;
constexpr uint8_t kSync = 0x47;
constexpr uint8_t kPatTable = 0x00;
constexpr uint8_t kPmtTable = 0x02;
constexpr int kPatPid = 0;
constexpr int kChunkPackets = 512;

int PidOf(const uint8_t* p)
{
    return ((p[1] & 0x1f) << 8) | p[2];
}

// A table section that starts in this packet: where its body begins (after
// the eight bytes every long section has) and ends (before the CRC, cut at
// the packet's end: a table longer than one packet gives what this one
// holds), its table id and its id field (a program number in a program map
// table). False when the packet starts no long section.
struct Section {
    int table = -1;
    int id = 0;
    int body = 0, end = 0;
};
bool SectionIn(const uint8_t* p, Section* s)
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
    if (at + 8 > kPacket || !(p[at + 1] & 0x80))
        return false;
    const int sectionLength = ((p[at + 1] & 0x0f) << 8) | p[at + 2];
    s->table = p[at];
    s->id = (p[at + 3] << 8) | p[at + 4];
    s->body = at + 8;
    s->end = std::min(kPacket, at + 3 + sectionLength - 4);
    return true;
}

// The first program a program association table in this packet lists (the
// network's entry, number 0, is none) and its map table's packet id.
bool FirstProgramIn(const uint8_t* p, int* program, int* pmtPid)
{
    Section s;
    if (!SectionIn(p, &s) || s.table != kPatTable)
        return false;
    for (int at = s.body; at + 4 <= s.end; at += 4) {
        const int number = (p[at] << 8) | p[at + 1];
        if (number == 0)
            continue;
        *program = number;
        *pmtPid = ((p[at + 2] & 0x1f) << 8) | p[at + 3];
        return true;
    }
    return false;
}

// The program number and streams of a program map table in this packet.
bool LayoutIn(const uint8_t* p, int* program, ZMTsLayout* layout)
{
    Section s;
    if (!SectionIn(p, &s) || s.table != kPmtTable || s.body + 4 > kPacket)
        return false;
    *program = s.id;
    const int programInfo = ((p[s.body + 2] & 0x0f) << 8) | p[s.body + 3];
    layout->clear();
    for (int es = s.body + 4 + programInfo; es + 5 <= s.end;) {
        const int info = ((p[es + 3] & 0x0f) << 8) | p[es + 4];
        layout->emplace_back(((p[es + 1] & 0x1f) << 8) | p[es + 2], p[es]);
        es += 5 + info;
    }
    return true;
}

// Packets come 188 bytes apart, or 192 (a time code before each, as in
// M2TS) or 204 (check bytes after each). As libavformat's reader, the walk
// finds the size once, where three packets in a row agree on it, and keeps
// it: bytes between pieces never change it.
constexpr int kStrides[] = {188, 192, 204};
constexpr int kLongestStride = 204;

// Calls see(pos, packet) for each packet (its 188 bytes from the sync byte)
// in [from, to), finding the packets' rhythm again wherever it is lost (a
// piece whose length was not a whole number of packets, a damaged
// stretch), until see answers false. False when not one packet was found.
template <typename See>
bool WalkPackets(IZMStream* input, int64_t from, int64_t to, See see)
{
    std::vector<uint8_t> chunk(static_cast<size_t>(kPacket) * kChunkPackets);
    bool any = false;
    int stride = 0; // not found yet
    for (int64_t pos = from; pos < to;) {
        if (input->Seek(static_cast<uint64_t>(pos)) != 1)
            break;
        const int64_t want = std::min<int64_t>(static_cast<int64_t>(chunk.size()), to - pos);
        const uint32_t got = input->Read(chunk.data(), static_cast<uint32_t>(want));
        if (got < static_cast<uint32_t>(kPacket))
            break;
        // The next packets' sync bytes are looked at in every chunk; a packet
        // whose next ones lie past the chunk is read again at the next
        // chunk's start, so the walk takes the same packets wherever its
        // chunks begin (a walk split in stretches relies on it).
        const bool last = got < static_cast<uint32_t>(want) || pos + got >= to;
        uint32_t at = 0;
        while (at + kPacket <= got) {
            const uint8_t* p = chunk.data() + at;
            if (at + 2 * kLongestStride + 1 > got && !last)
                break;
            int next = 0;
            if (p[0] == kSync && stride != 0) {
                if (at + stride + kPacket > got || p[stride] == kSync)
                    next = stride;
            } else if (p[0] == kSync) {
                for (const int s : kStrides) {
                    if (at + 2 * s < got && p[s] == kSync && p[2 * s] == kSync) {
                        next = s;
                        break;
                    }
                }
                // Too near the end to tell: the usual size.
                if (next == 0 && at + 2 * kLongestStride >= got && (at + 2 * kPacket > got || p[kPacket] == kSync))
                    next = kPacket;
            }
            if (next == 0) {
                ++at;
                continue;
            }
            stride = next;
            any = true;
            if (!see(pos + at, p))
                return true;
            at += static_cast<uint32_t>(stride);
        }
        pos += at > 0 ? at : 1;
    }
    return any;
}

// How far back from a piece's first packet its own tables are looked for.
constexpr int64_t kTablesBefore = static_cast<int64_t>(kPacket) * 256;

// The stream type the table gives `pid`; -1 where it lists none there.
int TypeOf(const ZMTsLayout& layout, int pid)
{
    for (const auto& es : layout) {
        if (es.first == pid)
            return es.second;
    }
    return -1;
}

} // namespace

int64_t ZMTsStreamTypeChange(IZMStream* input, int64_t from, int64_t to, int pid)
{
    if (!input || from < 0 || to <= from)
        return to;
    const uint64_t resume = input->GetPos();
    int program = 0;
    ZMTsLayout layout;
    const auto typeIn = [&](const uint8_t* p) { return LayoutIn(p, &program, &layout) ? TypeOf(layout, pid) : -1; };
    // The piece's own type: the latest table before its first packet, else
    // the first after it.
    int own = -1;
    WalkPackets(input, std::max<int64_t>(from - kTablesBefore, from % kPacket), from, [&](int64_t, const uint8_t* p) {
        const int type = typeIn(p);
        own = type >= 0 ? type : own;
        return true;
    });
    int64_t found = to;
    WalkPackets(input, from, to, [&](int64_t pos, const uint8_t* p) {
        const int type = typeIn(p);
        if (type < 0)
            return true;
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

// What the walk over one stretch [from, end) of the bytes met: the packets
// that may carry a table, and those that begin a PES whose parameters may
// tell the walk in the file's order something (all the walk reads of the
// others is their header), and where the walk began and would go on.
struct Stretch {
    bool walked = false;
    int64_t first = -1; // the first packet met, -1 where none
    int64_t next = -1;  // the first packet met at or past `end`, -1 where none
    std::vector<std::pair<int64_t, std::array<uint8_t, kPacket>>> tables;
    CZMTsTimes times; // of the streams followed, in this stretch alone
};

bool MayCarryTable(const uint8_t* p)
{
    Section s;
    return SectionIn(p, &s) && ((s.table == kPatTable && PidOf(p) == kPatPid) || s.table == kPmtTable);
}

// Which PES starts of a stretch the walk in the file's order needs: those
// that may tell it a stream's parameters. That walk learns nothing from a
// PES whose parameters are those the one before on its packet id had, unless
// a piece began since (at a table change or any other stream's change of
// parameters), which forgets them. Before the stretch's own tables tell which
// streams the packets belong to, every PES start is kept.
class StreamStarts {
public:
    bool Keep(int64_t pos, const uint8_t* p)
    {
        if (!(p[1] & 0x40))
            return false;
        const int pid = PidOf(p);
        const int type = m_tables.StreamType(pid);
        if (type < 0) {
            // The tables alone: the streams' parameters are read here.
            const size_t changes = m_tables.Changes().size();
            if (m_tables.See(pos, p) && m_tables.Changes().size() != changes)
                m_latest.clear(); // a piece began: whatever comes next may tell
            return !m_tables.Named();
        }
        const uint8_t* payload = nullptr;
        int size = 0;
        ZMEsParams params;
        if (!ZMPesPayload(p, &payload, &size) || !ZMReadEsParams(type, payload, size, &params))
            return !m_tables.Named();
        if (!m_tables.Named()) {
            m_latest[pid] = params;
            return true;
        }
        const auto known = m_latest.find(pid);
        if (known != m_latest.end() && known->second == params)
            return false;
        if (known != m_latest.end())
            m_latest.clear(); // may begin a piece
        m_latest[pid] = params;
        return true;
    }

private:
    CZMTsLayoutWalk m_tables;
    std::map<int, ZMEsParams> m_latest; // since the latest piece may have begun
};

Stretch WalkStretch(IZMStream* input, int64_t from, int64_t end, int64_t to, const CZMTsTimes& followed)
{
    Stretch s;
    s.times = followed.Fresh();
    StreamStarts starts;
    WalkPackets(input, from, to, [&](int64_t pos, const uint8_t* p) {
        if (s.first < 0)
            s.first = pos;
        if (pos >= end) {
            s.next = pos;
            return false;
        }
        s.times.See(p);
        const bool tells = starts.Keep(pos, p); // every packet: it follows the tables too
        if (MayCarryTable(p) || tells) {
            s.tables.emplace_back(pos, std::array<uint8_t, kPacket>{});
            std::copy(p, p + kPacket, s.tables.back().second.begin());
        }
        return true;
    });
    // A stretch whose stream failed a read is walked again in the file's order.
    s.walked = input->ReadFailed() == 0;
    return s;
}

} // namespace

std::vector<ZMTsLayoutAt> ZMTsLayoutChanges(IZMStream* input, int64_t to, CZMTsTimes* times)
{
    if (!input || to <= 0)
        return {};
    return ZMTsLayoutChangesSplit(input, to, ZMStretchEdges(to, kPacket), times);
}

std::vector<ZMTsLayoutAt> ZMTsLayoutChangesSplit(IZMStream* input, int64_t to, const std::vector<int64_t>& edges,
                                                 CZMTsTimes* times)
{
    if (!input || to <= 0)
        return {};
    const uint64_t resume = input->GetPos();
    std::vector<int64_t> bounds{0};
    for (const int64_t e : edges) {
        if (e > bounds.back() && e < to)
            bounds.push_back(e);
    }
    bounds.push_back(to);
    const size_t count = bounds.size() - 1;

    // Every stretch but the first on a thread and a stream of its own; one
    // that cannot have them is walked in the file's order below.
    const CZMTsTimes followed = times ? times->Fresh() : CZMTsTimes();
    std::vector<Stretch> stretches = ZMWalkStretchesAtOnce<Stretch>(input, count, [&](IZMStream* stream, size_t i) {
        return WalkStretch(stream, bounds[i], bounds[i + 1], to, followed);
    });

    // The tables are read in the file's order. A stretch whose walk began
    // elsewhere than where the one before left off (its edge cut a packet
    // and the bytes after it looked like another rhythm, or the rhythm was
    // lost across the edge) is walked again from there.
    CZMTsLayoutWalk walk;
    CZMTsTimes joined = followed.Fresh();
    int64_t goOn = 0;
    for (size_t i = 0; i < count && goOn >= 0; ++i) {
        Stretch& s = stretches[i];
        if (!s.walked || s.first != goOn)
            s = WalkStretch(input, goOn, bounds[i + 1], to, followed);
        for (const auto& t : s.tables)
            walk.See(t.first, t.second.data());
        joined.Join(s.times);
        goOn = s.next;
    }
    if (times)
        *times = joined;
    input->Seek(resume);
    return walk.Take();
}

int CZMTsLayoutWalk::StreamType(int pid) const
{
    return TypeOf(m_layout, pid);
}

bool CZMTsLayoutWalk::See(int64_t pos, const uint8_t* p)
{
    if (p[0] != kSync || !(p[1] & 0x40))
        return false;
    const int pid = PidOf(p);
    if (pid == kPatPid) {
        if (!FirstProgramIn(p, &m_program, &m_pmtPid))
            return false;
        m_latestPat = pos;
        if (m_firstPat < 0)
            m_firstPat = pos;
        return true;
    }
    if (TypeOf(m_layout, pid) >= 0 && pid != m_pmtPid)
        return SeeStreamStart(pos, pid, p);
    return SeeTable(pos, p);
}

bool CZMTsLayoutWalk::SeeTable(int64_t pos, const uint8_t* p)
{
    const int pid = PidOf(p);
    int number = 0;
    ZMTsLayout layout;
    if ((m_pmtPid >= 0 && pid != m_pmtPid) || !LayoutIn(p, &number, &layout) ||
        (m_program >= 0 && number != m_program))
        return false;
    m_layout = std::move(layout);
    m_program = number;
    if (m_changes.empty() || m_changes.back().program != number || m_changes.back().streams != m_layout) {
        // A piece begins with the association table that came before its
        // own first map table.
        const int64_t start = m_latestPat > m_latestTable ? m_latestPat : pos;
        m_changes.push_back(ZMTsLayoutAt{start, number, m_layout, std::vector<ZMEsParams>(m_layout.size())});
    }
    m_latestTable = pos;
    return true;
}

bool CZMTsLayoutWalk::SeeStreamStart(int64_t pos, int pid, const uint8_t* p)
{
    if (m_changes.empty())
        return false;
    ZMTsLayoutAt& piece = m_changes.back();
    size_t index = 0;
    while (index < piece.streams.size() && piece.streams[index].first != pid)
        ++index;
    const uint8_t* payload = nullptr;
    int size = 0;
    ZMEsParams params;
    if (index >= piece.streams.size() || !ZMPesPayload(p, &payload, &size) ||
        !ZMReadEsParams(piece.streams[index].second, payload, size, &params))
        return false;
    ZMEsParams& known = piece.params[index];
    if (!known.Known()) {
        known = params;
        return true;
    }
    if (known == params)
        return false;
    // The same tables, a stream of other parameters: another piece, from
    // the association table before it where one came since the piece began
    // (a file joined after it begins with its tables), else from here. Its
    // other streams' parameters are read from their own next PES.
    const int64_t start = m_latestPat > piece.pos ? m_latestPat : pos;
    ZMTsLayoutAt next{start, piece.program, piece.streams, std::vector<ZMEsParams>(piece.streams.size())};
    next.params[index] = params;
    m_changes.push_back(std::move(next));
    return true;
}
