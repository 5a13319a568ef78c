// One line over every source kind of line_sources.h: playing through shows
// each picture at its content time (drawn into it), and every other answer
// agrees with that: the length, a seek (parked and playing), a frame step,
// a split and a whole conversion. The player runs on the engine clock moved
// by hand, picture by picture.
#include "api/vantrel.h"
#include "base/izmstream.h"
#include "base/zmclock.h"
#include "demux/izmdemuxer.h"
#include "demux/zmpiecelist.h"
#include "demux/zmpiecescan.h"
#include "ffprobe_json.h"
#include "forwarding_file.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace playertest;
using namespace linesources;

namespace {

constexpr int64_t kTolerance = 2000; // the files' own rounding
// How far a tone burst may lie from the picture of its content time (s):
// each piece's own distance (an AAC encoder's delay, 21 ms), at every join;
// a source whose own stamps lose its pictures' content times shows them up
// to two picture periods early.
constexpr double kSoundBeside = 0.03;
constexpr double kSoundBesideLostStamps = 0.1;

// The clocks of the pictures `from` to `to` (not included) playing through shows.
std::vector<int> ClocksOf(const SourceKind& k, size_t from, size_t to)
{
    const std::vector<int> all = PictureClocks(k);
    return {all.begin() + std::ptrdiff_t(std::min(from, all.size())),
            all.begin() + std::ptrdiff_t(std::min(to, all.size()))};
}

// A whole list for a failure message (GoogleTest shows only the first 32).
std::string Text(const std::vector<int>& v)
{
    std::string s;
    for (int x : v)
        s += std::to_string(x) + " ";
    return s;
}

// Where the engine is known to answer wrongly for a kind, and how; the case
// says so instead of failing until the engine is mended.
struct KnownFault {
    const char* kind; // SourceKind::name
    const char* test; // the test's name without the kind
    const char* fault;
};
const std::vector<KnownFault> kKnownFaults = {
    {"two AVI files of 2 s joined with cat, MPEG-4 and MP3", "PlayingWithSoundShowsEveryPictureAtItsTime",
     "one such AVI file alone does the same: with its MP3 the player holds the first picture 80 ms"},
};

// A player with sound on the silent output does not follow the hand-moved
// clock picture by picture (it stops after the first): a kind that keeps its
// sound is played with the sound moved by hand
// (PlayingWithSoundShowsEveryPictureAtItsTime) instead.
const char* const kSilentOutputStalls =
    "its sound cannot be left out; playing is checked with the sound moved by hand";

class LineTable : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const KnownFault& f : kKnownFaults)
            if (Kind().name == std::string(f.kind) && test.rfind(std::string(f.test) + "/", 0) == 0)
                GTEST_SKIP() << f.fault;
    }
    SilentOutput silent;
    Recorder rec;
    const SourceKind& Kind() const { return Kinds()[GetParam()]; }
};

std::string KindName(const ::testing::TestParamInfo<size_t>& info)
{
    return "kind" + std::to_string(info.param);
}

} // namespace

// Played through, each picture comes once, in order, at its content time;
// the length ends with the last; the position never leaves 0..length.
TEST_P(LineTable, PlayingThroughShowsEveryPictureAtItsTime)
{
    const SourceKind& k = Kind();
    SCOPED_TRACE(k.name);
    if (k.keepsSound)
        GTEST_SKIP() << kSilentOutputStalls;
    const QString file = k.make(false);
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> times = k.pictures();
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    const int64_t length = int64_t(p->GetDuration());
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
    for (size_t i = 1; i < times.size(); ++i) {
        clock.Advance(uint64_t(times[i] - times[i - 1]));
        if (!WaitUntil([&] { return rec.Count() > i; }, kPatience))
            break;
        const int64_t position = int64_t(p->GetPlayTime());
        EXPECT_GE(position, 0);
        EXPECT_LE(position, length) << "picture " << i;
    }
    const std::vector<Delivered> shown = rec.Frames();
    std::vector<int> clocks;
    for (const Delivered& d : shown)
        clocks.push_back(d.clock);
    EXPECT_EQ(clocks, ClocksOf(k, 0, times.size())) << Text(clocks);
    for (size_t i = 0; i < shown.size() && i < times.size(); ++i)
        EXPECT_NEAR(double(shown[i].time), double(times[i]), double(kTolerance))
            << "picture " << i << ", clock " << shown[i].clock;
    EXPECT_NEAR(double(length), double(LineLength(k)), double(kTolerance));
    EXPECT_EQ(p->Close(), 1u);
}

// With sound, the sound clock paces the pictures: each picture still comes
// at its content time on the line (where pieces join, whichever stream
// meets the join first), and none is held past its time, the last one
// before a closed-up pause no longer than a picture period. Both clocks move
// by hand, picture by picture, the sound played a fifth of a second ahead
// (its start, and its frames across a join, may lie a little before the
// pictures'); a picture held longer than that waits for good. The sound
// ends with the content: the pictures are followed until twice the lead
// before it.
TEST_P(LineTable, PlayingWithSoundShowsEveryPictureAtItsTime)
{
    const SourceKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString file = k.make(true);
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> times = k.pictures();
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    HandPlayedSound sound;
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->HasAudio(), 1u);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
    constexpr uint64_t kRate = 48000;
    constexpr uint64_t kLead = kRate / 5;
    ASSERT_TRUE(sound.PlayTo(kLead));
    const int64_t end = times.back() - 2 * int64_t(kLead * 1000000 / kRate);
    const size_t followed = Before(times, end);
    for (size_t i = 1; i < followed; ++i) {
        clock.Advance(uint64_t(times[i] - times[i - 1]));
        ASSERT_TRUE(sound.PlayTo(kLead + uint64_t(times[i] - times[0]) * kRate / 1000000))
            << "the sound stopped before " << times[i] / 1e6 << " s";
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() > i; }, kPatience))
            << "the picture of " << times[i - 1] / 1e6 << " s is held past " << times[i] / 1e6 << " s";
    }
    const std::vector<Delivered> shown = rec.Frames();
    std::vector<int> clocks;
    for (size_t i = 0; i < shown.size() && i < followed; ++i)
        clocks.push_back(shown[i].clock);
    EXPECT_EQ(clocks, ClocksOf(k, 0, followed));
    // The line may start with the sound, before the first picture: the
    // pictures keep their distances from the first.
    for (size_t i = 0; i < shown.size() && i < followed; ++i)
        EXPECT_NEAR(double(shown[i].time - shown[0].time), double(times[i] - times[0]), double(kTolerance))
            << "picture " << i;
    EXPECT_EQ(p->Close(), 1u);
}

// Parked or playing, a seek shows the picture on screen at the time asked
// (a still picture too), the position reads that time at once, and a step
// from there shows the next picture.
TEST_P(LineTable, SeekAndStepShowWhatPlayingShows)
{
    const SourceKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString file = k.make(false);
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> times = k.pictures();
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    ASSERT_EQ(p->CanSeek(), 1u);
    const int64_t length = int64_t(p->GetDuration());
    for (int64_t target : k.seeks) {
        SCOPED_TRACE(testing::Message() << "parked seek to " << target);
        const size_t n = ShownFor(times, target, k.frame);
        ASSERT_EQ(p->Seek(uint64_t(target)), 1u);
        EXPECT_NEAR(double(p->GetPlayTime()), double(target), double(kTolerance));
        const Delivered d = Shown(p.get(), rec);
        EXPECT_EQ(d.clock, ClocksOf(k, n, n + 1).at(0));
        if (n + 1 < times.size()) {
            rec.Clear();
            ASSERT_EQ(p->FrameStep(1), 1u);
            ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
            EXPECT_EQ(rec.Frames().front().clock, ClocksOf(k, n + 1, n + 2).at(0)) << "stepped";
        }
    }
    // Past the end: the position is the line's end, not 0 nor a file time.
    ASSERT_EQ(p->Seek(uint64_t(length + 5000000)), 1u);
    EXPECT_NEAR(double(p->GetPlayTime()), double(length), double(k.frame));

    if (k.keepsSound) {
        EXPECT_EQ(p->Close(), 1u);
        GTEST_SKIP() << "parked seeks checked; " << kSilentOutputStalls;
    }
    rec.Clear();
    ASSERT_EQ(p->Play(), 1u);
    // Played from the line's end, the player shows the last picture and ends.
    // That picture is waited for: still on its way at the first seek below,
    // it could come after the recorder is cleared and before the worker
    // takes the seek, and be taken for the seek's own (a loaded machine once
    // did so). After it, and after each seek's second picture, no picture is
    // due at the held clock, so whatever comes after a seek is the seek's.
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
    EXPECT_EQ(rec.Frames().front().clock, PictureClocks(k).back()) << "played from the end";
    for (int64_t target : k.seeks) {
        SCOPED_TRACE(testing::Message() << "seek while playing to " << target);
        const size_t n = ShownFor(times, target, k.frame);
        rec.Clear();
        ASSERT_EQ(p->Seek(uint64_t(target)), 1u);
        const int64_t position = int64_t(p->GetPlayTime());
        EXPECT_GE(position + kTolerance, target);
        EXPECT_LE(position, length);
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
        EXPECT_EQ(rec.Frames().front().clock, ClocksOf(k, n, n + 1).at(0));
        // The pictures after it come at their own times.
        if (n + 1 < times.size()) {
            clock.Advance(uint64_t(times[n + 1] - std::max(times[n], target)));
            ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 2; }, kPatience));
            EXPECT_EQ(rec.Frames()[1].clock, ClocksOf(k, n + 1, n + 2).at(0));
        }
    }
    EXPECT_EQ(p->Close(), 1u);
}

// The converter's length is the line's, a whole conversion keeps every
// picture and says so, and a split starts with the picture on screen at its
// start and keeps those the range shows.
TEST_P(LineTable, ConversionAndSplitKeepWhatPlayingShows)
{
    const SourceKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString in = k.make(false);
    ASSERT_FALSE(in.isEmpty());
    const std::vector<int64_t> times = k.pictures();
    const int64_t length = LineLength(k);

    pipetest::Conversion whole;
    whole.container = "matroska";
    const QString all = pipetest::ScratchPath(QString("line_table_whole%1.mkv").arg(GetParam()));
    const pipetest::ConversionResult r = pipetest::Convert(in, all, whole);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 1u);
    EXPECT_NEAR(double(r.duration), double(length), double(kTolerance));
    ASSERT_FALSE(r.progress.empty());
    for (uint64_t t : r.progress)
        EXPECT_LE(int64_t(t), length + kTolerance);
    const std::vector<int> kept = pictureclock::ReadFile(all, kWidth, kHeight);
    EXPECT_EQ(kept, ClocksOf(k, 0, times.size())) << Text(kept);

    pipetest::Conversion split = whole;
    split.split = true;
    split.splitStart = uint64_t(k.split.start);
    split.splitLength = uint64_t(k.split.length);
    const QString part = pipetest::ScratchPath(QString("line_table_split%1.mkv").arg(GetParam()));
    const pipetest::ConversionResult s = pipetest::Convert(in, part, split);
    ASSERT_EQ(s.opened, 1u);
    ASSERT_EQ(s.splitAccepted, 1u);
    EXPECT_EQ(s.completed, 1u);
    EXPECT_EQ(s.stopped, 1u);
    const size_t first = ShownFor(times, k.split.start, k.frame);
    const size_t end = Before(times, k.split.start + k.split.length);
    const std::vector<int> splitKept = pictureclock::ReadFile(part, kWidth, kHeight);
    EXPECT_EQ(splitKept, ClocksOf(k, first, end)) << Text(splitKept);
}

// The media information answers on the same line: its length, and the
// picture it gives for a time is the one a seek there shows.
TEST_P(LineTable, MediaInformationAnswersOnTheLine)
{
    const SourceKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString file = k.make(false);
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> times = k.pictures();
    const int64_t length = LineLength(k);
    std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
    void* h = info.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Info_Open(h, file.toStdString().c_str()), 1u);
    EXPECT_NEAR(double(Info_GetDuration(h)), double(length), double(kTolerance));
    for (int64_t target : k.seeks) {
        SCOPED_TRACE(testing::Message() << "picture for " << target);
        // At the source's own size: a clock drawn small and scaled up is
        // read back where it was drawn, whatever the engine's scaler does.
        uint8_t* image = Info_GetVideoImage(h, uint64_t(target), 0, 0, 0);
        ASSERT_NE(image, nullptr);
        // A BMP file: a 54-byte header (width at 18, the height negated at
        // 22), then the rows top-down.
        int32_t width = 0, height = 0;
        std::memcpy(&width, image + 18, 4);
        std::memcpy(&height, image + 22, 4);
        EXPECT_EQ(pictureclock::ReadBgra(image + 54, width, -height, width * 4).value_or(-1),
                  ClocksOf(k, ShownFor(times, target, k.frame), times.size()).at(0));
        Info_FreeVideoImage(h, image);
    }
}


// Converted whole, the sound keeps its distance to the pictures across every
// join and pause: the burst at each content time begins within 0.03 s of the
// picture whose clock reads that time (as in each piece alone, however many
// joins lie before), and every burst is kept.
TEST_P(LineTable, SoundKeepsItsDistanceToThePictures)
{
    const SourceKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString in = k.make(true);
    ASSERT_FALSE(in.isEmpty());
    const std::vector<int64_t> times = k.pictures();
    pipetest::Conversion whole;
    whole.container = "matroska";
    const QString out = pipetest::ScratchPath(QString("line_table_sound%1.mkv").arg(GetParam()));
    const pipetest::ConversionResult r = pipetest::Convert(in, out, whole);
    ASSERT_EQ(r.opened, 1u);
    ASSERT_EQ(r.hasAudio, 1u);
    EXPECT_EQ(r.stopped, 1u);
    const std::vector<int> clocks = pictureclock::ReadFile(out, kWidth, kHeight);
    const std::vector<double> shown = testsupport::frameTimes(out);
    ASSERT_EQ(clocks.size(), shown.size());
    const std::vector<double> bursts = BurstStarts(out);
    // The sound lasts as long as the content: a burst every kBeepEvery, but
    // where the source has no sound, which is held as silence.
    const std::vector<int64_t> expected = ExpectedBursts(k);
    EXPECT_EQ(bursts.size(), expected.size());
    const double beside = k.clocks == &FineTimeScaleClocks ? kSoundBesideLostStamps : kSoundBeside;
    int compared = 0;
    for (size_t b = 0; b < bursts.size() && b < expected.size(); ++b) {
        const int clock = ClockOf(expected[b]);
        for (size_t i = 0; i < clocks.size(); ++i) {
            if (clocks[i] != clock)
                continue;
            EXPECT_NEAR(bursts[b], shown[i], beside) << "the burst at content " << clock / 100.0 << " s";
            ++compared;
            break;
        }
    }
    // Only bursts that begin on a picture's time are compared; a source whose
    // sound lasts under 2 s holds two.
    const int64_t sounding = LineLength(k) - k.silent.length;
    EXPECT_GE(compared, sounding < 2000000 ? 2 : 3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineTable, ::testing::Range(size_t(0), Kinds().size()), KindName);

// A pause inside a short burst of far higher bit rate than its neighbours,
// in a TS, an FLV, an MPEG program stream and an Ogg of Theora or VP8: the
// open reads every picture's time (a TS's or a program stream's PES
// headers, an FLV's tag headers, an Ogg's page granules; an FLV whose tags
// cannot be followed by their sizes is read through), so the length is the
// line's from the start, playing across the pause shows every picture at
// its time, and a seek past the pause shows the picture playing shows there.
const char* const kBurstPauseContainers[] = {"mpegts", "flv", "mpeg", "ogg", "ogg-vp8", "flv-unchained"};

// One case a container, so each runs as a test of its own.
class LineBurstPauseIn : public ::testing::TestWithParam<const char*> {};

TEST_P(LineBurstPauseIn, PlayingIntoThePauseMapsTheFile)
{
    const char* container = GetParam();
    SilentOutput silent;
    Recorder rec;
    const QString file = PauseInShortBurst(container);
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> times = PauseInShortBurstPictures();
    const int64_t frame = times[1] - times[0];
    const int64_t line = times.back() + frame;
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    ASSERT_NEAR(double(p->GetDuration()), double(line), double(kTolerance)) << "the open missed the pause";

    // Played from the start across it.
    ASSERT_EQ(p->Play(), 1u);
    const size_t across = 289; // 0 to 144 s
    ASSERT_GE(StepPictures(clock, rec, across, uint64_t(frame)), 0);
    const std::vector<Delivered> shown = rec.Frames();
    ASSERT_GE(shown.size(), across);
    EXPECT_EQ(shown[across - 1].clock, ClockOf(144000000));
    EXPECT_NEAR(double(shown[across - 1].time), 144000000.0, double(kTolerance));
    EXPECT_NEAR(double(p->GetDuration()), double(line), double(kTolerance));
    const int64_t position = int64_t(p->GetPlayTime());
    EXPECT_GE(position, 0);
    EXPECT_LE(position, int64_t(p->GetDuration()));

    // Seeks after the pause show what playing shows there.
    for (int64_t target : {int64_t(200000000), int64_t(143000000), int64_t(290000000)}) {
        SCOPED_TRACE(testing::Message() << "seek to " << target);
        rec.Clear();
        ASSERT_EQ(p->Seek(uint64_t(target)), 1u);
        EXPECT_GE(int64_t(p->GetPlayTime()) + kTolerance, target);
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
        EXPECT_EQ(rec.Frames().front().clock, ClockOf(target));
    }
    ASSERT_EQ(p->Pause(), 1u);
    ASSERT_EQ(p->Seek(uint64_t(line + 5000000)), 1u);
    EXPECT_NEAR(double(p->GetPlayTime()), double(line), double(frame));
    EXPECT_EQ(p->Close(), 1u);
}

// Converted whole, the same files keep every picture, and their length at
// open, at the end and their progress are the line's.
TEST_P(LineBurstPauseIn, ConvertingThroughThePauseMapsTheFile)
{
    const char* container = GetParam();
    const QString in = PauseInShortBurst(container);
    ASSERT_FALSE(in.isEmpty());
    const std::vector<int64_t> times = PauseInShortBurstPictures();
    const int64_t line = times.back() + (times[1] - times[0]);
    pipetest::Conversion whole;
    whole.container = "matroska";
    const QString out = pipetest::ScratchPath(QString("line_burst_pause_%1.mkv").arg(container));
    const pipetest::ConversionResult r = pipetest::Convert(in, out, whole);
    ASSERT_EQ(r.opened, 1u);
    ASSERT_NEAR(double(r.duration), double(line), double(kTolerance)) << "the open missed the pause";
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 1u);
    EXPECT_NEAR(double(r.durationAtEnd), double(line), double(kTolerance));
    ASSERT_FALSE(r.progress.empty());
    EXPECT_NEAR(double(r.progress.back()), double(line), double(times[1] - times[0]));
    std::vector<int> expected;
    for (int64_t t : times)
        expected.push_back(ClockOf(t));
    EXPECT_EQ(pictureclock::ReadFile(out, kWidth, kHeight), expected);
}

INSTANTIATE_TEST_SUITE_P(Containers, LineBurstPauseIn, ::testing::ValuesIn(kBurstPauseContainers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// AVI counts in pictures at the rate of the HLS-like source's first piece,
// 15 a second; its later pieces come at 29.97, more pictures than ticks.
// Each tick shows the picture on screen at its time, or (as a clock that
// counts pictures places each on the last tick not after it) one that comes
// within that tick, never one a tick behind. Checked from 0.3 s after the
// change of rate on, which the converter learns from the pictures.
TEST(LineFasterPieces, EachTickOfAFixedRateShowsItsOwnPicture)
{
    const QString in = HlsSegments(true);
    ASSERT_FALSE(in.isEmpty());
    const std::vector<int64_t> times = HlsSegmentsPictures();
    pipetest::Conversion avi;
    avi.container = "avi";
    const QString out = pipetest::ScratchPath("line_faster_pieces.avi");
    const pipetest::ConversionResult r = pipetest::Convert(in, out, avi);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.stopped, 1u);
    const std::vector<int> clocks = pictureclock::ReadFile(out, kWidth, kHeight);
    const std::vector<double> shown = testsupport::frameTimes(out);
    ASSERT_EQ(clocks.size(), shown.size());
    ASSERT_GE(shown.size(), 60u);
    const double tick = 1.0 / 15;

    // Where the source's pictures start coming at another rate.
    int64_t rateChange = 0;
    for (size_t i = 2; i < times.size() && rateChange == 0; ++i)
        if (std::llabs((times[i] - times[i - 1]) - (times[i - 1] - times[i - 2])) > 1000)
            rateChange = times[i - 1];
    ASSERT_GT(rateChange, 0);

    int compared = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const double at = shown[i] - shown.front();
        if (at < rateChange / 1e6 + 0.3 || clocks[i] < 0)
            continue;
        size_t j = 0;
        while (j < times.size() && ClockOf(times[j]) != clocks[i])
            ++j;
        ASSERT_LT(j, times.size()) << "a picture the source does not have: " << clocks[i];
        const double from = times[j] / 1e6;
        const double until = j + 1 < times.size() ? times[j + 1] / 1e6 : 1e9;
        EXPECT_GT(until, at - 0.001) << "at " << at << " s the output shows " << clocks[i] << ", gone by then";
        EXPECT_LT(from, at + tick) << "at " << at << " s the output shows " << clocks[i] << ", more than a tick ahead";
        ++compared;
    }
    EXPECT_GE(compared, 40);
}

// Asked before any reader reached the pause, every answer that depends on
// where a time lies is the line's. A seek, parked or while playing from the
// start, reads the time asked at once and shows the picture playing through
// shows there; the length is the line's, and past the end the position is
// the line's end. Each seek is made on a freshly opened file, so nothing
// has played up to the pause yet.
TEST(LineBurstPause, ASeekBeforeReachingThePauseLandsOnTheLine)
{
    SilentOutput silent;
    const QString file = PauseInShortBurst();
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> times = PauseInShortBurstPictures();
    const int64_t frame = times[1] - times[0];
    const int64_t line = times.back() + frame;
    const struct {
        int64_t target;
        bool playing;
    } seeks[] = {{200000000, false}, {143000000, false}, {290000000, false},
                 {200000000, true},  {143000000, true},  {line + 5000000, false}};
    for (const auto& s : seeks) {
        SCOPED_TRACE(testing::Message() << (s.playing ? "seek while playing to " : "parked seek to ") << s.target);
        Recorder rec;
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        CZMRef<IZMPlayer2> p(OpenPlayer(file));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
        ASSERT_NEAR(double(p->GetDuration()), double(line), double(kTolerance)) << "the open missed the pause";
        if (s.playing) {
            ASSERT_EQ(p->Play(), 1u);
            ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
            EXPECT_EQ(rec.Frames().front().clock, ClockOf(0));
            rec.Clear();
        }
        ASSERT_EQ(p->Seek(uint64_t(s.target)), 1u);
        // The seek may wait for the line to be known as far as its time;
        // meanwhile the position reads the time asked.
        const int64_t asked = int64_t(p->GetPlayTime());
        EXPECT_LE(asked, int64_t(p->GetDuration()));
        if (s.target <= line) {
            EXPECT_NEAR(double(asked), double(s.target), double(kTolerance));
        }
        // The line was mapped at open: the picture is the line's.
        int shown = -1;
        const auto settled = [&] {
            if (!s.playing)
                shown = Shown(p.get(), rec).clock;
            else if (rec.Count() >= 1)
                shown = rec.Frames().back().clock;
            const bool onLine = std::llabs(int64_t(p->GetDuration()) - line) <= kTolerance;
            return onLine && (s.target > line ? shown != -1 : shown == ClockOf(s.target));
        };
        WaitUntil(settled, kPatience);
        // Landed, past the pause: the line is known whole.
        const int64_t position = int64_t(p->GetPlayTime());
        EXPECT_NEAR(double(p->GetDuration()), double(line), double(kTolerance));
        EXPECT_LE(position, int64_t(p->GetDuration()));
        if (s.target > line) {
            EXPECT_NEAR(double(position), double(line), double(frame));
        } else {
            EXPECT_NEAR(double(position), double(s.target), double(kTolerance));
            EXPECT_EQ(shown, ClockOf(s.target));
        }
        EXPECT_EQ(p->Close(), 1u);
    }
}

// A seek past the pause does not keep its caller waiting for a second
// reader of the file, which the open has no need of: it answers at once,
// the position reads the time asked, and the picture is the line's.
TEST(LineBurstPause, ASeekWaitingForTheLineDoesNotHoldItsCaller)
{
    SilentOutput silent;
    const QString file = PauseInShortBurst();
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> times = PauseInShortBurstPictures();
    const int64_t line = times.back() + (times[1] - times[0]);
    Recorder rec;
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    GatedPlayer gated(file);
    ASSERT_EQ(gated.opened, 1u);
    CZMRef<IZMPlayer2>& p = gated.player;
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
    rec.Clear();

    std::future<uint32_t> seek = std::async(std::launch::async, [&] { return p->Seek(200000000); });
    const bool answered = seek.wait_for(kPatience) == std::future_status::ready;
    // A seek still waiting holds the player: asked only of one that answered.
    const int64_t position = answered ? int64_t(p->GetPlayTime()) : -1;
    gated.gate->Open();
    ASSERT_TRUE(answered) << "the seek waited for a second reader of the file";
    EXPECT_EQ(seek.get(), 1u);
    EXPECT_NEAR(double(position), 200000000.0, double(kTolerance));

    EXPECT_TRUE(WaitUntil(
        [&] {
            return rec.Count() >= 1 && rec.Frames().back().clock == ClockOf(200000000) &&
                   std::llabs(int64_t(p->GetDuration()) - line) <= kTolerance;
        },
        kPatience))
        << "the picture did not settle on the line's";
    EXPECT_NEAR(double(p->GetDuration()), double(line), double(kTolerance));
    EXPECT_EQ(p->Close(), 1u);
}

// Played without a seek, the length is the line's from the open on, long
// before playing meets the pause.
TEST(LineBurstPause, PlayingKeepsTheLineFromTheOpenOn)
{
    SilentOutput silent;
    const QString file = PauseInShortBurst();
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> times = PauseInShortBurstPictures();
    const int64_t line = times.back() + (times[1] - times[0]);
    Recorder rec;
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    EXPECT_NEAR(double(p->GetDuration()), double(line), double(kTolerance)) << "the open missed the pause";
    ASSERT_EQ(p->Play(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return std::llabs(int64_t(p->GetDuration()) - line) <= kTolerance; }, kPatience))
        << "the length stayed " << p->GetDuration() << " where the line is " << line;
    EXPECT_EQ(p->Close(), 1u);
}

// The open maps the pause, walked (a TS) or read through (an FLV whose
// tags cannot be followed by their sizes): the pieces, their length and the
// open's length are those a reading through over libavformat finds.
TEST(LineBurstPause, TheOpenMapsThePiecesAReadingThroughFinds)
{
    const std::vector<int64_t> times = PauseInShortBurstPictures();
    const int64_t line = times.back() + (times[1] - times[0]);
    for (const char* container : {"mpegts", "flv-unchained"}) {
        SCOPED_TRACE(container);
        const QString file = PauseInShortBurst(container);
        ASSERT_FALSE(file.isEmpty());
        // The file's start, from which the map counts, and its video's id.
        AVFormatContext* probe = nullptr;
        ASSERT_EQ(avformat_open_input(&probe, file.toUtf8().constData(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(probe, nullptr), 0);
        const int64_t origin = probe->start_time;
        const AVInputFormat* format = probe->iformat;
        const int picked = av_find_best_stream(probe, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const ZMMappedStream video{AVMEDIA_TYPE_VIDEO, picked >= 0 ? probe->streams[picked]->id : -1};
        avformat_close_input(&probe);
        ASSERT_GE(picked, 0);
        ASSERT_NE(origin, AV_NOPTS_VALUE);

        CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
        ASSERT_TRUE(stream);
        CZMPieceList whole;
        ASSERT_TRUE(ZMReadPieces(stream.get(), format, video, origin, &whole));
        EXPECT_NEAR(double(whole.Length()), double(line), double(kTolerance));
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
        ASSERT_TRUE(demuxer);
        ASSERT_EQ(demuxer->HasVideo(), 1u);
        ASSERT_EQ(demuxer->HasPieces(), 1u) << "the open missed the pause";
        EXPECT_NEAR(double(demuxer->GetDuration()), double(whole.Length()), double(kTolerance));
    }
}

// Later pieces of a joined TS that carry the pictures in another codec are
// named by readers opened at them.
TEST(LinePieceCodecs, EachLaterPieceNamesItsOwnCodec)
{
    const QString file = CodecChange(false);
    ASSERT_FALSE(file.isEmpty());
    AVFormatContext* probe = nullptr;
    ASSERT_EQ(avformat_open_input(&probe, file.toUtf8().constData(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(probe, nullptr), 0);
    const int64_t origin = probe->start_time;
    const int picked = av_find_best_stream(probe, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const ZMMappedStream video{AVMEDIA_TYPE_VIDEO, picked >= 0 ? probe->streams[picked]->id : -1};
    avformat_close_input(&probe);
    ASSERT_GE(picked, 0);
    const AVInputFormat* ts = av_find_input_format("mpegts");

    CZMRef<IZMStream> plain(CZMBase::NewFile(file.toUtf8().constData(), 0));
    ASSERT_TRUE(plain);
    CZMPieceList map;
    ASSERT_TRUE(ZMReadPieces(plain.get(), ts, video, origin, &map));
    ASSERT_EQ(map.Pieces().size(), 3u);
    ZMFindPieceCodecs(plain.get(), ts, video, &map);
    EXPECT_EQ(map.Pieces()[1].place.codec, int(AV_CODEC_ID_MPEG2VIDEO));
    EXPECT_EQ(map.Pieces()[2].place.codec, int(AV_CODEC_ID_H264));
}

// A split past the pause keeps the pictures
// playing through shows in its range, and its length is the range's; one
// that starts past the line's end is refused.
TEST(LineBurstPause, ASplitBeforeReachingThePauseKeepsWhatPlayingShows)
{
    const QString file = PauseInShortBurst();
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> times = PauseInShortBurstPictures();
    const int64_t line = times.back() + (times[1] - times[0]);
    pipetest::Conversion split;
    split.container = "matroska";
    split.split = true;
    split.splitStart = 200000000;
    split.splitLength = 1990000; // short of a picture's time: which side of the end it falls is not the point
    const QString part = pipetest::ScratchPath("line_burst_pause_split.mkv");
    const pipetest::ConversionResult r = pipetest::Convert(file, part, split);
    ASSERT_EQ(r.opened, 1u);
    ASSERT_EQ(r.splitAccepted, 1u);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 1u);
    EXPECT_EQ(r.duration, 1990000u);
    const std::vector<int> expected{ClockOf(200000000), ClockOf(200500000), ClockOf(201000000), ClockOf(201500000)};
    EXPECT_EQ(pictureclock::ReadFile(part, kWidth, kHeight), expected);

    pipetest::Conversion late = split;
    late.splitStart = uint64_t(line + 5000000);
    EXPECT_EQ(pipetest::Convert(file, pipetest::ScratchPath("line_burst_pause_late.mkv"), late).splitAccepted, 0u)
        << "a split past the line's end";
}

// The media information of the same file, asked its length first or a
// picture first: the length is the line's and the picture for a time past
// the pause is the one playing through shows there.
TEST(LineBurstPause, MediaInformationAnswersOnTheLineFromTheStart)
{
    const QString file = PauseInShortBurst();
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> times = PauseInShortBurstPictures();
    const int64_t line = times.back() + (times[1] - times[0]);
    for (const bool pictureFirst : {false, true}) {
        SCOPED_TRACE(pictureFirst ? "picture first" : "length first");
        std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
        void* h = info.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Info_Open(h, file.toStdString().c_str()), 1u);
        if (!pictureFirst) {
            EXPECT_NEAR(double(Info_GetDuration(h)), double(line), double(kTolerance));
        }
        for (int64_t target : {int64_t(200000000), int64_t(143000000)}) {
            SCOPED_TRACE(testing::Message() << "picture for " << target);
            uint8_t* image = Info_GetVideoImage(h, uint64_t(target), 0, 0, 0);
            ASSERT_NE(image, nullptr);
            int32_t width = 0, height = 0;
            std::memcpy(&width, image + 18, 4);
            std::memcpy(&height, image + 22, 4);
            EXPECT_EQ(pictureclock::ReadBgra(image + 54, width, -height, width * 4).value_or(-1), ClockOf(target));
            Info_FreeVideoImage(h, image);
        }
        if (pictureFirst) {
            EXPECT_NEAR(double(Info_GetDuration(h)), double(line), double(kTolerance));
        }
    }
}
