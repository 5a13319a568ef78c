#include "zmtscount.h"

#include "base/izmstream.h"
#include "count/zmpicturestructure.h"
#include "count/zmsoundframes.h"
#include "demux/zmunreadablelead.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr int kTsPacket = 188;
constexpr uint8_t kSync = 0x47;
constexpr int kStrides[] = {188, 192, 204};
// Sync bytes in a row that tell where packets start (and start again after
// bytes that are not packets).
constexpr int kSyncsInARow = 8;
constexpr int kResyncs = 5;
constexpr size_t kChunk = size_t(1) << 20;
constexpr size_t kFindBytes = 204 * (kSyncsInARow + 1);
// Bytes looked through for the first packet.
constexpr uint64_t kLongestLead = uint64_t(16) << 20;
constexpr int kPatPid = 0;
constexpr int64_t kPesClock = 90000;
// A step between two PES times of one sound stream longer than this is a
// jump (a join, a restart), not the length of the PES before it.
constexpr int64_t kLongestSoundPes = kPesClock;
constexpr int64_t kTimeWrap = int64_t(1) << 33;
// The most of one sound PES kept to read its frames.
constexpr size_t kLongestPes = 64 * 1024;
// The most of a video PES looked through for its picture's structure (an
// H.264 key picture's parameter sets and messages come before its slices).
constexpr size_t kLongestPictureHead = 2048;

enum class Kind { kOther, kVideo, kSound };

bool IsVideoType(int type)
{
    switch (type) {
    case 0x01: case 0x02: case 0x10: case 0x1b: case 0x20: case 0x21: case 0x24: case 0x33: case 0x42:
    case 0xd1: case 0xea:
        return true;
    default:
        return false;
    }
}

bool IsSoundType(int type)
{
    switch (type) {
    case 0x03: case 0x04: case 0x0f: case 0x11: case 0x1c: case 0x81: case 0x87:
        return true;
    default:
        return false;
    }
}

// A private stream is told by its descriptors: the sound ones DVB and the
// registration names give it.
Kind PrivateKind(const uint8_t* d, int size)
{
    for (int at = 0; at + 2 <= size;) {
        const int tag = d[at];
        const int len = d[at + 1];
        if (at + 2 + len > size)
            break;
        if (tag == 0x6a || tag == 0x7a || tag == 0x7b || tag == 0x7c)
            return Kind::kSound;
        if (tag == 0x05 && len >= 4) {
            const char* name = reinterpret_cast<const char*>(d + at + 2);
            for (const char* sound : {"AC-3", "EAC3", "DTS1", "DTS2", "DTS3", "Opus", "BSSD", "mlpa"})
                if (std::memcmp(name, sound, 4) == 0)
                    return Kind::kSound;
            for (const char* video : {"HEVC", "VC-1", "drac", "AV01"})
                if (std::memcmp(name, video, 4) == 0)
                    return Kind::kVideo;
        }
        at += 2 + len;
    }
    return Kind::kOther;
}

struct Elementary {
    Kind kind = Kind::kOther;
    int program = 0;
    int64_t lastTime = -1; // 90 kHz
    int64_t lastStep = 0;  // the length of the sound PES before the last
    // Sound: payload bytes of the PES under way, and of the PES whose
    // lengths the times gave, with those lengths: a PES before a jump or
    // at the end lasts as long as its bytes do at that rate.
    uint64_t pesBytes = 0;
    uint64_t timedBytes = 0;
    int64_t timedTicks = 0;
    int type = 0;                 // the stream type its table gives
    std::vector<uint8_t> pesData; // sound: the payload of the PES under way
    uint64_t clearBytes = 0;
    uint64_t scrambledBytes = 0;
    uint64_t pictures = 0; // over the whole file, for the scrambled share
    // Pictures before the stream's first random access point: a file cut
    // out of a broadcast starts inside a group no decoder can show. Counted
    // only where the stream never marks such points.
    bool randomAccess = false;
    uint64_t beforeRandomAccess = 0;
    bool timed = false; // video: a PES of it carried a time
    // MPEG-2 and H.264 video: the head of the PES under way until it tells
    // a frame or a field (ZMReadPictureStructure); which count its picture
    // went to (1: pictures, 2: before the first random access point); a
    // first field whose second is still to come.
    std::vector<uint8_t> pictureHead;
    bool headRead = true;
    int countedIn = 0;
    ZMPictureStructure openField = ZMPictureStructure::kFrame;
    ZMH264Sequence sequence;
    int64_t soundTicks = 0;
};

// What one stream got while the tables stayed the same.
struct StretchCount {
    uint64_t pictures = 0;
    int64_t soundTicks = 0;
};

uint64_t TicksToUs(int64_t ticks) { return ticks > 0 ? static_cast<uint64_t>(ticks) * 100 / 9 : 0; }

int64_t PesTime(const uint8_t* p)
{
    return (int64_t(p[0] >> 1 & 0x07) << 30) | (int64_t((p[1] << 8 | p[2]) >> 1) << 15) | ((p[3] << 8 | p[4]) >> 1);
}

class TsCount {
public:
    TsCount(ZMInputHolding* holding, const std::vector<int>& readIds) : m_holding(holding), m_readIds(readIds) {}

    // One packet, at byte `pos` of the file.
    void Packet(const uint8_t* p, int64_t pos)
    {
        m_pos = pos;
        const int pid = ((p[1] & 0x1f) << 8) | p[2];
        if (p[1] & 0x80) { // marked damaged on its way
            m_holding->unreadableBytes += kTsPacket;
            m_lostSyncBytes += kTsPacket;
            Unreadable(pos, kTsPacket);
            return;
        }
        const auto es = m_streams.find(pid);
        if (p[3] & 0xc0) {
            // Only a stream's own packets hold what it loses: stray bytes
            // that happen to begin with a sync byte read as a scrambled
            // packet on an id no table lists.
            if (es != m_streams.end()) {
                es->second.scrambledBytes += kTsPacket;
                m_holding->unreadableBytes += kTsPacket;
                Unreadable(pos, kTsPacket);
            }
            return;
        }
        m_readableBytes += kTsPacket;
        if (es != m_streams.end())
            es->second.clearBytes += kTsPacket;
        const int control = (p[3] >> 4) & 3;
        int at = 4;
        if (control & 2)
            at += 1 + p[4];
        if (!(control & 1) || at >= kTsPacket)
            return;
        if (!(p[1] & 0x40)) {
            if (es != m_streams.end())
                Payload(pid, es->second, p + at, kTsPacket - at);
            return;
        }
        if (pid == kPatPid)
            Pat(p + at, kTsPacket - at);
        else if (m_pmtPids.count(pid))
            Pmt(pid, p + at, kTsPacket - at);
        else if (es != m_streams.end())
            Pes(pid, es->second, p + at, kTsPacket - at, (control & 2) && p[4] > 0 && (p[5] & 0x40));
    }

    // The rest of a PES's payload.
    void Payload(int pid, Elementary& es, const uint8_t* data, int size)
    {
        es.pesBytes += static_cast<uint64_t>(size);
        if (!es.headRead) {
            const size_t take = std::min(static_cast<size_t>(size), kLongestPictureHead - es.pictureHead.size());
            es.pictureHead.insert(es.pictureHead.end(), data, data + take);
            ReadPictureStructure(pid, es);
        }
        if (es.kind == Kind::kSound && es.pesData.size() + static_cast<size_t>(size) <= kLongestPes)
            es.pesData.insert(es.pesData.end(), data, data + size);
    }

    // Bytes at `pos` that are not packets.
    void LostSync(uint64_t bytes, int64_t pos)
    {
        m_holding->unreadableBytes += bytes;
        m_lostSyncBytes += bytes;
        Unreadable(pos, static_cast<int64_t>(bytes));
    }

    // `end`: the file's length.
    void Finish(int64_t end)
    {
        m_pos = end;
        for (auto& [pid, es] : m_streams)
            if (es.kind == Kind::kVideo && !es.headRead)
                ReadPictureStructure(pid, es, true);
        // The last sound PES of each stream, whose end no later time gives.
        for (auto& [pid, es] : m_streams) {
            if (es.kind == Kind::kSound && es.lastTime >= 0) {
                const int64_t last = UntimedLength(es);
                m_stretch[pid].soundTicks += last;
                es.soundTicks += last;
            }
        }
        // A stream that marks no random access point counts every picture.
        for (auto& [pid, es] : m_streams) {
            if (es.kind == Kind::kVideo && !es.randomAccess && es.beforeRandomAccess != 0) {
                m_stretch[pid].pictures += es.beforeRandomAccess;
                es.pictures += es.beforeRandomAccess;
            }
        }
        EndStretch();
        // Scrambled payloads held what the stream's clear ones hold per byte;
        // bytes that are not packets at all, what the whole file holds per byte.
        for (const auto& [pid, es] : m_streams) {
            if (es.scrambledBytes == 0 || es.clearBytes == 0)
                continue;
            if (es.kind == Kind::kVideo)
                m_holding->unreadablePictures += es.pictures * es.scrambledBytes / es.clearBytes;
            else if (es.kind == Kind::kSound)
                m_holding->unreadableSoundUs +=
                    TicksToUs(static_cast<int64_t>(static_cast<uint64_t>(es.soundTicks) * es.scrambledBytes / es.clearBytes));
        }
        if (m_lostSyncBytes != 0 && m_readableBytes != 0) {
            m_holding->unreadablePictures += m_holding->pictures * m_lostSyncBytes / m_readableBytes;
            m_holding->unreadableSoundUs += m_holding->soundUs * m_lostSyncBytes / m_readableBytes;
        }
        PlaceUnreadable();
    }

private:
    // A section starting in this payload; null when it is not whole in it
    // (tables over several packets are not followed).
    static const uint8_t* Section(const uint8_t* payload, int size, int* total)
    {
        const int at = 1 + payload[0];
        if (at + 3 > size)
            return nullptr;
        const uint8_t* s = payload + at;
        *total = 3 + (((s[1] & 0x0f) << 8) | s[2]);
        if (*total < 12 || at + *total > size)
            return nullptr;
        return s;
    }

    void Pat(const uint8_t* payload, int size)
    {
        int total = 0;
        const uint8_t* s = Section(payload, size, &total);
        if (!s || s[0] != 0x00)
            return;
        std::map<int, int> programs;
        for (int e = 8; e + 4 <= total - 4; e += 4) {
            const int program = (s[e] << 8) | s[e + 1];
            if (program != 0)
                programs[program] = ((s[e + 2] & 0x1f) << 8) | s[e + 3];
        }
        if (programs == m_programs)
            return;
        EndStretch();
        m_programs = programs;
        m_pmtPids.clear();
        for (const auto& [program, pmt] : programs)
            m_pmtPids[pmt] = program;
    }

    void Pmt(int pid, const uint8_t* payload, int size)
    {
        int total = 0;
        const uint8_t* s = Section(payload, size, &total);
        if (!s || s[0] != 0x02)
            return;
        const int program = (s[3] << 8) | s[4];
        const int infoLength = ((s[10] & 0x0f) << 8) | s[11];
        std::vector<std::pair<int, Kind>> list;
        std::vector<std::pair<int, int>> types;
        for (int i = 12 + infoLength; i + 5 <= total - 4;) {
            const int type = s[i];
            const int es = ((s[i + 1] & 0x1f) << 8) | s[i + 2];
            const int infoLen = ((s[i + 3] & 0x0f) << 8) | s[i + 4];
            if (i + 5 + infoLen > total - 4)
                break;
            Kind kind = IsVideoType(type) ? Kind::kVideo : IsSoundType(type) ? Kind::kSound : Kind::kOther;
            if (kind == Kind::kOther && type == 0x06)
                kind = PrivateKind(s + i + 5, infoLen);
            list.emplace_back(es, kind);
            types.emplace_back(es, type);
            i += 5 + infoLen;
        }
        auto& known = m_tables[pid];
        if (known == list)
            return;
        EndStretch();
        known = list;
        for (size_t k = 0; k < list.size(); ++k) {
            Elementary& e = m_streams[list[k].first];
            e.kind = list[k].second;
            e.type = types[k].second;
            e.program = program;
        }
    }

    void Pes(int pid, Elementary& es, const uint8_t* q, int size, bool randomAccess)
    {
        if (es.kind == Kind::kOther || size < 9 || q[0] != 0 || q[1] != 0 || q[2] != 1)
            return;
        if (es.kind == Kind::kVideo) {
            // A PES without times, on a stream whose PES carry them, holds
            // the rest of the picture before: a multiplexer split it.
            const bool timed = (q[7] & 0x80) != 0;
            if (!timed && es.timed)
                return;
            es.timed = es.timed || timed;
            if (!es.headRead)
                ReadPictureStructure(pid, es, true);
            es.randomAccess = es.randomAccess || randomAccess;
            if (!es.randomAccess) {
                ++es.beforeRandomAccess;
                es.countedIn = 2;
            } else {
                ++es.pictures;
                ++m_stretch[pid].pictures;
                es.countedIn = 1;
            }
            if (es.type == 0x01 || es.type == 0x02 || es.type == 0x1b) {
                const int header = 9 + q[8];
                es.pictureHead.assign(q + std::min(header, size), q + size);
                es.headRead = false;
                ReadPictureStructure(pid, es);
            }
            return;
        }
        const int flags = q[7] & 0xc0;
        if ((flags != 0x80 && flags != 0xc0) || size < 14)
            return;
        const int64_t t = PesTime(q + 9);
        if (es.lastTime >= 0) {
            int64_t step = t - es.lastTime;
            if (step < -kTimeWrap / 2)
                step += kTimeWrap;
            if (step > 0 && step <= kLongestSoundPes) {
                es.lastStep = step;
                es.timedTicks += step;
                es.timedBytes += es.pesBytes;
            } else {
                step = UntimedLength(es);
            }
            m_stretch[pid].soundTicks += step;
            es.soundTicks += step;
        }
        es.lastTime = t;
        es.pesBytes = static_cast<uint64_t>(size);
        es.pesData.clear();
        const int header = 9 + q[8];
        if (header < size)
            es.pesData.assign(q + header, q + size);
    }

    // A picture may be coded as two fields, each in a PES of its own: a
    // decoder gives one picture of the two, so the second is taken back.
    // `ended`: the PES is over, its head is all there is.
    void ReadPictureStructure(int pid, Elementary& es, bool ended = false)
    {
        ZMPictureStructure structure = ZMPictureStructure::kFrame;
        const bool full = ended || es.pictureHead.size() >= kLongestPictureHead;
        if (!ZMReadPictureStructure(es.type, es.pictureHead.data(), es.pictureHead.size(), full, &es.sequence,
                                    &structure) &&
            !full)
            return;
        es.headRead = true;
        es.pictureHead.clear();
        if (structure == ZMPictureStructure::kFrame) {
            es.openField = structure;
            return;
        }
        if (es.openField == ZMPictureStructure::kFrame || es.openField == structure) {
            es.openField = structure;
            return;
        }
        es.openField = ZMPictureStructure::kFrame;
        if (es.countedIn == 1 && es.pictures > 0) {
            --es.pictures;
            StretchCount& stretch = m_stretch[pid];
            if (stretch.pictures > 0)
                --stretch.pictures;
        } else if (es.countedIn == 2 && es.beforeRandomAccess > 0) {
            --es.beforeRandomAccess;
        }
    }

    // The length of the sound PES under way, whose end no later time
    // gives: its bytes at the rate of those timed so far.
    // Its frames' headers tell it where the codec's are read here (AAC in
    // ADTS, MPEG audio); else its bytes at the rate of those timed so far.
    static int64_t UntimedLength(const Elementary& es)
    {
        const int64_t framed = ZMSoundFramesTicks(es.type, es.pesData.data(), es.pesData.size());
        if (framed >= 0)
            return framed;
        if (es.timedBytes == 0 || es.timedTicks <= 0)
            return es.lastStep;
        return static_cast<int64_t>(es.pesBytes * static_cast<uint64_t>(es.timedTicks) / es.timedBytes);
    }

    // The program of the stretch a stream the conversion reads belongs to;
    // 0 when none does.
    int ReadProgram() const
    {
        for (const int pid : m_readIds) {
            const auto es = m_streams.find(pid);
            if (es != m_streams.end() && es->second.program != 0 && m_programs.count(es->second.program))
                return es->second.program;
        }
        return 0;
    }

    // The tables change: what the stretch before held counts, taking of
    // programs side by side the one the conversion reads (see ZMCountTs),
    // and of streams side by side in it the fullest of each kind.
    void EndStretch()
    {
        std::map<int, StretchCount> programs;
        for (const auto& [pid, count] : m_stretch) {
            const Elementary& es = m_streams[pid];
            StretchCount& p = programs[es.program];
            p.pictures = std::max(p.pictures, count.pictures);
            p.soundTicks = std::max(p.soundTicks, count.soundTicks);
        }
        if (const int read = ReadProgram())
            m_readProgram = read;
        const StretchCount* best = nullptr;
        if (m_readProgram != 0 && m_programs.count(m_readProgram))
            best = &programs[m_readProgram];
        else
            for (const auto& [program, count] : programs)
                if (!best || count.pictures > best->pictures ||
                    (count.pictures == best->pictures && count.soundTicks > best->soundTicks))
                    best = &count;
        if (best) {
            m_holding->pictures += best->pictures;
            m_holding->soundUs += TicksToUs(best->soundTicks);
        }
        if (m_pos > m_stretchFrom)
            m_holding->stretches.push_back(ZMHeldStretch{m_stretchFrom, m_pos, best ? best->pictures : 0, false});
        m_stretchFrom = m_pos;
        m_stretch.clear();
    }

    // A run of bytes that cannot be read, joined to the one before where
    // they meet; their pictures are placed once the whole file is counted.
    void Unreadable(int64_t pos, int64_t bytes)
    {
        if (bytes <= 0)
            return;
        if (!m_unreadable.empty() && m_unreadable.back().to == pos)
            m_unreadable.back().to = pos + bytes;
        else
            m_unreadable.push_back(ZMHeldStretch{pos, pos + bytes, 0, true});
    }

    // The pictures bytes that cannot be read held, shared among their runs
    // by their lengths, among the stretches counted in byte order.
    void PlaceUnreadable()
    {
        int64_t bytes = 0;
        for (const ZMHeldStretch& u : m_unreadable)
            bytes += u.to - u.from;
        uint64_t placed = 0;
        int64_t seen = 0;
        for (ZMHeldStretch& u : m_unreadable) {
            seen += u.to - u.from;
            const uint64_t upTo = bytes > 0 ? m_holding->unreadablePictures * static_cast<uint64_t>(seen) /
                                                  static_cast<uint64_t>(bytes)
                                            : 0;
            u.pictures = upTo - placed;
            placed = upTo;
        }
        std::vector<ZMHeldStretch>& all = m_holding->stretches;
        all.insert(all.end(), m_unreadable.begin(), m_unreadable.end());
        std::stable_sort(all.begin(), all.end(),
                         [](const ZMHeldStretch& a, const ZMHeldStretch& b) { return a.from < b.from; });
    }

    ZMInputHolding* m_holding;
    std::vector<int> m_readIds;
    int m_readProgram = 0; // the program last found holding a stream the conversion reads
    std::map<int, int> m_programs;                          // program -> its table's packet id
    std::map<int, int> m_pmtPids;                           // table's packet id -> program
    std::map<int, std::vector<std::pair<int, Kind>>> m_tables; // each table's streams as last read
    std::map<int, Elementary> m_streams;
    std::map<int, StretchCount> m_stretch;
    uint64_t m_readableBytes = 0;
    uint64_t m_lostSyncBytes = 0;
    int64_t m_pos = 0;         // the packet being counted
    int64_t m_stretchFrom = 0; // where the tables last changed
    std::vector<ZMHeldStretch> m_unreadable;
};

bool SyncsAt(const uint8_t* p, size_t size, size_t at, int stride, int count)
{
    for (int k = 0; k < count; ++k) {
        const size_t pos = at + static_cast<size_t>(stride) * static_cast<size_t>(k);
        if (pos >= size || p[pos] != kSync)
            return false;
    }
    return true;
}

// Where packets first follow one another, however many bytes that are not
// packets come before.
bool FindStride(const uint8_t* p, size_t size, int* stride, size_t* first)
{
    for (size_t f = 0; f < size; ++f) {
        if (p[f] != kSync)
            continue;
        for (const int s : kStrides)
            if (SyncsAt(p, size, f, s, kSyncsInARow)) {
                *stride = s;
                *first = f;
                return true;
            }
    }
    return false;
}

} // namespace

bool ZMCountTs(IZMStream* input, const std::atomic<bool>& stop, ZMInputHolding* holding,
               const std::vector<int>& readIds)
{
    *holding = ZMInputHolding{};
    if (!input || input->Seek(0) != 1)
        return false;
    std::vector<uint8_t> buffer(kChunk);
    size_t filled = 0, at = 0;
    int stride = 0;
    bool ended = false;
    bool inSync = true;
    uint64_t skipped = 0; // bytes before the first packet, read in earlier chunks
    uint64_t tags = 0;    // ID3v2 tags the file begins with: no bytes lost
    int64_t base = 0;     // the file's byte at buffer[0]
    TsCount count(holding, readIds);
    for (;;) {
        if (stop.load(std::memory_order_relaxed))
            return stride != 0;
        std::memmove(buffer.data(), buffer.data() + at, filled - at);
        base += static_cast<int64_t>(at);
        filled -= at;
        at = 0;
        const uint32_t got = input->Read(buffer.data() + filled, static_cast<uint32_t>(buffer.size() - filled));
        if (got == 0 || got > buffer.size() - filled)
            ended = true;
        else
            filled += got;
        if (stride == 0) {
            if (!ended && filled < kFindBytes)
                continue;
            if (skipped == 0)
                tags = ZMId3TagsLength(buffer.data(), filled);
            size_t first = 0;
            if (!FindStride(buffer.data(), filled, &stride, &first)) {
                // A file that begins with a piece that cannot be read (an
                // encrypted segment) is looked into further than one that
                // is no TS at all.
                if (ended || skipped + filled > kLongestLead)
                    return false;
                at = filled > kFindBytes ? filled - kFindBytes : 0;
                skipped += at;
                continue;
            }
            count.LostSync(skipped + first > tags ? skipped + first - tags : 0, static_cast<int64_t>(tags));
            at = first;
        }
        const size_t step = static_cast<size_t>(stride);
        const size_t need = step * kResyncs;
        while (at + step <= filled || (ended && at + kTsPacket <= filled)) {
            if (inSync && buffer[at] == kSync) {
                count.Packet(buffer.data() + at, base + static_cast<int64_t>(at));
                at += step;
                continue;
            }
            // Bytes that are not packets, up to where packets follow one
            // another again.
            size_t next = at;
            while (next + need <= filled && !SyncsAt(buffer.data(), filled, next, stride, kResyncs))
                ++next;
            count.LostSync(next - at, base + static_cast<int64_t>(at));
            at = next;
            inSync = next + need <= filled;
            if (!inSync) {
                // Too few bytes left to tell: read on, or at the end they are lost.
                if (ended) {
                    count.LostSync(filled - at, base + static_cast<int64_t>(at));
                    at = filled;
                }
                break;
            }
        }
        if (ended) {
            if (input->ReadFailed())
                return true; // counted is left false
            count.Finish(base + static_cast<int64_t>(filled));
            holding->counted = true;
            return true;
        }
    }
}
