// One line over every source kind of line_sources.h: playing through shows
// each picture at its content time (drawn into it), and every other answer
// agrees with that: the length, a seek (parked and playing), a frame step,
// a split and a whole conversion. The player runs on the engine clock moved
// by hand, picture by picture.
#include "api/vantrel.h"
#include "base/zmclock.h"
#include "ffprobe_json.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace playertest;
using namespace linesources;

namespace {

constexpr int64_t kTolerance = 2000; // the files' own rounding

// The picture delivered when the parked player shows its frame.
Delivered Shown(IZMPlayer2* p, Recorder& rec)
{
    rec.Clear();
    if (p->ShowVideoFrame() != 1 || rec.Count() == 0)
        return {};
    return rec.Frames().back();
}

// The clocks of every picture ffmpeg decodes from a file, in order (-1 for
// a picture without one).
std::vector<int> Clocks(const QString& path)
{
    QByteArray out;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-fps_mode",
                                       "passthrough", "-vf", QString("scale=%1:%2").arg(kWidth).arg(kHeight), "-f",
                                       "rawvideo", "-pix_fmt", "bgra", "-"},
                            &out);
    const int size = kWidth * kHeight * 4;
    std::vector<int> clocks;
    for (int at = 0; at + size <= out.size(); at += size)
        clocks.push_back(pictureclock::ReadBgra(reinterpret_cast<const uint8_t*>(out.constData() + at), kWidth,
                                                kHeight, kWidth * 4)
                             .value_or(-1));
    return clocks;
}

std::vector<int> ClocksOf(const std::vector<int64_t>& times, size_t from, size_t to)
{
    std::vector<int> v;
    for (size_t i = from; i < to && i < times.size(); ++i)
        v.push_back(ClockOf(times[i]));
    return v;
}

class LineTable : public ::testing::TestWithParam<size_t> {
protected:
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
    const QString file = k.make();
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
    EXPECT_EQ(clocks, ClocksOf(times, 0, times.size()));
    for (size_t i = 0; i < shown.size() && i < times.size(); ++i)
        EXPECT_NEAR(double(shown[i].time), double(times[i]), double(kTolerance)) << "picture " << i;
    // The last picture lasts as long as the one before it.
    const int64_t last = times.back() + (times.back() - times[times.size() - 2]);
    EXPECT_NEAR(double(length), double(last), double(kTolerance));
    EXPECT_EQ(p->Close(), 1u);
}

// Parked or playing, a seek shows the picture on screen at the time asked
// (a still picture too), the position reads that time at once, and a step
// from there shows the next picture.
TEST_P(LineTable, SeekAndStepShowWhatPlayingShows)
{
    const SourceKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString file = k.make();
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
        EXPECT_EQ(d.clock, ClockOf(times[n]));
        if (n + 1 < times.size()) {
            rec.Clear();
            ASSERT_EQ(p->FrameStep(1), 1u);
            ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
            EXPECT_EQ(rec.Frames().front().clock, ClockOf(times[n + 1])) << "stepped";
        }
    }
    // Past the end: the position stays on the line.
    ASSERT_EQ(p->Seek(uint64_t(length + 5000000)), 1u);
    EXPECT_LE(int64_t(p->GetPlayTime()), length);

    ASSERT_EQ(p->Play(), 1u);
    for (int64_t target : k.seeks) {
        SCOPED_TRACE(testing::Message() << "seek while playing to " << target);
        const size_t n = ShownFor(times, target, k.frame);
        rec.Clear();
        ASSERT_EQ(p->Seek(uint64_t(target)), 1u);
        const int64_t position = int64_t(p->GetPlayTime());
        EXPECT_GE(position + kTolerance, target);
        EXPECT_LE(position, length);
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
        EXPECT_EQ(rec.Frames().front().clock, ClockOf(times[n]));
        // The pictures after it come at their own times.
        if (n + 1 < times.size()) {
            clock.Advance(uint64_t(times[n + 1] - std::max(times[n], target)));
            ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 2; }, kPatience));
            EXPECT_EQ(rec.Frames()[1].clock, ClockOf(times[n + 1]));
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
    const QString in = k.make();
    ASSERT_FALSE(in.isEmpty());
    const std::vector<int64_t> times = k.pictures();
    const int64_t length = times.back() + (times.back() - times[times.size() - 2]);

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
    EXPECT_EQ(Clocks(all), ClocksOf(times, 0, times.size()));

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
    EXPECT_EQ(Clocks(part), ClocksOf(times, first, end));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineTable, ::testing::Range(size_t(0), Kinds().size()), KindName);
