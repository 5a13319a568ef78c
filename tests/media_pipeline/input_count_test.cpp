// The converter's answer "whole" is checked against a count of what the
// input holds, taken apart from the reading: a TS joined from pieces that
// the reading passes over in part (an ad on another program, a codec that
// changes with times running on, sound only in a middle piece, a piece
// that cannot be read) is converted with Stop 0 and a count of what was
// lost, pictures and sound apart; a whole input still answers 1 and 0.
#include "api/vantrel.h"
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "count/zmcountshortfall.h"
#include "count/zmtscount.h"
#include "ffprobe_json.h"
#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <utility>
#include <vector>

using namespace pipetest;

namespace {

constexpr double kPieceSeconds = 2;
constexpr int kRate = 25;
constexpr uint32_t kPiecePictures = 50;
constexpr uint64_t kPieceSoundUs = 2000000;

// One piece of 64x48 barcoded pictures at 25 a second and a beep every half
// second, its pictures showing content from `from` s on.
struct Piece {
    double from = 0;
    QString video = "libx264";
    QString sound = "aac"; // empty: none
    double offset = 0;     // its times start here (times running on from piece to piece)
    QStringList ids;       // the program and its packet ids, when not ffmpeg's own
    bool encrypted = false; // AES-128 over the whole piece, as an HLS segment with a key
};

QStringList PieceArgs(const Piece& p)
{
    QStringList args{"-f", "lavfi", "-i",
                     QString("color=black:size=64x48:rate=%1:duration=%2").arg(kRate).arg(kPieceSeconds)};
    if (!p.sound.isEmpty())
        args << "-f" << "lavfi" << "-i"
             << QString("aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,0.5)\\,0.05):s=48000:d=%1").arg(kPieceSeconds);
    args << "-vf"
         << QString("setpts=PTS+%1/TB,%2,setpts=PTS-STARTPTS").arg(p.from).arg(pictureclock::Filter());
    if (p.video == "libx265")
        args << "-c:v" << "libx265" << "-x265-params" << "log-level=none:keyint=25:bframes=0";
    else
        args << "-c:v" << "libx264" << "-g" << "25" << "-bf" << "0";
    args << "-pix_fmt" << "yuv420p";
    if (p.sound.isEmpty())
        args << "-an";
    else
        args << "-c:a" << p.sound;
    args << "-output_ts_offset" << QString::number(p.offset) << p.ids << "-f" << "mpegts";
    return args;
}

QString MakePiece(const Piece& p)
{
    const QStringList args = PieceArgs(p);
    QString name = QString("count_%1_%2_%3_%4%5%6.ts")
                       .arg(p.from)
                       .arg(p.video)
                       .arg(p.sound.isEmpty() ? "none" : p.sound)
                       .arg(p.offset)
                       .arg(p.ids.isEmpty() ? QString() : "_" + p.ids.join("_"))
                       .arg(p.encrypted ? "_enc" : "");
    name.replace(':', '-');
    return p.encrypted ? MakeEncryptedMedia(name, args) : MakeMedia(name, args);
}

// The pieces one after the other, byte for byte.
QString Join(const QString& name, const std::vector<Piece>& pieces)
{
    QStringList paths;
    for (const Piece& p : pieces)
        paths << MakePiece(p);
    return joinedtest::Joined(name, paths);
}

Piece At(int n, const QString& video = "libx264", const QString& sound = "aac")
{
    Piece p;
    p.from = n * kPieceSeconds;
    p.offset = n * kPieceSeconds;
    p.video = video;
    p.sound = sound;
    return p;
}

Piece Encrypted(int n)
{
    Piece p = At(n);
    p.encrypted = true;
    return p;
}

// A piece from another run: its own program and packet ids, its times from 0.
Piece Advert(int n)
{
    Piece p = At(n);
    p.offset = 0;
    p.ids = QStringList{"-mpegts_service_id", "7", "-mpegts_pmt_start_pid", "0x1500", "-mpegts_start_pid", "0x200"};
    return p;
}

// The TS with its sound packets from `from` to `to` (byte shares) marked
// scrambled and their payload garbled, as a broadcast's encrypted sound.
QString ScrambledSound(const QString& name, const QString& clear, double from, double to)
{
    QFile in(clear);
    if (clear.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    constexpr int kPacket = 188;
    constexpr int kSoundPid = 0x101;
    const int first = static_cast<int>(bytes.size() * from) / kPacket * kPacket;
    const int last = static_cast<int>(bytes.size() * to) / kPacket * kPacket;
    for (int at = first; at + kPacket <= last; at += kPacket) {
        uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data() + at);
        if (p[0] != 0x47 || (((p[1] & 0x1f) << 8) | p[2]) != kSoundPid)
            continue;
        p[3] = static_cast<uint8_t>((p[3] & 0x3f) | 0x80);
        for (int i = 4; i < kPacket; ++i)
            p[i] = static_cast<uint8_t>(p[i] ^ 0x5a);
    }
    const QString path = ScratchPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// `bytes` with those in [from, to) overwritten by noise (the same for the
// same `seed`), written to the scratch file `name`.
QString WithNoise(const QString& name, QByteArray bytes, int from, int to, uint32_t seed)
{
    uint32_t noise = seed;
    for (int at = from; at < to && at < bytes.size(); ++at) {
        noise = noise * 1103515245u + 12345u;
        bytes[at] = static_cast<char>(noise >> 24);
    }
    const QString path = ScratchPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// The FLV of `ts` (its streams copied), with its bytes from `from` (a share
// of its length) up to the first key picture's tag at or after `to`
// overwritten by noise, as a damaged stretch of a file: libavformat's reader
// finds its way past it to the next tag, and the pictures after it decode.
QString DamagedFlv(const QString& name, const QString& ts, double from, double to)
{
    if (ts.isEmpty())
        return {};
    const QString flv = MakeMedia(name + "_whole.flv", {"-i", ts, "-c", "copy", "-f", "flv"});
    QFile in(flv);
    if (flv.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    const auto byteAt = [&](int at) { return static_cast<uint8_t>(bytes[at]); };
    int end = -1;
    for (int at = 9 + 4; at + 12 < bytes.size();) {
        const int size = (byteAt(at + 1) << 16) | (byteAt(at + 2) << 8) | byteAt(at + 3);
        if (at >= bytes.size() * to && (byteAt(at) & 0x1f) == 9 && (byteAt(at + 11) >> 4) == 1) {
            end = at;
            break;
        }
        at += 11 + size + 4;
    }
    if (end < 0)
        return {};
    return WithNoise(name, bytes, static_cast<int>(bytes.size() * from), end, 12345);
}

// `ts` made into another container by `args` (ffmpeg's output options),
// with its bytes from `from` to `to` (shares of its length) overwritten by
// noise, as a damaged stretch of a file: libavformat's reader finds its way
// past it to the next unit. Every picture a key picture, so those after it
// decode whole.
QString DamagedCopy(const QString& name, const QString& ts, const QStringList& args, double from, double to)
{
    if (ts.isEmpty())
        return {};
    const QString copy = MakeMedia(name + "_whole", QStringList{"-i", ts} + args);
    QFile in(copy);
    if (copy.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = in.readAll();
    return WithNoise(name, bytes, static_cast<int>(bytes.size() * from), static_cast<int>(bytes.size() * to), 54321);
}

// Two programs side by side: the first (the one a conversion reads) holds
// one barcoded piece, the second twice as many pictures at 50 a second.
QString TwoPrograms()
{
    const QString beep = QString("aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,0.5)\\,0.05):s=48000:d=%1").arg(kPieceSeconds);
    const QStringList args{
        "-f", "lavfi", "-i", QString("color=black:size=64x48:rate=%1:duration=%2").arg(kRate).arg(kPieceSeconds),
        "-f", "lavfi", "-i", beep,
        "-f", "lavfi", "-i", QString("color=gray:size=64x48:rate=%1:duration=%2").arg(2 * kRate).arg(kPieceSeconds),
        "-f", "lavfi", "-i", beep,
        "-filter_complex", QString("[0:v]%1[clock]").arg(pictureclock::Filter()),
        "-map", "[clock]", "-map", "1:a", "-map", "2:v", "-map", "3:a",
        "-c:v", "libx264", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
        "-program", "program_num=1:st=0:st=1", "-program", "program_num=2:st=2:st=3", "-f", "mpegts"};
    return MakeMedia("count_two_programs.ts", args);
}

// The TS with each picture's PES split in two, as some multiplexers write a
// picture: the first half of its bytes in a PES with its times, the rest in
// a PES without any. The first packet's adaptation field (its clock) stays.
QString SplitPictures(const QString& name, const QString& whole)
{
    QFile in(whole);
    if (whole.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = in.readAll();
    constexpr int kPacket = 188;
    constexpr int kVideoPid = 0x100;
    auto pidOf = [](const QByteArray& p) { return ((p[1] & 0x1f) << 8) | (p[2] & 0xff); };
    auto payloadAt = [](const QByteArray& p) { return (p[3] & 0x20) ? 5 + (p[4] & 0xff) : 4; };
    std::vector<QByteArray> packets;
    for (int at = 0; at + kPacket <= bytes.size(); at += kPacket)
        packets.push_back(bytes.mid(at, kPacket));
    int continuity = 0;
    // One PES in packets, stuffing the last; `field`: the first's adaptation field.
    auto packetize = [&](QByteArray pes, QByteArray field, QByteArray* out) {
        bool first = true;
        while (!pes.isEmpty()) {
            QByteArray af = first ? field : QByteArray();
            const int room = 184 - af.size();
            if (pes.size() < room) {
                int stuffing = room - pes.size();
                if (af.isEmpty()) {
                    af = stuffing == 1 ? QByteArray(1, 0) : QByteArray(1, char(stuffing - 1)) + QByteArray(1, 0);
                    stuffing -= af.size();
                }
                af += QByteArray(stuffing, char(0xff));
                af[0] = char(af.size() - 1);
            }
            const int take = std::min<int>(pes.size(), 184 - af.size());
            QByteArray packet(4, 0);
            packet[0] = 0x47;
            packet[1] = char((first ? 0x40 : 0) | (kVideoPid >> 8));
            packet[2] = char(kVideoPid & 0xff);
            packet[3] = char((af.isEmpty() ? 0x10 : 0x30) | (continuity++ & 0x0f));
            *out += packet + af + pes.left(take);
            pes.remove(0, take);
            first = false;
        }
    };
    QByteArray out;
    std::vector<bool> done(packets.size(), false);
    for (size_t i = 0; i < packets.size(); ++i) {
        const QByteArray& p = packets[i];
        if (done[i])
            continue;
        if (p[0] != 0x47 || pidOf(p) != kVideoPid || !(p[1] & 0x40)) {
            out += p;
            continue;
        }
        QByteArray pes = p.mid(payloadAt(p));
        for (size_t k = i + 1; k < packets.size(); ++k) {
            const QByteArray& q = packets[k];
            if (pidOf(q) != kVideoPid)
                continue;
            if (q[1] & 0x40)
                break;
            pes += q.mid(payloadAt(q));
            done[k] = true;
        }
        const QByteArray field = (p[3] & 0x20) ? p.mid(4, 1 + (p[4] & 0xff)) : QByteArray();
        const int header = 9 + (pes[8] & 0xff);
        const int half = header + (pes.size() - header) / 2;
        const char bare[9] = {0x00, 0x00, 0x01, char(0xe0), 0x00, 0x00, char(0x80), 0x00, 0x00};
        packetize(pes.left(half), field, &out);
        packetize(QByteArray(bare, 9) + pes.mid(half), QByteArray(), &out);
    }
    const QString path = ScratchPath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return {};
    return path;
}

// Beeps (bursts after a quiet stretch) in a file's sound, decoded by ffmpeg.
int Beeps(const QString& path)
{
    QByteArray pcm;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:a:0?",
                                       "-ac", "1", "-ar", "8000", "-f", "s16le", "-"},
                            &pcm);
    constexpr int kWindow = 80; // 10 ms
    constexpr int kQuietWindows = 5;
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    const int count = pcm.size() / 2;
    int beeps = 0, quiet = kQuietWindows;
    for (int at = 0; at + kWindow <= count; at += kWindow) {
        double energy = 0;
        for (int i = 0; i < kWindow; ++i)
            energy += double(samples[at + i]) * samples[at + i];
        const bool loud = energy / kWindow > 2000.0 * 2000.0;
        if (loud && quiet >= kQuietWindows)
            ++beeps;
        quiet = loud ? 0 : quiet + 1;
    }
    return beeps;
}

// Distinct content times among the pictures of a file: a picture held over
// a stretch it could not show counts once.
int DistinctPictures(const QString& path)
{
    std::set<int> seen;
    for (const int clock : pictureclock::ReadFile(path, 64, 48))
        if (clock >= 0)
            seen.insert(clock);
    return static_cast<int>(seen.size());
}

// Every time told for a lost picture lies where the output lacks pictures:
// within a run of content times (of `pieces` pieces) no picture of the
// output shows, give or take a picture and the rounding of a hole's place.
void ExpectLostTimesInTheGaps(const QString& out, int pieces, const std::vector<uint64_t>& times)
{
    std::set<int> seen;
    for (const int clock : pictureclock::ReadFile(out, 64, 48))
        if (clock >= 0)
            seen.insert(clock);
    constexpr int kStep = 4; // hundredths: 25 a second
    std::vector<std::pair<double, double>> gaps;
    for (int clock = 0; clock < pieces * static_cast<int>(kPiecePictures) * kStep; clock += kStep) {
        if (seen.count(clock))
            continue;
        if (!gaps.empty() && std::fabs(gaps.back().second - (clock - kStep) / 100.0) < 1e-6)
            gaps.back().second = clock / 100.0;
        else
            gaps.emplace_back(clock / 100.0, clock / 100.0);
    }
    ASSERT_FALSE(gaps.empty());
    ASSERT_FALSE(times.empty());
    constexpr double kSlack = 0.12;
    for (const uint64_t t : times) {
        ASSERT_NE(t, UINT64_MAX) << "a lost picture is told without its time";
        const double at = t / 1e6;
        const bool inGap = std::any_of(gaps.begin(), gaps.end(), [&](const std::pair<double, double>& g) {
            return at >= g.first - kSlack && at <= g.second + kSlack;
        });
        EXPECT_TRUE(inGap) << "a lost picture told at " << at << " s, where the output shows pictures";
    }
}

struct Case {
    const char* name;
    std::function<QString()> source;
    int pieces;      // each 50 pictures
    int soundPieces; // each 4 beeps
    // Cut out of a longer file inside a group of pictures: those before its
    // first key picture cannot be shown by any decoder and are no loss.
    bool cutInsideAGroup = false;
};

// The bytes of `whole` from `share` of its length on (whole packets).
QString CutFrom(const QString& name, const QString& whole, double share)
{
    QFile in(whole);
    if (whole.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = in.readAll();
    const int from = static_cast<int>(bytes.size() * share) / 188 * 188;
    const QString path = ScratchPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes.mid(from)) != bytes.size() - from)
        return {};
    return path;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kBeepsAPiece = 4;

const Case kCases[] = {
    {"Plain", [] { return MakePiece(At(0)); }, 1, 1},
    {"PiecesRunningOn", [] { return Join("count_running_on.ts", {At(0), At(1), At(2)}); }, 3, 3},
    {"AdvertOnAnotherProgram", [] { return Join("count_advert.ts", {At(0), Advert(1), At(2)}); }, 3, 3},
    {"CodecChangeTimesRunningOn", [] { return Join("count_codecs.ts", {At(0), At(1, "libx265"), At(2)}); }, 3, 3},
    {"SoundOnlyInTheMiddle",
     [] { return Join("count_middle_sound.ts", {At(0, "libx264", ""), At(1), At(2, "libx264", "")}); }, 3, 1},
    {"SoundCodecsAfterASilentPiece",
     [] {
         return Join("count_sound_codecs.ts",
                     {At(0, "libx264", ""), At(1), At(2, "libx264", "mp2"), At(3, "libx264", "ac3")});
     },
     4, 3},
    {"EncryptedMiddlePiece", [] { return Join("count_encrypted_middle.ts", {At(0), Encrypted(1), At(2)}); }, 3, 3},
    {"EncryptedFirstPiece", [] { return Join("count_encrypted_first.ts", {Encrypted(0), At(1), At(2)}); }, 3, 3},
    {"ScrambledSound",
     [] {
         return ScrambledSound("count_scrambled_sound.ts", Join("count_for_scrambling.ts", {At(0), At(1), At(2)}),
                               0.35, 0.65);
     },
     3, 3},
    {"ThePictureSparserOfTwoPrograms", [] { return TwoPrograms(); }, 1, 1},
    {"PicturesSplitOverTwoPes",
     [] { return SplitPictures("count_split_pes.ts", Join("count_for_splitting.ts", {At(0), At(1), At(2)})); }, 3, 3},
    {"DamagedFlv",
     [] { return DamagedFlv("count_damaged.flv", Join("count_for_damage.ts", {At(0), At(1), At(2)}), 0.45, 0.55); },
     3, 3},
    {"DamagedProgramStream",
     [] {
         return DamagedCopy("count_damaged.mpg", Join("count_for_damage.ts", {At(0), At(1), At(2)}),
                            {"-c:v", "mpeg2video", "-g", "1", "-q:v", "4", "-c:a", "mp2", "-f", "vob"}, 0.45, 0.55);
     },
     3, 3},
    {"DamagedOgg",
     [] {
         return DamagedCopy("count_damaged.ogv", Join("count_for_damage.ts", {At(0), At(1), At(2)}),
                            {"-c:v", "libtheora", "-g", "1", "-q:v", "6", "-c:a", "libvorbis", "-f", "ogg"}, 0.45,
                            0.55);
     },
     3, 3},
    // Pictures alone: the index an AVI ends with lists them all.
    {"DamagedAvi",
     [] {
         return DamagedCopy("count_damaged.avi", Join("count_for_damage.ts", {At(0), At(1), At(2)}),
                            {"-c:v", "mpeg4", "-g", "1", "-q:v", "4", "-an", "-f", "avi"}, 0.45, 0.55);
     },
     3, 0},
    {"CutInsideAGroup",
     [] { return CutFrom("count_cut.ts", Join("count_for_cutting.ts", {At(0), At(1), At(2)}), 0.25); }, 0, 0,
     true},
};

class InputCount : public ::testing::TestWithParam<Case> {};

// What the output lacks, read from its own pictures and sound, is what Stop
// and the lost counts tell: whole output, Stop 1 and nothing lost; pictures
// missing, about as many told lost; sound missing, about as much told, and
// never as pictures.
TEST_P(InputCount, StopAndLostCountsSayWhatTheOutputLacks)
{
    const Case& c = GetParam();
    const QString source = c.source();
    ASSERT_FALSE(source.isEmpty());
    const QString out = ScratchPath(QString("count_%1.mp4").arg(c.name));
    const ConversionResult r = Convert(source, out, Conversion{});
    ASSERT_EQ(r.opened, 1u);
    ASSERT_EQ(r.completed, 1u);
    if (c.cutInsideAGroup) {
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(r.lostPictures, 0u);
        EXPECT_EQ(r.lostSound, 0u);
        return;
    }
    const int missingPictures = std::max(0, c.pieces * static_cast<int>(kPiecePictures) - DistinctPictures(out));
    const int missingBeeps = std::max(0, c.soundPieces * kBeepsAPiece - Beeps(out));
    const uint64_t missingSoundUs = uint64_t(missingBeeps) * kPieceSoundUs / kBeepsAPiece;
    RecordProperty("missing_pictures", missingPictures);
    RecordProperty("missing_beeps", missingBeeps);
    RecordProperty("lost_pictures", static_cast<int>(r.lostPictures));
    RecordProperty("lost_sound_ms", static_cast<int>(r.lostSound / 1000));
    if (missingPictures <= 1 && missingBeeps == 0) {
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(r.lostPictures, 0u);
        EXPECT_EQ(r.lostSound, 0u);
        return;
    }
    EXPECT_EQ(r.stopped, 0u);
    EXPECT_EQ(r.stoppedAgain, 0u);
    // Within a few pictures (those around a join) and half a second of sound.
    if (missingPictures > 1) {
        EXPECT_GE(r.lostPictures + 5, static_cast<uint32_t>(missingPictures));
        EXPECT_LE(r.lostPictures, static_cast<uint32_t>(missingPictures) + 5);
        // Each with its time, where the output lacks them.
        ExpectLostTimesInTheGaps(out, c.pieces, r.lostTimes);
    } else {
        EXPECT_EQ(r.lostPictures, 0u) << "sound lost is not told as pictures";
    }
    if (missingBeeps > 0) {
        EXPECT_GE(r.lostSound + kPieceSoundUs / 4, missingSoundUs);
        EXPECT_LE(r.lostSound, missingSoundUs + kPieceSoundUs / 4);
    } else {
        EXPECT_EQ(r.lostSound, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, InputCount, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// MPEG-2: each picture's coding extension says top field, then bottom field.
bool Mpeg2Fields(const QString&, QByteArray* bytes)
{
    int extensions = 0;
    for (int at = 0; at + 7 <= bytes->size(); ++at) {
        auto* p = reinterpret_cast<uint8_t*>(bytes->data() + at);
        if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xb5 && (p[4] >> 4) == 8) {
            if ((p[6] & 3) != 3)
                return false; // not a frame picture
            p[6] = static_cast<uint8_t>((p[6] & ~3) | (extensions % 2 == 0 ? 1 : 2));
            ++extensions;
        }
    }
    return extensions == 2 * kRate;
}

// H.264 (frames of an interlaced stream): each picture's first slice header
// says field, top then bottom, at the bit ffmpeg's header trace reads its
// field flag from (the bit after it, overwritten, is the parity).
bool H264Fields(const QString& source, QByteArray* bytes)
{
    QByteArray trace;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-v", "trace", "-i", source, "-c", "copy", "-bsf:v",
                                       "trace_headers", "-f", "null", "-"},
                            nullptr, &trace);
    std::vector<int> flagBits;
    for (const QByteArray& line : trace.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        const int at = words.indexOf("field_pic_flag");
        if (at > 0)
            flagBits.push_back(words[at - 1].toInt());
    }
    if (flagBits.size() != size_t(2 * kRate))
        return false;
    constexpr int kPacket = 188;
    constexpr int kVideoPid = 0x100;
    size_t picture = 0;
    for (int at = 0; at + kPacket <= bytes->size(); at += kPacket) {
        auto* p = reinterpret_cast<uint8_t*>(bytes->data() + at);
        if (((p[1] & 0x1f) << 8 | p[2]) != kVideoPid || !(p[1] & 0x40))
            continue;
        const int payload = (p[3] & 0x20) ? 5 + p[4] : 4;
        const int es = payload + 9 + p[payload + 8];
        // The first slice NAL of the picture, in this packet.
        for (int i = es; i + 8 < kPacket; ++i) {
            if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || ((p[i + 3] & 0x1f) != 1 && (p[i + 3] & 0x1f) != 5))
                continue;
            if (picture == flagBits.size())
                return false;
            const int bit = flagBits[picture];
            uint8_t* nal = p + i + 3;
            if (i + 3 + (bit + 1) / 8 >= kPacket)
                return false;
            nal[bit / 8] = static_cast<uint8_t>(nal[bit / 8] | (0x80 >> (bit % 8)));
            const int parity = bit + 1;
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (parity % 8));
            nal[parity / 8] = static_cast<uint8_t>(picture % 2 ? nal[parity / 8] | mask : nal[parity / 8] & ~mask);
            ++picture;
            break;
        }
    }
    return picture == flagBits.size();
}

struct FieldCase {
    const char* name;
    QStringList video;                                      // encoder arguments of frame pictures
    std::function<bool(const QString&, QByteArray*)> fields; // makes each picture's PES one field
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class InputCountOfFields : public ::testing::TestWithParam<FieldCase> {};

// A picture coded as two fields, each field in a PES of its own, counts
// once a pair, as a decoder gives it: a TS whose pictures say top field and
// bottom field in turn counts half its PES, where its frames count each.
// (Its bytes are no longer decodable pictures: only the count reads them.)
TEST_P(InputCountOfFields, TwoFieldsInPesOfTheirOwnCountOnce)
{
    const FieldCase& c = GetParam();
    const QString frames = MakeMedia(QString("count_%1_frames.ts").arg(c.name),
                                     QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2"} +
                                         c.video + QStringList{"-g", "25", "-bf", "0", "-an", "-f", "mpegts"});
    ASSERT_FALSE(frames.isEmpty());
    QFile in(frames);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    ASSERT_TRUE(c.fields(frames, &bytes));
    const QString fields = ScratchPath(QString("count_%1_fields.ts").arg(c.name));
    QFile out(fields);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();
    const struct {
        QString path;
        uint64_t pictures;
    } kFiles[] = {{frames, 2 * kRate}, {fields, kRate}};
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.path.toStdString());
        CZMRef<IZMStream> stream(CZMBase::NewFile(f.path.toUtf8().constData(), 0));
        ASSERT_TRUE(stream);
        const std::atomic<bool> stop{false};
        ZMInputHolding holding;
        ASSERT_TRUE(ZMCountTs(stream.get(), stop, &holding));
        EXPECT_TRUE(holding.counted);
        EXPECT_EQ(holding.pictures, f.pictures);
    }
}

const FieldCase kFieldCases[] = {
    {"Mpeg2", {"-c:v", "mpeg2video"}, Mpeg2Fields},
    // Interlaced (its sequence allows fields), without x264's own message
    // before the first slice.
    {"H264",
     {"-c:v", "libx264", "-flags", "+ildct+ilme", "-x264-params", "tff=1", "-pix_fmt", "yuv420p", "-bsf:v",
      "filter_units=remove_types=6"},
     H264Fields},
};

INSTANTIATE_TEST_SUITE_P(Codecs, InputCountOfFields, ::testing::ValuesIn(kFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// Where a shortfall is placed: three stretches of 50 pictures (2 s each at
// 25 a second, 1000 bytes each); the decoders gave the first and the last,
// so the middle one's pictures lie between them on the line, one every
// picture. A stretch that lacks no more than a decoder may rightly leave out
// is no place of the loss.
TEST(ShortfallTimes, TheStretchThatLacksPicturesHoldsTheirTimes)
{
    constexpr int kPictures = 50;
    constexpr uint64_t kPicture = 40000;
    const struct {
        const char* name;
        bool middleUnreadable; // the middle bytes are no packets (an encrypted segment)
        int firstGave;         // pictures of the first stretch the decoders gave
    } cases[] = {
        {"a piece the reading passed over", false, kPictures},
        {"bytes that could not be read", true, kPictures},
        {"and the first piece two pictures short", false, kPictures - 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZMInputHolding in;
        in.counted = true;
        for (int k = 0; k < 3; ++k)
            in.stretches.push_back(ZMHeldStretch{k * 1000, (k + 1) * 1000, kPictures, k == 1 && c.middleUnreadable});
        ZMOutputTally out;
        for (int k : {0, 2}) {
            for (int n = k == 0 ? kPictures - c.firstGave : 0; n < kPictures; ++n) {
                const int64_t pos = k * 1000 + n * 20;
                out.picturePositions.push_back(pos);
                out.picturesOnLine.emplace_back(pos, uint64_t(k * kPictures + n) * kPicture);
            }
        }
        const std::vector<uint64_t> times = ZMShortfallTimes(in, out, kPictures);
        ASSERT_EQ(times.size(), size_t(kPictures));
        for (int n = 0; n < kPictures; ++n)
            EXPECT_EQ(times[size_t(n)], uint64_t(kPictures + n) * kPicture) << "lost picture " << n;
        // No more than the shortfall told.
        EXPECT_EQ(ZMShortfallTimes(in, out, 10).size(), 10u);
    }
}

}  // namespace
