// The time line of presented frames: sources cut into pieces whose times
// restart or leap, pictures and sound interleaved as a demultiplexer and two
// decoders hand them over. Each case checks that every stream runs forward
// without a hole, that pictures and sound of one piece keep their distance,
// and that what needs no carrying keeps its own times.
#include "base/zmbase.h"
#include "base/ffmpeg_ptr.h"
#include "base/izmstream.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "joined_media.h"
#include "pipeline/zmlinestart.h"
#include "timeline/zmlinelaying.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <ostream>
#include <vector>

namespace {

constexpr int64_t kPicture = 40000;        // 25 pictures a second
constexpr int64_t kSoundSamples = 1024;    // a sound frame at 44.1 kHz
constexpr int64_t kSoundFrame = 23220;     // its length, rounded as the line rounds it
constexpr int64_t kSecond = 1000000;

struct Piece {
    int64_t start;   // source time of its first picture
    int64_t seconds; // how long it lasts
};

struct Case {
    const char* name;
    std::vector<Piece> pieces;
    bool jumpsAllowed;
    int64_t soundLead;      // sound starts this much before the pictures of a piece (may be < 0)
    int64_t soundOverhang;  // and ends this much after them
    int64_t pictureDelay;   // pictures reach the line this much after their packets (decoder delay)
    double jitter;          // each picture moves by jitter * sin(n) microseconds
    uint32_t jumps;         // discontinuities the line must carry over
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Frame {
    CZMTimeLine::Kind kind;
    size_t piece;
    int64_t source;   // time in the source
    int64_t length;   // 0 for pictures
    int64_t arrives;  // order of arrival
    int64_t line = 0; // time on the line
};

// The frames of a source in the order a reader and its decoders give them:
// piece after piece, within a piece by time, pictures late by the decoder's delay.
std::vector<Frame> MakeFrames(const Case& c)
{
    std::vector<Frame> frames;
    int64_t base = 0;
    for (size_t p = 0; p < c.pieces.size(); ++p) {
        const Piece& piece = c.pieces[p];
        const int64_t pictures = piece.seconds * kSecond / kPicture;
        for (int64_t n = 0; n < pictures; ++n) {
            const int64_t wobble = static_cast<int64_t>(std::lround(c.jitter * std::sin(static_cast<double>(n))));
            const int64_t t = piece.start + n * kPicture + wobble;
            frames.push_back({CZMTimeLine::kVideo, p, t, 0, base + n * kPicture + c.pictureDelay});
        }
        const int64_t soundStart = piece.start - c.soundLead;
        const int64_t soundEnd = piece.start + pictures * kPicture + c.soundOverhang;
        for (int64_t t = soundStart; t + kSoundFrame <= soundEnd; t += kSoundFrame)
            frames.push_back({CZMTimeLine::kAudio, p, t, kSoundFrame, base + (t - piece.start)});
        base += piece.seconds * kSecond + 2 * kSecond;
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Frame& a, const Frame& b) { return a.arrives < b.arrives; });
    return frames;
}

class TimeLine : public ::testing::TestWithParam<Case> {};

TEST_P(TimeLine, EachStreamRunsOnAndBothKeepTheirDistance)
{
    const Case& c = GetParam();
    std::vector<Frame> frames = MakeFrames(c);
    CZMTimeLine line;
    line.Reset(c.jumpsAllowed);
    for (Frame& f : frames)
        f.line = static_cast<int64_t>(line.Carry(static_cast<uint64_t>(f.source),
                                                 static_cast<uint64_t>(f.length), f.kind));
    EXPECT_EQ(line.Jumps(), c.jumps);

    const bool carried = c.jumps > 0;
    // Line time minus source time, per piece and stream.
    std::map<size_t, int64_t> offsets[2];
    int64_t last[2] = {-1, -1};
    for (const Frame& f : frames) {
        const int k = f.kind;
        if (!carried) {
            EXPECT_EQ(f.line, f.source) << "a source without a discontinuity keeps its times";
            continue;
        }
        // Forward only, and without a hole: the next frame comes no later
        // than a frame of each stream after the last, plus the jitter and
        // what the sound has beyond the pictures (the stream that crosses a
        // join second follows the first one's offset).
        if (last[k] >= 0) {
            const int64_t step = f.kind == CZMTimeLine::kVideo ? kPicture : kSoundFrame;
            const int64_t beyond = std::abs(c.soundLead) + std::abs(c.soundOverhang);
            EXPECT_GT(f.line, last[k] - CZMTimeLine::kBackTolerance - beyond) << "stream " << k << " at " << f.source;
            EXPECT_LE(f.line, last[k] + step + kPicture + 2 * static_cast<int64_t>(c.jitter) + beyond)
                << "stream " << k << " at " << f.source;
        }
        last[k] = std::max(last[k], f.line);
        const int64_t offset = f.line - f.source;
        auto known = offsets[k].find(f.piece);
        if (known == offsets[k].end())
            offsets[k][f.piece] = offset;
        else
            EXPECT_EQ(offset, known->second) << "one offset for a whole piece, stream " << k;
    }
    if (!carried)
        return;
    // Pictures and sound keep the distance they had in the source.
    for (const auto& [piece, offset] : offsets[CZMTimeLine::kVideo]) {
        const auto sound = offsets[CZMTimeLine::kAudio].find(piece);
        ASSERT_NE(sound, offsets[CZMTimeLine::kAudio].end());
        EXPECT_EQ(sound->second, offset) << "piece " << piece;
    }
}

const Case kCases[] = {
    // A pause of 20 s between two pieces: closed up.
    {"LeapForward", {{1400000, 4}, {25400000, 4}}, true, 0, 0, 0, 0, 1},
    // The same with pictures reordered: they reach the line after the sound.
    {"LeapForwardReordered", {{1400000, 4}, {25400000, 4}}, true, 0, 0, 3 * kPicture, 0, 1},
    // Three pieces joined byte after byte: each restarts at 1.4 s.
    {"RestartAtEachJoin", {{1400000, 3}, {1400000, 3}, {1400000, 3}}, true, 0, 0, 0, 0, 2},
    // Sound that begins before and ends after its pictures, pictures late.
    {"RestartSoundAround", {{1400000, 3}, {1400000, 3}}, true, 300000, 400000, 2 * kPicture, 0, 1},
    // Sound that ends 0.4 s after its pictures, which meet each join first:
    // the sound takes their piece 0.4 s before where it would go next.
    {"RestartSoundOverhang", {{1400000, 3}, {1400000, 3}, {1400000, 3}}, true, 0, 400000, 0, 0, 2},
    // Sound that begins after its pictures, and pictures that wobble.
    {"RestartSoundLateJitter", {{1400000, 3}, {1400000, 3}}, true, -200000, 0, kPicture, 12000, 1},
    // A leap back of a whole piece, to before the start.
    {"JumpBackBelowStart", {{30000000, 2}, {5000000, 2}}, true, 0, 0, 0, 0, 1},
    // A pause of 5 s is the source's own: kept.
    {"ShortPauseKept", {{1400000, 3}, {9400000, 3}}, true, 0, 0, 0, 0, 0},
    // Pictures that wobble by 12 ms each way are not jumps.
    {"JitterKept", {{0, 4}}, true, 0, 0, 2 * kPicture, 12000, 0},
    // A container without jumps keeps even a restart.
    {"NoJumpsInThisContainer", {{1400000, 3}, {1400000, 3}}, false, 0, 0, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Sources, TimeLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(TimeLineFrames, ALeapIsClosedUpToTheNextFrame)
{
    CZMTimeLine line;
    line.Reset(true);
    for (int64_t n = 0; n < 50; ++n)
        ASSERT_EQ(line.Carry(static_cast<uint64_t>(n * kPicture), 0, CZMTimeLine::kVideo),
                  static_cast<uint64_t>(n * kPicture));
    // 20 s later: the picture lands one step after the last.
    EXPECT_EQ(line.Carry(static_cast<uint64_t>(49 * kPicture + 20 * kSecond), 0, CZMTimeLine::kVideo),
              static_cast<uint64_t>(50 * kPicture));
    EXPECT_EQ(line.Offset(CZMTimeLine::kVideo), 50 * kPicture - (49 * kPicture + 20 * kSecond));
    EXPECT_EQ(line.Offset(CZMTimeLine::kAudio), 0);
    // Frames without a time stay without one.
    EXPECT_EQ(line.Carry(ZM_NOTIME, 0, CZMTimeLine::kVideo), ZM_NOTIME);
    // A new run starts afresh.
    line.Reset(true);
    EXPECT_EQ(line.Jumps(), 0u);
    EXPECT_EQ(line.Carry(static_cast<uint64_t>(20 * kSecond), 0, CZMTimeLine::kVideo),
              static_cast<uint64_t>(20 * kSecond));
}

// After a seek into a later piece the run starts with that piece's offset:
// both streams, their packets' times placed alike before any frame, and its
// jumps carry on from there. Where times may not jump the offset is unused.
TEST(TimeLineFrames, ARunStartsInThePieceASeekLandedIn)
{
    const int64_t offset = 32 * kPicture - 2 * kPicture; // piece 3 starts at 1.28 s, its times at 0.08 s
    CZMTimeLine line;
    line.Reset(true, offset);
    EXPECT_EQ(line.OnLine(static_cast<uint64_t>(5 * kPicture), CZMTimeLine::kVideo),
              static_cast<uint64_t>(5 * kPicture + offset));
    for (int64_t n = 2; n < 10; ++n)
        ASSERT_EQ(line.Carry(static_cast<uint64_t>(n * kPicture), 0, CZMTimeLine::kVideo),
                  static_cast<uint64_t>(n * kPicture + offset));
    EXPECT_EQ(line.Carry(static_cast<uint64_t>(3 * kPicture), 0, CZMTimeLine::kAudio),
              static_cast<uint64_t>(3 * kPicture + offset));
    // The next restart follows the last picture.
    EXPECT_EQ(line.Carry(static_cast<uint64_t>(2 * kPicture), 0, CZMTimeLine::kVideo),
              static_cast<uint64_t>(10 * kPicture + offset));
    EXPECT_EQ(line.Jumps(), 1u);
    line.Reset(false, offset);
    EXPECT_EQ(line.Carry(static_cast<uint64_t>(7 * kPicture), 0, CZMTimeLine::kVideo),
              static_cast<uint64_t>(7 * kPicture));
    EXPECT_EQ(line.OnLine(static_cast<uint64_t>(7 * kPicture), CZMTimeLine::kVideo),
              static_cast<uint64_t>(7 * kPicture));
}

// Three pieces of 2 s whose times each start at 0, the middle one without
// pictures the decoder gives (its video cannot be decoded), sound in all:
// the pictures of the third piece land 4 s on, beside their sound, whether
// they reach the line before the sound has gone through the middle piece or
// after. The map knows the pieces by the pictures' byte positions.
TEST(TimeLineFrames, AStreamWithNothingInAPieceLandsInItsOwn)
{
    constexpr int kPictures = 50; // 2 s a piece
    constexpr int64_t kPieceBytes = 100000;
    CZMLineLaying map;
    for (int piece = 0; piece < 3; ++piece) {
        for (int n = 0; n < kPictures; ++n)
            map.Add(piece * kPieceBytes + n * 1000, n * kPicture, n * kPicture, 0, n % 10 == 0);
    }
    map.Finish();
    ASSERT_EQ(map.Places().size(), 3u);

    for (const bool picturesFirst : {true, false}) {
        SCOPED_TRACE(picturesFirst ? "the pictures reach the third piece first" : "the sound does");
        CZMTimeLine line;
        line.Reset(true, 0, &map.Places());
        auto picture = [&](int piece, int n) {
            return int64_t(line.Carry(uint64_t(n * kPicture), 0, CZMTimeLine::kVideo, piece * kPieceBytes + n * 1000));
        };
        auto sound = [&](int n) { return int64_t(line.Carry(uint64_t(n * kPicture), uint64_t(kPicture), CZMTimeLine::kAudio)); };
        for (int n = 0; n < kPictures; ++n) {
            ASSERT_EQ(picture(0, n), n * kPicture);
            ASSERT_EQ(sound(n), n * kPicture);
        }
        std::vector<int64_t> thirdPictures;
        if (picturesFirst)
            thirdPictures.push_back(picture(2, 0));
        for (int n = 0; n < kPictures; ++n)
            ASSERT_EQ(sound(n), 2 * kSecond + n * kPicture) << "the middle piece's sound";
        for (int n = 0; n < kPictures; ++n) {
            ASSERT_EQ(sound(n), 4 * kSecond + n * kPicture) << "the third piece's sound";
            if (n == 0 || !picturesFirst)
                thirdPictures.push_back(picture(2, int(thirdPictures.size())));
        }
        for (size_t n = 0; n < thirdPictures.size(); ++n)
            EXPECT_EQ(thirdPictures[n], 4 * kSecond + int64_t(n) * kPicture) << "picture " << n;
    }
}

// Three pieces of 2 s whose times each start at 0, one stream missing from
// the middle piece altogether (a dropout): the map reads both streams, so the
// middle piece keeps its length, and the third piece's frames of either
// stream land 4 s on, whichever stream reaches it first. Sound packets split
// off one PES carry no byte position of their own.
TEST(TimeLineFrames, APieceOneStreamDropsOutOfKeepsItsLength)
{
    constexpr int kFrames = 50; // 2 s a piece
    constexpr int64_t kPieceBytes = 100000;
    struct Case {
        const char* name;
        bool pictures[3];
        bool sound[3];
    };
    const Case cases[] = {{"no sound in the middle piece", {true, true, true}, {true, false, true}},
                          {"no pictures in the middle piece", {true, false, true}, {true, true, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZMLineLaying map;
        for (int piece = 0; piece < 3; ++piece) {
            for (int n = 0; n < kFrames; ++n) {
                const int64_t at = piece * kPieceBytes + n * 1000;
                if (c.pictures[piece])
                    map.Add(at, n * kPicture, n * kPicture, 0, n % 10 == 0);
                if (c.sound[piece])
                    map.Add(n % 8 == 0 ? at + 500 : -1, n * kPicture, n * kPicture, kPicture, false, true);
            }
        }
        map.Finish();
        ASSERT_EQ(map.Places().size(), 3u);
        EXPECT_EQ(map.Places()[1].offset, 2 * kSecond);
        EXPECT_EQ(map.Places()[2].offset, 4 * kSecond);
        EXPECT_EQ(map.Length(), 6 * kSecond);

        for (const bool picturesFirst : {true, false}) {
            SCOPED_TRACE(picturesFirst ? "the pictures reach the third piece first" : "the sound does");
            CZMTimeLine line;
            line.Reset(true, 0, &map.Places());
            auto picture = [&](int piece, int n) {
                return int64_t(
                    line.Carry(uint64_t(n * kPicture), 0, CZMTimeLine::kVideo, piece * kPieceBytes + n * 1000));
            };
            // As a decoder gives them: positions only where the packet had one.
            auto sound = [&](int piece, int n) {
                return int64_t(line.Carry(uint64_t(n * kPicture), uint64_t(kPicture), CZMTimeLine::kAudio,
                                          n % 8 == 0 ? piece * kPieceBytes + n * 1000 + 500 : -1));
            };
            for (int n = 0; n < kFrames; ++n) {
                ASSERT_EQ(picture(0, n), n * kPicture);
                ASSERT_EQ(sound(0, n), n * kPicture);
            }
            for (int n = 0; n < kFrames; ++n) {
                if (c.pictures[1]) {
                    ASSERT_EQ(picture(1, n), 2 * kSecond + n * kPicture) << "the middle piece's picture " << n;
                }
                if (c.sound[1]) {
                    ASSERT_EQ(sound(1, n), 2 * kSecond + n * kPicture) << "the middle piece's sound " << n;
                }
            }
            const int64_t first = picturesFirst ? picture(2, 0) : sound(2, 0);
            EXPECT_EQ(first, 4 * kSecond);
            for (int n = picturesFirst ? 0 : 1; n < kFrames; ++n)
                ASSERT_EQ(sound(2, n), 4 * kSecond + n * kPicture) << "the third piece's sound " << n;
            for (int n = picturesFirst ? 1 : 0; n < kFrames; ++n)
                ASSERT_EQ(picture(2, n), 4 * kSecond + n * kPicture) << "the third piece's picture " << n;
        }
    }
}

// Pieces the map laid out lie where the map has them, whichever stream
// meets a join first: sound that runs on past the last picture moves no
// picture. A jump the map does not know is carried on as before.
TEST(TimeLineFrames, MappedPiecesLieWhereTheMapLaidThem)
{
    constexpr int kPictures = 50;
    constexpr int64_t kPieceBytes = 100000;
    const int64_t second = kPictures * kPicture; // piece 2 restarts at 0 after piece 1's pictures
    CZMLineLaying map;
    for (int piece = 0; piece < 2; ++piece) {
        for (int n = 0; n < kPictures; ++n)
            map.Add(piece * kPieceBytes + n * 1000, n * kPicture, n * kPicture, 0, n % 10 == 0);
    }
    map.Finish();
    ASSERT_EQ(map.Places().size(), 2u);

    CZMTimeLine line;
    line.Reset(true, 0, &map.Places());
    auto picture = [&](int piece, int n) {
        return int64_t(line.Carry(uint64_t(n * kPicture), 0, CZMTimeLine::kVideo, piece * kPieceBytes + n * 1000));
    };
    for (int n = 0; n < kPictures; ++n)
        ASSERT_EQ(picture(0, n), n * kPicture);
    EXPECT_EQ(line.Jumps(), 0u);
    // The sound of piece 1 ends one frame after its last picture; it meets
    // the join first.
    EXPECT_EQ(line.Carry(uint64_t(second - kSoundFrame), kSoundFrame, CZMTimeLine::kAudio),
              uint64_t(second - kSoundFrame));
    EXPECT_EQ(line.Carry(uint64_t(second), kSoundFrame, CZMTimeLine::kAudio), uint64_t(second));
    EXPECT_EQ(line.Carry(0, kSoundFrame, CZMTimeLine::kAudio), uint64_t(second)) << "piece 2's first sound";
    EXPECT_EQ(line.Jumps(), 1u);
    EXPECT_EQ(picture(1, 0), second) << "the first picture after the join";
    // A restart the map does not know follows the last picture.
    for (int n = 1; n < 10; ++n)
        ASSERT_EQ(picture(1, n), second + n * kPicture);
    EXPECT_EQ(int64_t(line.Carry(0, 0, CZMTimeLine::kVideo, kPieceBytes + 10 * 1000)), second + 10 * kPicture);
    EXPECT_EQ(line.Jumps(), 2u);
}

// A packet not decoded yet is placed by the map's piece its bytes lie in,
// not by the piece of the latest picture: a decoder holds pictures back
// (frame threads, many), so packets of the next piece, whose times start
// again, come while the pictures are still in the piece before.
TEST(TimeLineFrames, APacketOfALaterPieceIsPlacedByItsBytes)
{
    constexpr int kPictures = 50;
    constexpr int64_t kPieceBytes = 100000;
    const int64_t second = kPictures * kPicture;
    CZMLineLaying map;
    for (int piece = 0; piece < 3; ++piece) {
        for (int n = 0; n < kPictures; ++n)
            map.Add(piece * kPieceBytes + n * 1000, n * kPicture, n * kPicture, 0, n % 10 == 0);
    }
    map.Finish();
    ASSERT_EQ(map.Places().size(), 3u);
    CZMTimeLine line;
    line.Reset(true, 0, &map.Places());
    for (int n = 0; n < kPictures - 5; ++n)
        line.Carry(uint64_t(n * kPicture), 0, CZMTimeLine::kVideo, n * 1000);
    const uint64_t packet = uint64_t(3 * kPicture);
    EXPECT_EQ(line.OnLine(packet, CZMTimeLine::kVideo, 2 * 1000), packet) << "in the piece of the latest picture";
    EXPECT_EQ(line.OnLine(packet, CZMTimeLine::kVideo, kPieceBytes + 3 * 1000), uint64_t(second) + packet);
    EXPECT_EQ(line.OnLine(packet, CZMTimeLine::kVideo, 2 * kPieceBytes + 3 * 1000), uint64_t(2 * second) + packet)
        << "a piece further on";
    EXPECT_EQ(line.OnLine(packet, CZMTimeLine::kVideo), packet) << "no position: the latest picture's piece";
    // Once the pictures are in the second piece, a packet of the first is
    // placed where that piece lies.
    for (int n = kPictures - 5; n < kPictures; ++n)
        line.Carry(uint64_t(n * kPicture), 0, CZMTimeLine::kVideo, n * 1000);
    line.Carry(0, 0, CZMTimeLine::kVideo, kPieceBytes);
    EXPECT_EQ(line.OnLine(packet, CZMTimeLine::kVideo), uint64_t(second) + packet);
    EXPECT_EQ(line.OnLine(packet, CZMTimeLine::kVideo, 3 * 1000), packet);
}

// A break from another run whose times start from 0, then the first run's
// pieces again, their times 1.4 s past where the break's end: where the
// program tables say another run begins there, the map lays each piece
// after the one before and the time line enters it by its bytes, so the
// step is no pause. Without that word from the tables it is one.
TEST(TimeLineFrames, APieceOfAnotherRunFollowsThePieceBeforeWhateverItsTimes)
{
    constexpr int kFrames = 50; // 2 s a piece
    constexpr int64_t kPieceBytes = 100000;
    constexpr int64_t kFirstRun = 1400000; // where the first run's times start
    const int64_t starts[3] = {kFirstRun, 0, kFirstRun + 2 * kSecond};
    const struct {
        const char* name;
        bool joins;
        int64_t pause; // the step the line keeps between the second and third pieces
    } cases[] = {{"the tables tell the runs apart", true, 0}, {"nothing tells the runs apart", false, kFirstRun}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZMLineLaying map;
        if (c.joins)
            map.JoinRuns({kPieceBytes - 376, 2 * kPieceBytes - 376}); // each run's tables come first
        for (int piece = 0; piece < 3; ++piece) {
            for (int n = 0; n < kFrames; ++n) {
                const int64_t at = piece * kPieceBytes + n * 1000;
                map.Add(at, starts[piece] + n * kPicture, starts[piece] + n * kPicture, 0, n % 10 == 0);
                map.Add(at + 500, starts[piece] + n * kPicture, starts[piece] + n * kPicture, kPicture, false, true);
            }
        }
        map.Finish();
        ASSERT_EQ(map.Places().size(), c.joins ? 3u : 2u);
        // The first piece keeps its own times on the line.
        EXPECT_EQ(map.Length(), kFirstRun + 6 * kSecond + c.pause);

        CZMTimeLine line;
        line.Reset(true, 0, &map.Places());
        for (int piece = 0; piece < 3; ++piece) {
            const int64_t on = kFirstRun + piece * 2 * kSecond + (piece == 2 ? c.pause : 0);
            for (int n = 0; n < kFrames; ++n) {
                const int64_t at = piece * kPieceBytes + n * 1000;
                const uint64_t t = uint64_t(starts[piece] + n * kPicture);
                ASSERT_EQ(int64_t(line.Carry(t, 0, CZMTimeLine::kVideo, at)), on + n * kPicture)
                    << "piece " << piece + 1 << ", picture " << n;
                ASSERT_EQ(int64_t(line.Carry(t, uint64_t(kPicture), CZMTimeLine::kAudio, at + 500)), on + n * kPicture)
                    << "piece " << piece + 1 << ", sound " << n;
            }
        }
        // A seek a second into the third piece reads from its key frame
        // before that time (0.8 s in), on the third piece's offset.
        const int64_t third = kFirstRun + 4 * kSecond + c.pause;
        int64_t pos = 0, offset = 0;
        map.Find(third + kSecond, &pos, &offset);
        EXPECT_EQ(pos, 2 * kPieceBytes + 20 * 1000);
        EXPECT_EQ(offset, third - starts[2]);
    }
}

TEST(TimeLineFrames, DecodedFramesAreRewrittenInPlace)
{
    CZMTimeLine line;
    line.Reset(true);
    ZMFramePtr sound(av_frame_alloc());
    ASSERT_TRUE(sound);
    sound->nb_samples = static_cast<int>(kSoundSamples);
    sound->sample_rate = 44100;
    // Sound of 2 s, then a restart: the next frame follows the last one's
    // samples, whatever the gap between frame times suggested.
    uint64_t t = 0;
    for (; t < 2 * kSecond; t += 2 * kSoundFrame) {
        CZMBase::SetFrameTime(sound.get(), t);
        line.CarryFrame(sound.get(), CZMTimeLine::kAudio);
        ASSERT_EQ(CZMBase::GetFrameTime(sound.get()), t);
    }
    const uint64_t lastTime = t - 2 * kSoundFrame;
    CZMBase::SetFrameTime(sound.get(), 0);
    line.CarryFrame(sound.get(), CZMTimeLine::kAudio);
    EXPECT_EQ(CZMBase::GetFrameTime(sound.get()), lastTime + kSoundSamples * kSecond / 44100);
    EXPECT_EQ(line.Jumps(), 1u);
}

} // namespace

namespace {

// Per stream: the source and line times of the first frame of each piece,
// a piece beginning where the source's times go back.
struct PieceStarts {
    std::vector<int64_t> source, line;
    int64_t last = -1;
    void Add(int64_t raw, int64_t onLine)
    {
        if (last < 0 || raw + CZMTimeLine::kBackTolerance < last) {
            source.push_back(raw);
            line.push_back(onLine);
        }
        last = raw;
    }
};

} // namespace

// Real pieces joined byte after byte whose sound runs 0.4 s past their
// pictures, read and decoded as the converter reads them. Either the
// pictures meet each join first, and the sound, which would go on 0.4 s
// later, takes their piece; or the sound meets every join first (the
// pictures after a join wait for it), and the pictures still take the piece
// where the map laid it, not where the sound would have gone on. Either
// way, after every join the first sound keeps its distance to the first
// picture as it was in the piece, and each piece's pictures follow the last
// one's.
class JoinedPiecesWhoseSoundRunsOn : public testing::TestWithParam<bool> {};

TEST_P(JoinedPiecesWhoseSoundRunsOn, StayInStep)
{
    const bool soundFirst = GetParam();
    QStringList pieces;
    for (int k = 0; k < 3; ++k)
        pieces << joinedtest::Piece(k * joinedtest::kPiecePictures, 64, 48, true, 400000);
    const QString joined = joinedtest::Joined("joined_longer_sound.ts", pieces);
    ASSERT_FALSE(joined.isEmpty());
    CZMRef<IZMStream> file(CZMBase::NewFile(joined.toUtf8().constData(), 0));
    ASSERT_TRUE(file);
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
    ASSERT_TRUE(demuxer);
    CZMRef<IZMVideoDecoder> video(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
    CZMRef<IZMAudioDecoder> audio(CZMBase::NewAudioDecoder(demuxer->GetAudioCodec()));
    ASSERT_TRUE(video);
    ASSERT_TRUE(audio);
    CZMTimeLine line;
    ZMStartLineOn(line, demuxer.get());
    PieceStarts starts[2];
    const auto take = [&](void* frame, CZMTimeLine::Kind kind) {
        const int64_t raw = static_cast<int64_t>(CZMBase::GetFrameTime(frame));
        line.CarryFrame(frame, kind);
        starts[kind].Add(raw, static_cast<int64_t>(CZMBase::GetFrameTime(frame)));
    };
    // Sound first: a picture after a join waits until the sound has met
    // that join (its source time went back as often).
    PieceStarts soundSeen, picturesSeen;
    std::vector<std::pair<size_t, ZMFramePtr>> heldPictures;
    const auto release = [&](bool all) {
        size_t n = 0;
        while (n < heldPictures.size() && (all || heldPictures[n].first <= soundSeen.source.size()))
            take(heldPictures[n++].second.get(), CZMTimeLine::kVideo);
        heldPictures.erase(heldPictures.begin(), heldPictures.begin() + static_cast<std::ptrdiff_t>(n));
    };
    const auto takePicture = [&](void* frame) {
        picturesSeen.Add(static_cast<int64_t>(CZMBase::GetFrameTime(frame)), 0);
        if (!soundFirst || (heldPictures.empty() && picturesSeen.source.size() <= soundSeen.source.size()))
            return take(frame, CZMTimeLine::kVideo);
        heldPictures.emplace_back(picturesSeen.source.size(), av_frame_clone(static_cast<AVFrame*>(frame)));
        ASSERT_TRUE(heldPictures.back().second);
    };
    const auto takeSound = [&](void* frame) {
        soundSeen.Add(static_cast<int64_t>(CZMBase::GetFrameTime(frame)), 0);
        take(frame, CZMTimeLine::kAudio);
        release(false);
    };
    while (void* pkt = demuxer->GetPacket()) {
        if (demuxer->IsVideoPacket(pkt) == 1) {
            for (void* f = video->Decode(pkt); f; f = video->Decode(nullptr))
                takePicture(f);
        } else if (demuxer->IsAudioPacket(pkt) == 1) {
            for (void* f = audio->Decode(pkt); f; f = audio->Decode(nullptr))
                takeSound(f);
        }
        CZMBase::FreePacket(pkt);
    }
    while (void* f = video->Flush())
        takePicture(f);
    while (void* f = audio->Flush())
        takeSound(f);
    release(true);

    const PieceStarts& v = starts[CZMTimeLine::kVideo];
    const PieceStarts& a = starts[CZMTimeLine::kAudio];
    ASSERT_EQ(v.source.size(), 3u);
    ASSERT_EQ(a.source.size(), 3u);
    EXPECT_EQ(line.Jumps(), 2u);
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        // A millisecond for the rounding of two stream time bases.
        EXPECT_NEAR(a.line[p] - v.line[p], a.source[p] - v.source[p], 1000) << "sound and pictures drifted apart";
    }
    // The line runs on: each piece's pictures follow the last one's.
    for (size_t p = 1; p < 3; ++p)
        EXPECT_NEAR(v.line[p] - v.line[p - 1], joinedtest::kPiecePictures * joinedtest::kFrame, 1000) << "piece " << p;
}

INSTANTIATE_TEST_SUITE_P(TimeLineFrames, JoinedPiecesWhoseSoundRunsOn, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SoundMeetsEachJoinFirst" : "PicturesMeetEachJoinFirst");
                         });

// A TS too short for its multiplexer to interleave: all of its sound comes
// in bytes after all of its pictures (3 pictures and 4 MP2 frames, as
// ffmpeg writes them), or all pictures after the sound. It is one piece
// whose length is what its frames span, as the file's own times say. Two
// pieces of 2 s joined, one of pictures alone and one of sound alone, stay
// two.
TEST(TimeLineFrames, AShortFileWhoseSoundComesAfterItsPicturesIsOnePiece)
{
    struct Packet {
        int64_t pos, pts, dts, length;
        bool key, sound;
    };
    const std::vector<Packet> picturesFirst = {
        {564, 10022, -69978, 40000, true, false},  {2068, 90022, -29978, 40000, false, false},
        {2256, 50022, 10022, 40000, false, false}, {2444, 0, 0, 24000, true, true},
        {-1, 24000, 24000, 24000, true, true},     {5264, 48000, 48000, 24000, true, true},
        {-1, 72000, 72000, 24000, true, true}};
    std::vector<Packet> soundFirst = picturesFirst;
    std::rotate(soundFirst.begin(), soundFirst.begin() + 3, soundFirst.end());
    for (size_t i = 0; i < soundFirst.size(); ++i) {
        if (soundFirst[i].pos >= 0)
            soundFirst[i].pos = 564 + int64_t(i) * 200;
    }
    struct Case {
        const char* name;
        const std::vector<Packet>* packets;
    };
    for (const Case& c : {Case{"sound after the pictures", &picturesFirst}, Case{"pictures after the sound", &soundFirst}}) {
        SCOPED_TRACE(c.name);
        CZMLineLaying map;
        for (const Packet& p : *c.packets)
            map.Add(p.pos, p.pts, p.dts, p.length, p.key, p.sound);
        map.Finish();
        EXPECT_FALSE(map.HasJumps());
        EXPECT_LE(map.Length(), 130022);
    }

    constexpr int kFrames = 50; // 2 s a piece
    CZMLineLaying joined;
    for (int n = 0; n < kFrames; ++n)
        joined.Add(n * 1000, n * kPicture, n * kPicture, 0, n % 10 == 0);
    for (int n = 0; n < kFrames; ++n)
        joined.Add(100000 + n * 1000, n * kPicture, n * kPicture, kPicture, false, true);
    joined.Finish();
    EXPECT_EQ(joined.Places().size(), 2u);
    EXPECT_EQ(joined.Length(), 4 * kSecond);
}
