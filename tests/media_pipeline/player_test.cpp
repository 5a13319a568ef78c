// The player: what its frame callback delivers while playing, seeking,
// stepping and pausing, on clips whose pictures carry their own number.
#include "base/zmbase.h"
#include "pipeline/zmplayer.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace playertest;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kFrame = 40000; // 25 fps

int NumberAt(uint64_t time)
{
    return static_cast<int>((time + kFrame / 2) / kFrame);
}

class PlayerTest : public ::testing::Test {
protected:
    SilentOutput silent;

    IZMPlayer2* Make(const QString& path, uint32_t flags = 0xFFFFFFFF)
    {
        IZMPlayer2* p = OpenPlayer(path, flags);
        if (p)
            p->SetVideoFrameHandle(&Recorder::OnFrame, &rec);
        return p;
    }
    bool PlayToEnd(IZMPlayer2* p, std::chrono::milliseconds limit = 15s)
    {
        return WaitUntil([&] { return p->IsCompleted() == 1; }, limit);
    }
    // The picture shown while parked, by its number.
    int Shown(IZMPlayer2* p)
    {
        rec.Clear();
        if (p->ShowVideoFrame() != 1 || rec.Count() == 0)
            return -1;
        return rec.Frames().back().number;
    }
    Recorder rec;
};

TEST_F(PlayerTest, PlaysEveryPictureInOrderAtItsTime)
{
    struct Case {
        const char* name;
        double audio; // seconds of sound, 0 for none
    };
    for (const Case& c : {Case{"video and audio", 2}, Case{"video only", 0}}) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        const QString clip = NumberedClip(QString("num2_%1.mp4").arg(c.audio), 2, c.audio);
        ASSERT_FALSE(clip.isEmpty());
        CZMRef<IZMPlayer2> p(Make(clip));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->HasVideo(), 1u);
        EXPECT_EQ(p->HasAudio(), c.audio > 0 ? 1u : 0u);
        EXPECT_EQ(p->GetVideoWidth(), 64u);
        EXPECT_EQ(p->GetVideoHeight(), 48u);
        EXPECT_NEAR(double(p->GetDuration()), 2e6, 1e5);
        EXPECT_EQ(p->IsCompleted(), 0u);
        ASSERT_EQ(p->Play(), 1u);
        ASSERT_TRUE(PlayToEnd(p.get()));
        const auto frames = rec.Frames();
        ASSERT_EQ(frames.size(), 50u);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].number, int(i)) << i;
            EXPECT_EQ(NumberAt(frames[i].time), int(i)) << i;
            EXPECT_EQ(frames[i].width, 64u);
            EXPECT_EQ(frames[i].format, uint32_t(28)); // AV_PIX_FMT_BGRA of this FFmpeg
        }
        // Delivered at the media's pace: about two seconds from first to last.
        const auto span = frames.back().at - frames.front().at;
        EXPECT_GT(span, 1500ms);
        EXPECT_LT(span, 4000ms);
        EXPECT_NEAR(double(p->GetPlayTime()), 1.96e6, 0.1e6);
        EXPECT_EQ(p->Close(), 1u);
        EXPECT_EQ(p->HasVideo(), 0u);
    }
}

TEST_F(PlayerTest, SeekShowsThePictureAtTheTimeAndFastSeekTheKeyFrameBefore)
{
    const QString clip = NumberedClip("num2_2.mp4", 2, 2);
    CZMRef<IZMPlayer2> p(Make(clip));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->CanSeek(), 1u);
    struct Case {
        uint64_t time;
        bool fast;
        int expected;
    };
    const Case cases[] = {
        {1000000, false, 25}, {1160000, false, 29}, {1160000, true, 20}, {400000, true, 10},
        {390000, true, 0},    {0, false, 0},        {1960000, false, 49},
    };
    ASSERT_EQ(p->Pause(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        SCOPED_TRACE(c.fast);
        ASSERT_EQ(c.fast ? p->FastSeek(c.time) : p->Seek(c.time), 1u);
        EXPECT_EQ(Shown(p.get()), c.expected);
    }
    // While playing: the first picture delivered after the seek.
    ASSERT_EQ(p->Seek(500000), 1u);
    rec.Clear();
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 3; }, 5s));
    EXPECT_EQ(rec.Frames().front().number, 13); // the first picture at or after 0.5 s
    ASSERT_EQ(p->Seek(1500000), 1u);
    rec.Clear();
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, 5s));
    EXPECT_EQ(rec.Frames().front().number, 38);
    ASSERT_EQ(p->FastSeek(1500000), 1u);
    rec.Clear();
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, 5s));
    EXPECT_EQ(rec.Frames().front().number, 30);
}

TEST_F(PlayerTest, FrameStepLandsOnePictureEitherSide)
{
    for (const double audio : {2.0, 0.0}) {
        SCOPED_TRACE(audio);
        const QString clip = NumberedClip(QString("num2_%1.mp4").arg(audio), 2, audio);
        CZMRef<IZMPlayer2> p(Make(clip));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->Pause(), 1u);
        ASSERT_EQ(p->Seek(1000000), 1u);
        ASSERT_EQ(Shown(p.get()), 25);
        rec.Clear();
        EXPECT_EQ(p->FrameStep(1), 1u);
        ASSERT_GE(rec.Count(), 1u);
        EXPECT_EQ(rec.Frames().back().number, 26);
        EXPECT_EQ(Shown(p.get()), 26); // the player rests on it
        rec.Clear();
        EXPECT_EQ(p->FrameStep(-1), 1u);
        ASSERT_GE(rec.Count(), 1u);
        EXPECT_EQ(rec.Frames().back().number, 25);
        rec.Clear();
        EXPECT_EQ(p->FrameStep(3), 1u);
        EXPECT_EQ(rec.Count(), 3u);
        EXPECT_EQ(rec.Frames().back().number, 28);
        rec.Clear();
        EXPECT_EQ(p->FrameStep(-5), 1u);
        ASSERT_GE(rec.Count(), 1u);
        EXPECT_EQ(rec.Frames().back().number, 23);
        EXPECT_EQ(p->FrameStep(0), 1u);
        // Stepping back past the start lands on the first picture.
        ASSERT_EQ(p->Seek(80000), 1u);
        ASSERT_EQ(Shown(p.get()), 2);
        rec.Clear();
        EXPECT_EQ(p->FrameStep(-5), 1u);
        ASSERT_GE(rec.Count(), 1u);
        EXPECT_EQ(rec.Frames().back().number, 0);
        // Paused afterwards: nothing more arrives.
        rec.Clear();
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(rec.Count(), 0u);
    }
}

TEST_F(PlayerTest, PauseHoldsThePositionAndStopThenPlayStartsAgain)
{
    const QString clip = NumberedClip("num2_2.mp4", 2, 2);
    CZMRef<IZMPlayer2> p(Make(clip));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 12; }, 5s));
    ASSERT_EQ(p->Pause(), 1u);
    const size_t n = rec.Count();
    const uint64_t t = p->GetPlayTime();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rec.Count(), n);
    EXPECT_EQ(p->GetPlayTime(), t);
    EXPECT_EQ(p->IsCompleted(), 0u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(PlayToEnd(p.get()));
    const auto frames = rec.Frames();
    ASSERT_EQ(frames.size(), 50u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].number, int(i));
    // Stop, then Play: from the beginning.
    EXPECT_EQ(p->Stop(), 1u);
    EXPECT_EQ(p->IsCompleted(), 0u);
    rec.Clear();
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 2; }, 5s));
    EXPECT_EQ(rec.Frames().front().number, 0);
    ASSERT_TRUE(PlayToEnd(p.get()));
    EXPECT_EQ(rec.Count(), 50u);
    // A seek after the end runs the loop again.
    rec.Clear();
    ASSERT_EQ(p->Seek(1800000), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 5; }, 5s));
    EXPECT_EQ(rec.Frames().front().number, 45);
}

}  // namespace
