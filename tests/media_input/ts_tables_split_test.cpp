// The walk over a TS's program tables in stretches at once gives what the
// walk on one thread gives, wherever the stretches' edges fall: inside a
// table's packet, inside bytes where the packets' rhythm is lost, and where
// the bytes after an edge look like packets that are not. The PES times it
// reads in the same walk tell a jump wherever it lies, at an edge too. The
// walk an open begins beside its stream information gives the same, and
// only to an open that follows the streams it followed.
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/zmtsopenwalk.h"
#include "demux/zmtspmt.h"
#include "demux/zmtstimes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kPacket = 188;
constexpr int kVideoPid = 0x100;
using Packet = std::array<uint8_t, kPacket>;
using Bytes = std::vector<uint8_t>;

Packet Header(int pid, bool sectionStart)
{
    Packet p;
    p.fill(0xff);
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((sectionStart ? 0x40 : 0) | ((pid >> 8) & 0x1f));
    p[2] = static_cast<uint8_t>(pid & 0xff);
    p[3] = 0x10; // payload only
    return p;
}

// A long section after a zero pointer field: table id, length, id field,
// version and section numbers, then `body` and four check bytes.
Packet Section(int pid, int table, int id, const Bytes& body)
{
    Packet p = Header(pid, true);
    const int length = 5 + static_cast<int>(body.size()) + 4;
    const Bytes head{0x00, static_cast<uint8_t>(table), static_cast<uint8_t>(0xb0 | (length >> 8)),
                     static_cast<uint8_t>(length & 0xff), static_cast<uint8_t>(id >> 8),
                     static_cast<uint8_t>(id & 0xff), 0xc1, 0x00, 0x00};
    size_t at = 4;
    for (uint8_t b : head)
        p[at++] = b;
    for (uint8_t b : body)
        p[at++] = b;
    for (int i = 0; i < 4; ++i)
        p[at++] = 0x5a;
    return p;
}

Packet Pat(int program, int pmtPid)
{
    return Section(0, 0x00, 1,
                   {static_cast<uint8_t>(program >> 8), static_cast<uint8_t>(program & 0xff),
                    static_cast<uint8_t>(0xe0 | (pmtPid >> 8)), static_cast<uint8_t>(pmtPid & 0xff)});
}

Packet Pmt(int pmtPid, int program, const ZMTsLayout& streams)
{
    Bytes body{0xe1, 0x00, 0xf0, 0x00}; // the clock's packet id, no program descriptors
    for (const auto& es : streams) {
        body.insert(body.end(), {static_cast<uint8_t>(es.second), static_cast<uint8_t>(0xe0 | (es.first >> 8)),
                                 static_cast<uint8_t>(es.first & 0xff), 0xf0, 0x00});
    }
    return Section(pmtPid, 0x02, program, body);
}

Packet Payload()
{
    Packet p = Header(kVideoPid, false);
    std::fill(p.begin() + 4, p.end(), 0x00);
    return p;
}

void Add(Bytes* b, const Packet& p, int times = 1)
{
    for (int i = 0; i < times; ++i)
        b->insert(b->end(), p.begin(), p.end());
}

const ZMTsLayout kVideo{{kVideoPid, 0x1b}};
const ZMTsLayout kVideoSound{{kVideoPid, 0x1b}, {0x101, 0x0f}};
const ZMTsLayout kOther{{0x200, 0x02}};

// A piece: its association and map tables, then its packets.
void Piece(Bytes* b, int program, int pmtPid, const ZMTsLayout& streams, int packets)
{
    Add(b, Pat(program, pmtPid));
    Add(b, Pmt(pmtPid, program, streams));
    Add(b, Payload(), packets);
}

// Four pieces, two on another program or with other streams.
Bytes Joined()
{
    Bytes b;
    Piece(&b, 1, 0x1000, kVideo, 4);
    Piece(&b, 1, 0x1000, kVideoSound, 4);
    Piece(&b, 7, 0x1010, kOther, 4);
    Piece(&b, 1, 0x1000, kVideo, 3);
    return b;
}

// A piece cut 88 bytes into a packet before the next begins: the rhythm is
// lost and found again at the next piece's tables.
Bytes CutShort()
{
    Bytes b;
    Piece(&b, 1, 0x1000, kVideo, 4);
    Add(&b, Payload());
    b.resize(b.size() - 100);
    Piece(&b, 7, 0x1010, kOther, 4);
    Add(&b, Pmt(0x1010, 7, kOther));
    Piece(&b, 1, 0x1000, kVideoSound, 3);
    return b;
}

// A PES on `pid` whose payload begins with `es`: the first bytes of a
// stream's header.
Packet Pes(int pid, const Bytes& es)
{
    Packet p = Header(pid, true);
    const Bytes head{0x00, 0x00, 0x01, 0xe0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
    size_t at = 4;
    for (uint8_t b : head)
        p[at++] = b;
    for (uint8_t b : es)
        p[at++] = b;
    return p;
}

// An MPEG-2 sequence header of width x height in square pixels.
Packet Mpeg2Pictures(int pid, int width, int height)
{
    return Pes(pid, {0x00, 0x00, 0x01, 0xb3, static_cast<uint8_t>(width >> 4),
                     static_cast<uint8_t>(((width & 0x0f) << 4) | (height >> 8)), static_cast<uint8_t>(height & 0xff),
                     0x13});
}

// An ADTS frame header: AAC at rate index `rate` (3: 48 kHz, 4: 44.1 kHz)
// with `channels`.
Packet AdtsSound(int pid, int rate, int channels)
{
    return Pes(pid, {0xff, 0xf1, static_cast<uint8_t>(0x40 | (rate << 2) | (channels >> 2)),
                     static_cast<uint8_t>((channels & 3) << 6), 0x00, 0x1f, 0xfc});
}

const ZMTsLayout kMpeg2Sound{{kVideoPid, 0x02}, {0x101, 0x0f}};

// Pieces under the same tables whose streams change their parameters: a
// piece joined after the first with its own tables and sound of another
// rate and channels, then pictures of another size without a table between.
// Every packet that begins a PES carries its stream's header, and tables
// come again inside each piece as a muxer repeats them.
Bytes ParametersChange()
{
    Bytes b;
    Add(&b, Pat(1, 0x1000));
    Add(&b, Pmt(0x1000, 1, kMpeg2Sound));
    for (int i = 0; i < 3; ++i) {
        Add(&b, Mpeg2Pictures(kVideoPid, 128, 72));
        Add(&b, AdtsSound(0x101, 3, 2));
        Add(&b, Payload(), 2);
        Add(&b, Pat(1, 0x1000));
    }
    Add(&b, Pat(1, 0x1000));
    Add(&b, Pmt(0x1000, 1, kMpeg2Sound));
    for (int i = 0; i < 6; ++i) {
        Add(&b, AdtsSound(0x101, 4, 1));
        Add(&b, Mpeg2Pictures(kVideoPid, i < 3 ? 128 : 96, i < 3 ? 72 : 96));
        Add(&b, Payload(), 2);
        if (i == 1)
            Add(&b, Pmt(0x1000, 1, kMpeg2Sound));
    }
    return b;
}

// A sync byte 100 bytes into the packet before the association table that
// starts the second piece, and another 188 bytes on (in that table's
// stuffing): a walk that begins between the packet's start and the first
// of them takes them for a packet that covers the table's start.
Bytes LooksLikePackets()
{
    Bytes b;
    Piece(&b, 1, 0x1000, kVideo, 4);
    const size_t before = b.size() - kPacket;
    Piece(&b, 7, 0x1010, kOther, 4);
    Piece(&b, 1, 0x1000, kVideoSound, 3);
    b[before + 100] = 0x47;
    b[before + kPacket + 100] = 0x47;
    return b;
}

// 192-byte packets (a time code before each, as in M2TS): the walk follows
// them as libavformat's reader does, and finds the same changes.
Bytes TimeCoded()
{
    const Bytes plain = Joined();
    Bytes b;
    for (size_t at = 0; at + kPacket <= plain.size(); at += kPacket) {
        b.insert(b.end(), {0x00, 0x00, 0x00, 0x00});
        b.insert(b.end(), plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(at + kPacket));
    }
    return b;
}

struct SplitCase {
    const char* name;
    Bytes (*make)();
    size_t changes; // what the one-thread walk finds
};

const SplitCase kCases[] = {
    {"pieces joined", &Joined, 4},
    {"a piece cut short", &CutShort, 3},
    {"bytes after an edge that look like packets", &LooksLikePackets, 3},
    {"192-byte packets", &TimeCoded, 4},
    {"streams whose parameters change under the same tables", &ParametersChange, 3},
};

std::string Describe(const std::vector<ZMTsLayoutAt>& changes)
{
    std::string s;
    for (const ZMTsLayoutAt& c : changes) {
        s += "@" + std::to_string(c.pos) + " program " + std::to_string(c.program) + ":";
        for (size_t i = 0; i < c.streams.size(); ++i) {
            s += " " + std::to_string(c.streams[i].first) + "/" + std::to_string(c.streams[i].second);
            if (i < c.params.size() && c.params[i].Known()) {
                const ZMEsParams& p = c.params[i];
                s += "(" + std::to_string(p.codec) + " " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                     " " + std::to_string(p.sampleRate) + "/" + std::to_string(p.channels) + ")";
            }
        }
        s += "; ";
    }
    return s;
}


// The bytes as a file of the engine's, written at `path`; null when that failed.
CZMRef<IZMStream> WrittenFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return {};
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !whole)
        return {};
    return CZMRef<IZMStream>(CZMBase::NewFile(path.c_str(), 0));
}

} // namespace

TEST(TsTablesSplit, EveryEdgeGivesTheOneThreadWalksTables)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const SplitCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        const QString name = QString::fromUtf8(c.name).replace(' ', '_') + ".ts";
        CZMRef<IZMStream> file = WrittenFile(dir.filePath(name).toStdString(), bytes);
        ASSERT_TRUE(file);
        const int64_t length = static_cast<int64_t>(bytes.size());
        const std::string one = Describe(ZMTsLayoutChangesSplit(file.get(), length, {}));
        ASSERT_EQ(ZMTsLayoutChangesSplit(file.get(), length, {}).size(), c.changes) << one;
        // One edge every 11 bytes (each packet cut at many places), then
        // three at once a few bytes off the packets' starts.
        for (int64_t edge = 1; edge < length; edge += 11) {
            ASSERT_EQ(Describe(ZMTsLayoutChangesSplit(file.get(), length, {edge})), one) << "edge at " << edge;
        }
        for (int64_t edge = 1; edge + 2 * kPacket < length; edge += 53) {
            const std::vector<int64_t> edges{edge, edge + kPacket + 7, edge + 2 * kPacket - 5};
            ASSERT_EQ(Describe(ZMTsLayoutChangesSplit(file.get(), length, edges)), one) << "edges from " << edge;
        }
        EXPECT_EQ(file->GetPos(), 0u);
    }
}

// Under the same tables, a piece begins where a stream's parameters change:
// at the association table that begins a piece joined after, else at the
// PES that brings them; each piece has the parameters its streams' first
// headers in it give.
TEST(TsTablesSplit, PiecesBeginWhereTheStreamsParametersChange)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Bytes bytes = ParametersChange();
    CZMRef<IZMStream> file = WrittenFile(dir.filePath("parameters.ts").toStdString(), bytes);
    ASSERT_TRUE(file);
    const std::vector<ZMTsLayoutAt> changes = ZMTsLayoutChangesSplit(file.get(), int64_t(bytes.size()), {});
    ASSERT_EQ(changes.size(), 3u) << Describe(changes);
    // The first piece: 2 tables, 3 x (pictures, sound, 2 payloads, PAT).
    const int64_t joined = kPacket * (2 + 3 * 5);
    const int64_t resized = joined + kPacket * (2 + 3 * 4 + 1 + 1);
    const struct {
        int64_t pos;
        int width, height, rate, channels;
    } kExpected[] = {{0, 128, 72, 48000, 2}, {joined, 128, 72, 44100, 1}, {resized, 96, 96, 44100, 1}};
    for (size_t k = 0; k < changes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(changes[k].pos, kExpected[k].pos);
        ASSERT_EQ(changes[k].params.size(), 2u);
        EXPECT_EQ(changes[k].params[0].width, kExpected[k].width);
        EXPECT_EQ(changes[k].params[0].height, kExpected[k].height);
        EXPECT_EQ(changes[k].params[0].aspectNum, 1);
        EXPECT_EQ(changes[k].params[1].sampleRate, kExpected[k].rate);
        EXPECT_EQ(changes[k].params[1].channels, kExpected[k].channels);
    }
}

namespace {

constexpr int kSoundPid = 0x101;
constexpr int64_t kTicks = 90000; // a second of PES time
constexpr int64_t kWrap = int64_t(1) << 33;

// The start of a PES at `ticks` (its presentation time alone) on `pid`.
Packet PesAt(int pid, int64_t ticks)
{
    Packet p = Header(pid, true);
    const int64_t t = ticks % kWrap;
    const Bytes head{0x00, 0x00, 0x01, 0xe0, 0x00, 0x00, 0x80, 0x80, 0x05,
                     static_cast<uint8_t>(0x21 | ((t >> 29) & 0x0e)), static_cast<uint8_t>((t >> 22) & 0xff),
                     static_cast<uint8_t>(((t >> 14) & 0xfe) | 1), static_cast<uint8_t>((t >> 7) & 0xff),
                     static_cast<uint8_t>(((t << 1) & 0xfe) | 1)};
    std::copy(head.begin(), head.end(), p.begin() + 4);
    return p;
}

struct TimesCase {
    const char* name;
    std::vector<int64_t> pictures; // PES times, ticks
    std::vector<int64_t> sound;    // beside them, one after each picture while there are any
    bool jumps;
};

std::vector<int64_t> Steady(int64_t from, int count, int64_t step = kTicks / 2)
{
    std::vector<int64_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(from + i * step);
    return v;
}

std::vector<int64_t> Then(std::vector<int64_t> a, const std::vector<int64_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes TimedFile(const TimesCase& c)
{
    Bytes b;
    Add(&b, Pat(1, 0x1000));
    Add(&b, Pmt(0x1000, 1, kVideoSound));
    for (size_t i = 0; i < c.pictures.size() || i < c.sound.size(); ++i) {
        if (i < c.pictures.size()) {
            Add(&b, PesAt(kVideoPid, c.pictures[i]));
            Add(&b, Payload());
        }
        if (i < c.sound.size())
            Add(&b, PesAt(kSoundPid, c.sound[i]));
    }
    return b;
}

} // namespace

TEST(TsTablesSplit, TimesJumpWhereverTheEdgesFall)
{
    const int64_t nearWrap = kWrap - 5 * kTicks;
    const TimesCase cases[] = {
        {"steady", Steady(kTicks, 40), Steady(kTicks, 40), false},
        {"a pause of 11 s in the pictures", Then(Steady(kTicks, 20), Steady(22 * kTicks, 20)), {}, true},
        {"a pause of 11 s in the sound beside steady pictures", Steady(kTicks, 40),
         Then(Steady(kTicks, 10), Steady(17 * kTicks, 10)), true},
        {"a pause of 5 s, which the line keeps", Then(Steady(kTicks, 20), Steady(16 * kTicks, 20)), {}, false},
        {"times starting again from 0", Then(Steady(100 * kTicks, 20), Steady(0, 20)), {}, true},
        {"a step back of half a second", Then(Steady(10 * kTicks, 20), Steady(19 * kTicks, 20)), {}, true},
        {"a step back within the source's jitter", Then(Steady(kTicks, 20), Steady(kTicks * 21 / 2 - kTicks / 20, 20)),
         {}, false},
        {"running on across the 33-bit wrap", Steady(nearWrap, 40), Steady(nearWrap, 40), false},
        {"a pause of 11 s across the wrap", Then(Steady(nearWrap, 8), Steady(nearWrap + 15 * kTicks, 8)), {}, true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TimesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = TimedFile(c);
        CZMRef<IZMStream> file = WrittenFile(dir.filePath("times.ts").toStdString(), bytes);
        ASSERT_TRUE(file);
        const int64_t length = static_cast<int64_t>(bytes.size());
        // One walk, then an edge on every packet and a few bytes past it.
        std::vector<std::vector<int64_t>> edgeSets{{}};
        for (int64_t edge = kPacket; edge < length; edge += kPacket) {
            edgeSets.push_back({edge});
            edgeSets.push_back({edge + 5});
        }
        edgeSets.push_back({length / 4, length / 2, length * 3 / 4});
        for (const std::vector<int64_t>& edges : edgeSets) {
            CZMTsTimes times(kVideoPid, c.sound.empty() ? -1 : kSoundPid);
            ZMTsLayoutChangesSplit(file.get(), length, edges, &times);
            ASSERT_TRUE(times.AnyTime());
            ASSERT_EQ(times.Jumped(), c.jumps) << "edge at " << (edges.empty() ? -1 : edges.front());
        }
        // Followed streams elsewhere: no time, no jump.
        CZMTsTimes none(0x300, -1);
        ZMTsLayoutChangesSplit(file.get(), length, {}, &none);
        EXPECT_FALSE(none.AnyTime());
        EXPECT_FALSE(none.Jumped());
    }
}

// The walk begun beside an open, on a reader of its own, hands over what
// the open's own walk finds, and nothing to an open that chose other
// streams: their times may jump where the walked ones do not.
TEST(TsTablesSplit, OpenWalkBesideGivesTheOwnWalkToTheSameStreamsOnly)
{
    const TimesCase steady{"steady", Steady(kTicks, 40), Steady(kTicks, 40), false};
    const TimesCase soundPause{"a pause of 11 s in the sound beside steady pictures", Steady(kTicks, 40),
                               Then(Steady(kTicks, 10), Steady(17 * kTicks, 10)), true};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const Bytes& bytes : {Joined(), TimedFile(steady), TimedFile(soundPause)}) {
        SCOPED_TRACE(n);
        CZMRef<IZMStream> file = WrittenFile(dir.filePath(QString("open%1.ts").arg(n++)).toStdString(), bytes);
        ASSERT_TRUE(file);
        const int64_t length = static_cast<int64_t>(bytes.size());
        const CZMTsTimes followed(kVideoPid, kSoundPid, true);
        CZMTsTimes ownTimes = followed;
        const std::string own = Describe(ZMTsLayoutChanges(file.get(), length, &ownTimes));

        CZMTsOpenWalk beside;
        beside.Begin(file.get(), length, followed);
        std::vector<ZMTsLayoutAt> tables;
        CZMTsTimes times;
        ASSERT_TRUE(beside.Take(followed, &tables, &times));
        EXPECT_EQ(Describe(tables), own);
        EXPECT_EQ(times.AnyTime(), ownTimes.AnyTime());
        EXPECT_EQ(times.Jumped(), ownTimes.Jumped());
        EXPECT_EQ(file->GetPos(), 0u);

        // Pictures alone, or the sound alone, are other streams followed.
        for (const CZMTsTimes& other : {CZMTsTimes(kVideoPid, -1, true), CZMTsTimes(kSoundPid, -1, false)}) {
            CZMTsOpenWalk walked;
            walked.Begin(file.get(), length, followed);
            EXPECT_FALSE(walked.Take(other, &tables, &times));
        }
    }
}
