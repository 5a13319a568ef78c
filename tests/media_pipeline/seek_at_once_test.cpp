// A seek made at once after opening a TS, while any second reader of the
// file is held shut: it lands without waiting for one. The open has walked
// every packet's header, so a file whose line a piece before the target
// moves (a pause in a short burst of noise, an ad on another program) shows
// the line's picture at once, as a steady file does. A file large enough
// to be walked on readers of its own opens and seeks before its walk ends,
// and shows its picture once the walk has told where it lies.
#include "base/izmstream.h"
#include "base/zmclock.h"
#include "forwarding_file.h"
#include "joined_media.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "piece_sources.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <future>
#include <memory>


using namespace playertest;
using namespace linesources;

namespace {

constexpr int64_t kTolerance = 2000; // the files' own rounding

// 6 s at 25 fps with the clock drawn, and sound: nothing in it moves the line.
QString SteadyWithSound()
{
    return pipetest::MakeMedia(
        "seek_at_once_steady.ts",
        {"-f", "lavfi", "-i", "color=black:size=64x48:rate=25:duration=6", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=6", "-vf", pictureclock::Filter(), "-c:v", "libx264", "-qp",
         "10", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts"});
}

QString AdWithSound()
{
    return piecesources::AdOnAnotherProgram(true);
}

QString BurstPauseTs()
{
    return PauseInShortBurst("mpegts");
}

QString BurstPauseFlv()
{
    return PauseInShortBurst("flv");
}

struct AtOnceCase {
    const char* name;
    QString (*make)();
    int64_t target;     // line time sought
    int64_t lineLength; // the line's length, 0: the file's own
};

const AtOnceCase kAtOnce[] = {
    {"steady TS with sound", &SteadyWithSound, 5000000, 0},
    {"a pause of 11 s in a short burst of noise", &BurstPauseTs, 200000000, 300000000},
    {"an FLV with a pause of 11 s in a short burst of noise", &BurstPauseFlv, 200000000, 300000000},
    {"an ad on another program", &AdWithSound, 4520000, 6032000},
};

} // namespace

TEST(LineSeekAtOnce, AFarSeekLandsOnTheLineAtOnce)
{
    SilentOutput silent;
    for (const AtOnceCase& c : kAtOnce) {
        SCOPED_TRACE(c.name);
        const QString file = c.make();
        ASSERT_FALSE(file.isEmpty());
        Recorder rec;
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        GatedPlayer gated(file);
        ASSERT_EQ(gated.opened, 1u);
        CZMRef<IZMPlayer2>& p = gated.player;
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);

        // Any second reader of the file reads nothing: the seek and its
        // picture come all the same.
        ASSERT_EQ(p->Seek(uint64_t(c.target)), 1u);
        std::future<int> first = std::async(std::launch::async, [&] { return Shown(p.get(), rec).clock; });
        const bool landed = first.wait_for(kPatience) == std::future_status::ready;
        gated.gate->Open();
        ASSERT_TRUE(landed) << "the seek waited for a second reader of the file";
        const int shownFirst = first.get();
        EXPECT_EQ(shownFirst, ClockOf(c.target));

        // And it stays the line's.
        int shown = -1;
        const bool settled = WaitUntil(
            [&] {
                shown = Shown(p.get(), rec).clock;
                return shown == ClockOf(c.target) &&
                       (c.lineLength == 0 || std::llabs(int64_t(p->GetDuration()) - c.lineLength) <= kTolerance);
            },
            kPatience);
        EXPECT_TRUE(settled) << "shows " << shown << " for " << ClockOf(c.target) << ", length "
                             << p->GetDuration();
        EXPECT_NEAR(double(p->GetPlayTime()), double(c.target), 40000.0);
        EXPECT_EQ(p->Close(), 1u);
    }
}

// Played from the start without a seek, a file with an ad on another
// program has the line's length, its tables read at open.
TEST(LineSeekAtOnce, PlayingAnAdOnAnotherProgramHasTheLinesLength)
{
    SilentOutput silent;
    const QString file = AdWithSound();
    ASSERT_FALSE(file.isEmpty());
    Recorder rec;
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    EXPECT_NEAR(double(p->GetDuration()), 6032000.0, double(kTolerance)) << "the open did not take the ad's piece";
    ASSERT_EQ(p->Play(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return std::llabs(int64_t(p->GetDuration()) - 6032000) <= kTolerance; }, kPatience))
        << "the length stayed " << p->GetDuration();
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
    EXPECT_EQ(rec.Frames().front().clock, 0);
    EXPECT_EQ(p->Close(), 1u);
}

namespace {

// Two pieces joined byte after byte, 2 s then 6 s, the clock running on
// from the first into the second, the second padded (-muxrate) to over
// 64 MiB: a TS that large is walked over every packet on readers of its
// own while the open goes on. On the line the second follows the first,
// so line time is clock time. Each starts its own times at 1.48 s
// (ffmpeg's default); the second's ids and sound as given.
QString LargeJoined(const QString& name, const QStringList& secondIds = {},
                    const QStringList& secondSound = {})
{
    const QStringList picture{"-f", "lavfi", "-i", "color=black:size=64x48:rate=25:duration=8"};
    const QStringList clock{"-vf", pictureclock::Filter()};
    const QStringList coded{"-c:v", "libx264", "-qp", "10", "-g", "10", "-pix_fmt", "yuv420p"};
    const QString first = pipetest::MakeMedia(name + "_a.ts", picture + clock + QStringList{"-t", "2"} + coded +
                                                                QStringList{"-f", "mpegts"});
    const QString second =
        pipetest::MakeMedia(name + "_b.ts", picture + secondSound + clock + QStringList{"-ss", "2"} + coded +
                                                secondIds + QStringList{"-muxrate", "96M", "-f", "mpegts"});
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined(name + ".ts", {first, second});
}

QString LargeJoinedPieces()
{
    return LargeJoined("large_joined");
}

QString LargeJoinedMovedIds()
{
    return LargeJoined("large_joined_moved", {"-mpegts_start_pid", "0x200"});
}

// The same, the second piece on another program and with sound, where the
// first has none.
QString LargeJoinedSoundOnAnotherProgram()
{
    return LargeJoined("large_joined_other_program", {"-mpegts_start_pid", "0x200", "-mpegts_service_id", "2"},
                       {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=8", "-c:a", "aac",
                        "-ac", "2"});
}

constexpr int64_t kLargeJoinedLength = 8000000;

} // namespace

// The walk over every packet of a large file is held back: the open, the
// seek and its decoding go on meanwhile, by the file's own times, but the
// picture comes only once the walk has told the file's pieces, and it is
// the line's. By the file's own times 5 s would show the clock at 7 s.
TEST(LineSeekAtOnce, ALargeFilesSeekShowsTheLinesPictureOnceItsWalkTellsThePieces)
{
    SilentOutput silent;
    const QString file = LargeJoinedPieces();
    ASSERT_FALSE(file.isEmpty());
    ASSERT_GT(QFile(file).size(), 64 << 20);
    const struct {
        const char* name;
        int64_t target;
    } cases[] = {{"after the join", 5000000},
                 {"before the join", 1000000},
                 {"past the file's own length of 6 s", 7000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        GatedPlayer gated(file);
        ASSERT_EQ(gated.opened, 1u) << "the open waited for the walk";
        CZMRef<IZMPlayer2>& p = gated.player;
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
        ASSERT_EQ(p->Seek(uint64_t(c.target)), 1u) << "the seek waited for the walk";
        std::future<int> first = std::async(std::launch::async, [&] { return Shown(p.get(), rec).clock; });
        gated.gate->Open();
        ASSERT_EQ(first.wait_for(kPatience), std::future_status::ready);
        EXPECT_EQ(first.get(), ClockOf(c.target));
        EXPECT_NEAR(double(p->GetDuration()), double(kLargeJoinedLength), double(kTolerance));
        EXPECT_NEAR(double(p->GetPlayTime()), double(c.target), 40000.0);
        for (const auto& f : rec.Frames())
            EXPECT_EQ(f.clock, ClockOf(c.target)) << "a picture of the file's own times was shown";
        EXPECT_EQ(p->Close(), 1u);
    }
}

// The length is the line's, asked before the walk has ended.
TEST(LineSeekAtOnce, ALargeFilesLengthWaitsForItsWalk)
{
    const QString file = LargeJoinedPieces();
    ASSERT_FALSE(file.isEmpty());
    GatedPlayer gated(file);
    ASSERT_EQ(gated.opened, 1u);
    CZMRef<IZMPlayer2>& p = gated.player;
    std::future<uint64_t> length = std::async(std::launch::async, [&] { return p->GetDuration(); });
    gated.gate->Open();
    ASSERT_EQ(length.wait_for(kPatience), std::future_status::ready);
    EXPECT_NEAR(double(length.get()), double(kLargeJoinedLength), double(kTolerance));
    EXPECT_EQ(p->Close(), 1u);
}

// Played from the start without a seek: the reading goes on after the walk
// is taken, and every picture comes once, in order, at its line time, on
// into the second piece.
TEST(LineSeekAtOnce, ALargeFilePlayedFromItsStartRunsOnItsLine)
{
    SilentOutput silent;
    const struct {
        const char* name;
        QString (*make)();
    } sources[] = {{"each piece's times from 1.48 s", &LargeJoinedPieces},
                   {"the second piece's pictures on another id", &LargeJoinedMovedIds}};
    constexpr int kPictures = 60; // on into the second piece
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const QString file = source.make();
        ASSERT_FALSE(file.isEmpty());
        Recorder rec;
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        GatedPlayer gated(file);
        ASSERT_EQ(gated.opened, 1u);
        CZMRef<IZMPlayer2>& p = gated.player;
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
        ASSERT_EQ(p->Play(), 1u);
        gated.gate->Open();
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
        for (size_t i = 1; i < kPictures; ++i) {
            clock.Advance(40000);
            if (!WaitUntil([&] { return rec.Count() > i; }, kPatience))
                break;
        }
        EXPECT_EQ(p->Close(), 1u);
        const std::vector<Delivered> frames = rec.Frames();
        ASSERT_GE(frames.size(), size_t(kPictures));
        for (int i = 0; i < kPictures; ++i) {
            EXPECT_EQ(frames[i].clock, 4 * i) << "picture " << i << " missed, repeated or out of place";
            EXPECT_NEAR(double(frames[i].time), 40000.0 * i, double(kTolerance)) << "picture " << i;
        }
    }
}

// Sound that only the second piece brings, on ids of its own, is the
// player's as it would be had the open waited for the walk.
TEST(LineSeekAtOnce, ALargeFilesSoundFromALaterPieceIsPlayed)
{
    SilentOutput silent;
    const QString file = LargeJoinedSoundOnAnotherProgram();
    ASSERT_FALSE(file.isEmpty());
    GatedPlayer gated(file);
    ASSERT_EQ(gated.opened, 1u);
    CZMRef<IZMPlayer2>& p = gated.player;
    std::future<uint32_t> sound = std::async(std::launch::async, [&] { return p->HasAudio(); });
    gated.gate->Open();
    ASSERT_EQ(sound.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(sound.get(), 1u);
    EXPECT_EQ(p->GetAudioSampleRate(), 48000u);
    EXPECT_EQ(p->Close(), 1u);
}
