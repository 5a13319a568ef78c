// The player: what its frame callback delivers while playing, seeking,
// stepping and pausing, on clips whose pictures carry their own number.
#include "base/zmbase.h"
#include "base/zmclock.h"
#include "pipeline/zmplayer.h"
#include "player_support.h"
#include "pipeline_support.h"
#include "test_environment.h"
#include "base/izmframeconfig.h"
#include "base/izmstream.h"
#include "audioout/zmalsaaudioout.h"
#include "sound_server.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <QFile>
#include <functional>
#include <mutex>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

using namespace playertest;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kFrame = 40000; // 25 fps

QString pipetestMedia(const QString& name, const QStringList& args)
{
    return pipetest::MakeMedia(name, args);
}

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
    bool PlayToEnd(IZMPlayer2* p, std::chrono::milliseconds limit = kPatience)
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
        // Not sooner than the media's pace (later only as the machine's load
        // makes it; the pace itself is read off the engine clock below).
        const auto span = frames.back().at - frames.front().at;
        EXPECT_GT(span, 1500ms);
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
    // With B pictures too: those before the target are not decoded, the
    // target itself is.
    {
        CZMRef<IZMPlayer2> b(Make(NumberedClip("num2_b.mp4", 2, 2, true)));
        ASSERT_TRUE(b);
        ASSERT_EQ(b->Pause(), 1u);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.time);
            ASSERT_EQ(c.fast ? b->FastSeek(c.time) : b->Seek(c.time), 1u);
            EXPECT_EQ(Shown(b.get()), c.expected);
        }
        for (uint64_t t = 0; t < 2000000; t += 120000) {
            ASSERT_EQ(b->Seek(t), 1u);
            EXPECT_EQ(Shown(b.get()), NumberAt(t + kFrame / 2 - 1)) << t;
        }
    }
    ASSERT_EQ(p->Pause(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        SCOPED_TRACE(c.fast);
        ASSERT_EQ(c.fast ? p->FastSeek(c.time) : p->Seek(c.time), 1u);
        EXPECT_EQ(Shown(p.get()), c.expected);
        // Paused after a seek, nothing played yet: the picture on screen.
        EXPECT_EQ(p->GetPlayTime(), uint64_t(c.expected) * kFrame);
    }
    // While playing: the first picture delivered after the seek.
    ASSERT_EQ(p->Seek(500000), 1u);
    rec.Clear();
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 3; }, kPatience));
    EXPECT_EQ(rec.Frames().front().number, 13); // the first picture at or after 0.5 s
    const auto next = [](const Delivered& before, const Delivered& d) { return d.number == before.number + 1; };
    const struct {
        bool fast;
        int expected;
    } playing[] = {{false, 38}, {true, 30}};
    for (const auto& c : playing) {
        SCOPED_TRACE(c.fast ? "fast seek while playing" : "seek while playing");
        const size_t from = rec.Count();
        ASSERT_EQ(c.fast ? p->FastSeek(1500000) : p->Seek(1500000), 1u);
        const auto returned = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() > SeekPictureIndex(rec.Frames(), from, returned, next); },
                              kPatience));
        const std::vector<Delivered> frames = rec.Frames();
        EXPECT_EQ(frames[SeekPictureIndex(frames, from, returned, next)].number, c.expected);
    }
}

TEST_F(PlayerTest, FrameStepLandsOnePictureEitherSide)
{
    struct Case {
        double audio;
        bool bFrames;
    };
    for (const Case& c : {Case{2.0, false}, Case{0.0, false}, Case{2.0, true}}) {
        const double audio = c.audio;
        SCOPED_TRACE(audio);
        SCOPED_TRACE(c.bFrames);
        const QString clip = c.bFrames ? NumberedClip("num2_b.mp4", 2, 2, true)
                                       : NumberedClip(QString("num2_%1.mp4").arg(audio), 2, audio);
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
        // Paused afterwards: nothing more arrives while a twin plays on.
        rec.Clear();
        ASSERT_TRUE(TwinHasPlayed(clip, 5));
        EXPECT_EQ(rec.Count(), 0u);
    }
}

TEST_F(PlayerTest, PauseHoldsThePositionAndStopThenPlayStartsAgain)
{
    const QString clip = NumberedClip("num2_2.mp4", 2, 2);
    CZMRef<IZMPlayer2> p(Make(clip));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 12; }, kPatience));
    ASSERT_EQ(p->Pause(), 1u);
    const size_t n = rec.Count();
    const uint64_t t = p->GetPlayTime();
    ASSERT_TRUE(TwinHasPlayed(clip, 8));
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
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 2; }, kPatience));
    EXPECT_EQ(rec.Frames().front().number, 0);
    ASSERT_TRUE(PlayToEnd(p.get()));
    EXPECT_EQ(rec.Count(), 50u);
    // A seek after the end runs the loop again.
    rec.Clear();
    ASSERT_EQ(p->Seek(1800000), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 5; }, kPatience));
    EXPECT_EQ(rec.Frames().front().number, 45);
}

// The media's end may come just before a pause, before the caller has
// looked: the pause still takes effect, the player resting at the end.
TEST_F(PlayerTest, PauseJustAfterTheEndRestsThereAndPlayEndsAgainAtOnce)
{
    const QString clip = NumberedClip("num1_1.mp4", 1, 1);
    CZMRef<IZMPlayer2> p(Make(clip));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(PlayToEnd(p.get()));
    const uint64_t end = p->GetPlayTime();
    EXPECT_GE(end, 900000u);
    ASSERT_EQ(p->Pause(), 1u);
    EXPECT_EQ(p->IsCompleted(), 0u);
    EXPECT_EQ(p->GetPlayTime(), end);
    EXPECT_EQ(Shown(p.get()), 24);
    EXPECT_EQ(p->Pause(), 1u);
    // Going on from the end ends the media again at once.
    rec.Clear();
    ASSERT_EQ(p->Play(), 1u);
    EXPECT_EQ(p->IsCompleted(), 1u);
    EXPECT_EQ(rec.Count(), 0u);
    // Stop, then Play: from the beginning.
    EXPECT_EQ(p->Stop(), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 2; }, kPatience));
    EXPECT_EQ(rec.Frames().front().number, 0);
}

// A stop while paused leaves no part of the pause behind: the sound, whose
// clock paces the pictures, starts again with the next Play.
TEST_F(PlayerTest, StopWhilePausedThenPlayStartsAgain)
{
    const QString clip = NumberedClip("num1_1.mp4", 1, 1);
    CZMRef<IZMPlayer2> p(Make(clip));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 5; }, kPatience));
    ASSERT_EQ(p->Pause(), 1u);
    EXPECT_EQ(p->Stop(), 1u);
    rec.Clear();
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(PlayToEnd(p.get()));
    EXPECT_EQ(rec.Count(), 25u);
}

// A short pause, on the engine clock stepped by hand: Play goes on one
// picture per 40 ms of clock, as before the pause, and never hands over in
// one go the pictures that fell due while paused.
TEST_F(PlayerTest, ShortPauseKeepsTheSpacingOfThePictures)
{
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    std::mutex mutex;
    std::vector<uint64_t> shownAt; // engine clock at each delivery
    CZMRef<IZMPlayer2> p(Make(NumberedClip("num2_0.mp4", 2, 0)));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->HasAudio(), 0u); // the player's clock is the engine clock
    rec.hook = [&](const Delivered&) {
        std::lock_guard<std::mutex> lock(mutex);
        shownAt.push_back(clock.Now());
    };
    auto shown = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return shownAt.size();
    };
    // One step of the clock, then the picture it makes due.
    auto step = [&] {
        const size_t before = shown();
        clock.Advance(kFrame);
        return WaitUntil([&] { return shown() > before; }, kPatience);
    };
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return shown() >= 1; }, kPatience));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(step()) << "picture " << i + 1;
    ASSERT_EQ(p->Pause(), 1u);
    const uint64_t pause = 600000; // fifteen pictures' time
    clock.Advance(pause);
    ASSERT_EQ(p->Play(), 1u);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(step()) << "picture " << i + 6;
    ASSERT_EQ(p->Pause(), 1u);

    const auto frames = rec.Frames();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(frames.size(), shownAt.size());
    ASSERT_EQ(frames.size(), 16u) << "pictures came in a burst after Play";
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "picture " << i);
        EXPECT_EQ(frames[i].number, int(i));
        // Each picture at its own step of the clock; those after the pause
        // later by the pause's length.
        const uint64_t due = shownAt[0] + i * kFrame + (i > 5 ? pause : 0);
        EXPECT_EQ(shownAt[i], due);
    }
}

// Median distance between consecutive deliveries.
[[maybe_unused]] std::chrono::microseconds MedianSpacing(const std::vector<Delivered>& frames)
{
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < frames.size(); ++i)
        gaps.push_back(std::chrono::duration_cast<std::chrono::microseconds>(frames[i].at - frames[i - 1].at).count());
    if (gaps.empty())
        return std::chrono::microseconds(0);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return std::chrono::microseconds(gaps[gaps.size() / 2]);
}

// With or without sound, a speed plays every picture and never faster than
// asked: the spacing has a floor whatever the load (how much wider it gets
// depends on the machine; the benchmark measures it).
TEST_F(PlayerTest, SpeedNeverPlaysFasterThanAsked)
{
    struct Case {
        double audio;
        uint32_t percent;
        std::chrono::microseconds low;
    };
    const Case cases[] = {
        {0, 100, 33ms}, {0, 200, 10ms}, {2, 100, 33ms}, {2, 200, 10ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        SCOPED_TRACE(c.percent);
        rec.Clear();
        CZMRef<IZMPlayer2> p(Make(NumberedClip(QString("num2_%1.mp4").arg(c.audio), 2, c.audio)));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->ChangeSpeed(c.percent), 1u);
        ASSERT_EQ(p->Play(), 1u);
        ASSERT_TRUE(PlayToEnd(p.get()));
        const auto frames = rec.Frames();
        EXPECT_EQ(frames.size(), 50u);
#if !defined(__SANITIZE_THREAD__) // too slow there to keep a doubled pace
        const auto median = MedianSpacing(frames);
        EXPECT_GT(median, c.low);
        std::printf("speed %u%% sound %.0f s: median spacing %lld us\n", c.percent, c.audio,
                    static_cast<long long>(median.count()));
#endif
    }
}

// Without sound the engine clock paces the pictures: at a speed each comes
// once the clock has moved by its share of the media's time, one per step,
// so the speed is seen as it is whatever the machine's load.
TEST_F(PlayerTest, SpeedSetsThePaceOfPicturesOnTheEngineClock)
{
    struct Case {
        uint32_t percent;
        uint64_t perPicture; // engine clock time between pictures
    };
    const Case cases[] = {{100, kFrame}, {200, kFrame / 2}, {50, kFrame * 2}, {400, kFrame / 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        rec.Clear();
        CZMRef<IZMPlayer2> p(Make(NumberedClip("num2_0.mp4", 2, 0)));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->HasAudio(), 0u);
        ASSERT_EQ(p->ChangeSpeed(c.percent), 1u);
        ASSERT_EQ(p->Play(), 1u);
        const int steps = StepPictures(clock, rec, 50, c.perPicture);
        ASSERT_NE(steps, -1) << "a step of the clock brought no picture: slower than asked";
        EXPECT_EQ(steps, 49) << "pictures came in a burst: faster than asked";
        const auto frames = rec.Frames();
        ASSERT_EQ(frames.size(), 50u);
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].number, int(i));
        EXPECT_EQ(p->Close(), 1u);
    }
}

TEST_F(PlayerTest, LargeSourceIsShownAtTheLargestPreviewSize)
{
    const QString big = pipetestMedia("big4k.mp4", {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=25:duration=0.2",
                                                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(big.isEmpty());
    CZMRef<IZMPlayer2> p(Make(big));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetVideoWidth(), 3840u); // the decoded size
    ASSERT_EQ(p->Pause(), 1u);
    ASSERT_EQ(p->ShowVideoFrame(), 1u);
    ASSERT_GE(rec.Count(), 1u);
    EXPECT_EQ(rec.Frames().back().width, 2048u);
    EXPECT_EQ(rec.Frames().back().height, 1536u);
    uint8_t* bmp = p->CaptureVideoImage(0, 0);
    ASSERT_NE(bmp, nullptr);
    uint32_t size = 0;
    memcpy(&size, bmp + 2, 4);
    EXPECT_EQ(size, 54u + 2048u * 1536u * 4u);
    EXPECT_EQ(p->FreeVideoImage(bmp), 1u);
    // A width of its own keeps the decoded height.
    CZMRef<IZMPlayer2> q(OpenPlayer(big, 0xFFFFFFFF, 640, 0));
    ASSERT_TRUE(q);
    Recorder r2;
    q->SetVideoFrameHandle(&Recorder::OnFrame, &r2);
    ASSERT_EQ(q->ShowVideoFrame(), 1u);
    ASSERT_GE(r2.Count(), 1u);
    EXPECT_EQ(r2.Frames().back().width, 640u);
    EXPECT_EQ(r2.Frames().back().height, 1536u);
}

struct SoundSeen {
    std::mutex m;
    std::vector<std::pair<uint32_t, uint32_t>> formats; // rate, channels
    std::vector<uint64_t> times;
    static uint32_t OnFrame(void* user, void* frame)
    {
        auto* s = static_cast<SoundSeen*>(user);
        auto* f = static_cast<IZMFrameConfig*>(frame);
        std::lock_guard<std::mutex> lock(s->m);
        s->formats.emplace_back(f->GetAudioSampleRate(), f->GetAudioChannels());
        s->times.push_back(f->GetFrameTime());
        return 1;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Get()
    {
        std::lock_guard<std::mutex> lock(m);
        return formats;
    }
    std::vector<uint64_t> Times()
    {
        std::lock_guard<std::mutex> lock(m);
        return times;
    }
};

TEST_F(PlayerTest, PlayAfterASeekWhileParkedStartsTheSoundAtTheTarget)
{
    // Key pictures every ten: showing the target picture at 1.5 s decodes
    // from 1.2 s on, and the sound of that span is read with it.
    CZMRef<IZMPlayer2> p(Make(NumberedClip("num2_2.mp4", 2, 2)));
    ASSERT_TRUE(p);
    SoundSeen seen;
    ASSERT_EQ(p->SetAudioFrameHandle(&SoundSeen::OnFrame, &seen), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 5; }, kPatience));
    ASSERT_EQ(p->Pause(), 1u);
    ASSERT_EQ(p->Seek(1500000), 1u);
    EXPECT_EQ(Shown(p.get()), 38);
    const size_t before = seen.Times().size();
    rec.Clear();
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return seen.Times().size() >= before + 3 && rec.Count() >= 3; }, kPatience));
    const std::vector<uint64_t> times = seen.Times();
    EXPECT_GE(times[before], 1500000u);
    // The pictures go on from the target at the sound's pace.
    EXPECT_GE(rec.Frames().front().number, 38);
    EXPECT_GE(p->GetPlayTime(), 1500000u);
}

TEST_F(PlayerTest, SixChannelsAreDownMixedToTwo)
{
    const QString six = pipetestMedia("six.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                                  "-ac", "6", "-c:a", "aac"});
    ASSERT_FALSE(six.isEmpty());
    CZMRef<IZMPlayer2> p(Make(six));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->HasVideo(), 0u);
    EXPECT_EQ(p->GetVideoWidth(), 0u);
    EXPECT_EQ(p->GetAudioChannels(), 6u); // the decoder's count
    SoundSeen seen;
    ASSERT_EQ(p->SetAudioFrameHandle(&SoundSeen::OnFrame, &seen), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(PlayToEnd(p.get()));
    const auto formats = seen.Get();
    ASSERT_FALSE(formats.empty());
    for (const auto& f : formats) {
        EXPECT_EQ(f.first, 48000u);
        EXPECT_EQ(f.second, 2u);
    }
    EXPECT_EQ(p->CaptureVideoImage(0, 0), nullptr); // no pictures
    EXPECT_NEAR(double(p->GetPlayTime()), 1e6, 0.1e6);
}

TEST_F(PlayerTest, AudioStreamSelection)
{
    const QString two = pipetestMedia("twoaudio.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2",
                                                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                                                       "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=22050:duration=2",
                                                       "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264",
                                                       "-preset", "ultrafast", "-c:a", "libvorbis"});
    ASSERT_FALSE(two.isEmpty());
    CZMRef<IZMPlayer2> p(Make(two));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetAudioCount(), 2u);
    EXPECT_EQ(p->GetVideoCount(), 1u);
    EXPECT_EQ(p->GetAudioSampleRate(), 44100u);
    SoundSeen seen;
    ASSERT_EQ(p->SetAudioFrameHandle(&SoundSeen::OnFrame, &seen), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 10; }, kPatience));
    EXPECT_EQ(p->SetAudioIndex(5), 0u); // no such stream: nothing changes
    EXPECT_EQ(p->GetAudioSampleRate(), 44100u);
    ASSERT_EQ(p->SetAudioIndex(1), 1u);
    EXPECT_EQ(p->GetAudioSampleRate(), 22050u);
    // The new sound plays (its callback needs the renderer to be re-set).
    ASSERT_EQ(p->SetAudioFrameHandle(&SoundSeen::OnFrame, &seen), 1u);
    ASSERT_TRUE(PlayToEnd(p.get()));
    const auto formats = seen.Get();
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.front().first, 44100u);
    EXPECT_EQ(formats.back().first, 22050u);
    // The pictures went on to the end.
    EXPECT_GE(rec.Frames().back().time, 1900000u);
}

// Subtitles from a file or from the file's own stream, captions, and the
// watermark, seen on the delivered pictures.
TEST_F(PlayerTest, SubtitleAndWatermarkSettingsShowOnThePictures)
{
    const QString srt = WriteSrt("player.srt", "HELLO WORLD");
    const QString grey = GreyClip(srt);
    ASSERT_FALSE(grey.isEmpty());
    CZMRef<IZMPlayer2> p(Make(grey));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetSubtlCount(), 1u);
    ASSERT_EQ(p->Pause(), 1u);
    ASSERT_EQ(p->Seek(1000000), 1u);
    auto show = [&] {
        rec.Clear();
        EXPECT_EQ(p->ShowVideoFrame(), 1u);
        return rec.LastPixels();
    };
    EXPECT_EQ(CountPixels(show(), White), 0);
    // Styles need a subtitle source first.
    EXPECT_EQ(p->SetSubtlTextColor(0xFF00FF00), 0u);
    EXPECT_EQ(p->SetSubtlAlpha(255), 0u);

    // A subtitle file.
    CZMRef<IZMStream> sub(CZMBase::NewFile(srt.toUtf8().constData(), 0));
    ASSERT_TRUE(sub);
    ASSERT_EQ(p->SetSubtlStream(sub.get()), 1u);
    EXPECT_GT(CountPixels(show(), White), 30);
    EXPECT_EQ(p->SetSubtlTextColor(0xFF00FF00), 1u);
    EXPECT_EQ(p->SetSubtlTextOutlineSize(0), 1u);
    const auto green = show();
    EXPECT_GT(CountPixels(green, Green), 30);
    EXPECT_EQ(CountPixels(green, White), 0);
    EXPECT_EQ(p->SetSubtlAlpha(128), 1u);
    // Something that is no subtitle file: nothing is selected.
    CZMRef<IZMStream> notSub(CZMBase::NewFile(grey.toUtf8().constData(), 0));
    EXPECT_EQ(p->SetSubtlStream(notSub.get()), 0u);
    EXPECT_EQ(CountPixels(show(), Green), 0);
    EXPECT_EQ(p->SetSubtlTextColor(0xFF00FF00), 0u);

    // The file's own subtitle stream: its packets come with the next read
    // from the file, here the seek back to the same picture.
    ASSERT_EQ(p->SetSubtlIndex(0), 1u);
    ASSERT_EQ(p->Seek(1000000), 1u);
    EXPECT_GT(CountPixels(show(), White), 30);
    // Captions replace it (this file carries none: nothing is drawn).
    EXPECT_EQ(p->EnableClosedCaption(1), 1u);
    EXPECT_EQ(p->EnableClosedCaption(1), 1u);
    EXPECT_EQ(CountPixels(show(), White), 0);
    EXPECT_EQ(p->EnableClosedCaption(0), 1u);

    // The watermark text, in red.
    EXPECT_EQ(p->GetWatermarkTextWidth(), 0.0);
    ASSERT_EQ(p->SetWatermarkText("WATERMARK"), 1u);
    EXPECT_EQ(p->SetWatermarkTextColor(0xFFFF0000), 1u);
    EXPECT_EQ(p->SetWatermarkTextSize(40), 1u);
    const auto marked = show();
    EXPECT_GT(CountPixels(marked, Red), 30);
    // The blender measures its text while it draws the text's border.
    EXPECT_EQ(p->EnableWatermarkTextBorder(1), 1u);
    show();
    EXPECT_GT(p->GetWatermarkTextWidth(), 0.0);
    EXPECT_GT(p->GetWatermarkTextHeight(), 0.0);
    EXPECT_EQ(p->EnableWatermarkTextBorder(0), 1u);
    EXPECT_EQ(p->GetWatermarkImageWidth(), 0.0);
    // Captured as shown.
    const auto again = show();
    uint8_t* bmp = p->CaptureVideoImage(0, 0);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(memcmp(bmp + 54, again.data(), again.size()), 0);
    p->FreeVideoImage(bmp);
    ASSERT_EQ(p->SetWatermarkText(nullptr), 1u);
    EXPECT_EQ(CountPixels(show(), Red), 0);

    // Flags decide first.
    CZMRef<IZMPlayer2> plain(Make(grey, ZM_PIPE_VIDEO | ZM_PIPE_AUDIO));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetSubtlCount(), 0u);
    EXPECT_EQ(plain->SetSubtlIndex(0), 0u);
    EXPECT_EQ(plain->SetSubtlStream(sub.get()), 0u);
    EXPECT_EQ(plain->EnableClosedCaption(1), 0u);
    EXPECT_EQ(plain->SetWatermarkText("x"), 0u);
    EXPECT_EQ(plain->GetWatermarkTextWidth(), 0.0);
    CZMRef<IZMPlayer2> soundOnly(Make(grey, ZM_PIPE_AUDIO));
    ASSERT_TRUE(soundOnly);
    EXPECT_EQ(soundOnly->HasVideo(), 0u);
    EXPECT_EQ(soundOnly->HasAudio(), 1u);
    EXPECT_EQ(soundOnly->GetVideoCount(), 0u);
    EXPECT_EQ(soundOnly->SetSubtlIndex(0), 0u); // no pictures to draw on
}

// Subtitles while playing: the pictures delivered during the subtitle's
// time carry it.
TEST_F(PlayerTest, SubtitleFileWhilePlaying)
{
    const QString srt = WriteSrt("player.srt", "HELLO WORLD");
    const QString grey = GreyClip(srt);
    ASSERT_FALSE(grey.isEmpty());
    CZMRef<IZMPlayer2> p(Make(grey));
    ASSERT_TRUE(p);
    CZMRef<IZMStream> sub(CZMBase::NewFile(srt.toUtf8().constData(), 0));
    ASSERT_EQ(p->SetSubtlStream(sub.get()), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 20; }, kPatience));
    EXPECT_GT(CountPixels(rec.LastPixels(), White), 30);
    ASSERT_TRUE(PlayToEnd(p.get()));
    EXPECT_EQ(rec.Count(), 50u);
}

// Every seek starts the subtitles anew: the file is read again from before
// the target, so a cue read before is drawn again.
TEST_F(PlayerTest, SubtitleFileIsReadAgainAfterEachSeek)
{
    const QString srt = WriteSrt("player.srt", "HELLO WORLD");
    const QString grey = GreyClip(srt);
    ASSERT_FALSE(grey.isEmpty());
    CZMRef<IZMPlayer2> p(Make(grey));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Pause(), 1u);
    CZMRef<IZMStream> sub(CZMBase::NewFile(srt.toUtf8().constData(), 0));
    ASSERT_EQ(p->SetSubtlStream(sub.get()), 1u);
    for (const uint64_t time : {1000000u, 500000u, 1500000u, 1000000u}) {
        SCOPED_TRACE(time);
        rec.Clear();
        ASSERT_EQ(p->Seek(time), 1u);
        ASSERT_EQ(p->ShowVideoFrame(), 1u);
        EXPECT_GT(CountPixels(rec.LastPixels(), White), 30);
    }
}

TEST_F(PlayerTest, CaptureIsTheShownPictureAsABmp)
{
    CZMRef<IZMPlayer2> p(Make(NumberedClip("num2_2.mp4", 2, 2)));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Pause(), 1u);
    ASSERT_EQ(p->Seek(1000000), 1u);
    ASSERT_EQ(Shown(p.get()), 25);
    const std::vector<uint8_t> shown = rec.LastPixels();
    ASSERT_EQ(shown.size(), 64u * 48u * 4u);
    struct Case {
        uint32_t w, h, expectW, expectH;
    };
    const Case cases[] = {{0, 0, 64, 48}, {32, 24, 32, 24}, {9000, 10, 8192, 10}, {0, 12000, 64, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        SCOPED_TRACE(c.h);
        uint8_t* bmp = p->CaptureVideoImage(c.w, c.h);
        ASSERT_NE(bmp, nullptr);
        uint32_t size = 0, width = 0;
        int32_t height = 0;
        memcpy(&size, bmp + 2, 4);
        memcpy(&width, bmp + 18, 4);
        memcpy(&height, bmp + 22, 4);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(size, 54u + c.expectW * c.expectH * 4u);
        EXPECT_EQ(width, c.expectW);
        EXPECT_EQ(height, -int32_t(c.expectH));
        if (c.w == 0 && c.h == 0) {
            EXPECT_EQ(memcmp(bmp + 54, shown.data(), shown.size()), 0);
        }
        EXPECT_EQ(p->FreeVideoImage(bmp), 1u);
    }
    EXPECT_EQ(p->FreeVideoImage(nullptr), 0u);
    // The player still rests on the same picture.
    EXPECT_EQ(Shown(p.get()), 25);
}

// Picture settings redraw the paused picture; the unprocessed view shows
// each picture before them, watermark and subtitles included.
TEST_F(PlayerTest, PictureSettingsAndTheUnprocessedView)
{
    const QString srt = WriteSrt("player.srt", "HELLO WORLD");
    const QString grey = GreyClip(srt);
    ASSERT_FALSE(grey.isEmpty());
    CZMRef<IZMPlayer2> p(Make(grey));
    ASSERT_TRUE(p);
    Recorder orig;
    EXPECT_EQ(p->EnableVideoCropBorder(1), 1u); // before any unprocessed view: kept for it
    ASSERT_EQ(p->SetOrignalVideoFrameHandle(&Recorder::OnFrame, &orig), 1u);
    EXPECT_EQ(p->SetOrignalAudioFrameHandle(&Recorder::OnFrame, &orig), 1u);
    ASSERT_EQ(p->Pause(), 1u);
    ASSERT_EQ(p->Seek(1000000), 1u);
    auto show = [&] {
        rec.Clear();
        orig.Clear();
        EXPECT_EQ(p->ShowVideoFrame(), 1u);
        return rec.LastPixels();
    };
    const auto plain = show();
    ASSERT_EQ(plain.size(), 320u * 240u * 4u);
    const int level = plain[(120 * 320 + 160) * 4 + 1];
    ASSERT_EQ(orig.Count(), 1u);
    EXPECT_EQ(orig.Frames().back().width, 320u);
    // The crop border enabled before the view existed is drawn on it.
    EXPECT_GT(CountPixels(orig.LastPixels(), White), 30);
    EXPECT_EQ(p->EnableVideoCropBorder(0), 1u);
    // Brightness: redrawn while paused.
    ASSERT_EQ(p->SetVideoBrightness(50), 1u);
    const auto darker = show();
    EXPECT_LT(darker[(120 * 320 + 160) * 4 + 1], level - 20);
    // The unprocessed view keeps the original level and no overlays.
    CZMRef<IZMStream> sub(CZMBase::NewFile(srt.toUtf8().constData(), 0));
    ASSERT_EQ(p->SetSubtlStream(sub.get()), 1u);
    ASSERT_EQ(p->SetWatermarkText("WATERMARK"), 1u);
    const auto processed = show();
    EXPECT_GT(CountPixels(processed, [](int b, int g, int r) { return b > 150 && g > 150 && r > 150; }), 30);
    ASSERT_EQ(orig.Count(), 1u);
    const auto unprocessed = orig.LastPixels();
    EXPECT_NEAR(unprocessed[(120 * 320 + 160) * 4 + 1], level, 3);
    EXPECT_EQ(CountPixels(unprocessed, White), 0);
    // Removing the view: no more unprocessed pictures.
    ASSERT_EQ(p->SetOrignalVideoView(nullptr), 1u);
    show();
    EXPECT_EQ(orig.Count(), 0u);
    EXPECT_EQ(rec.Count(), 1u);
    // Frame rate changes do not redraw; the others are accepted.
    EXPECT_EQ(p->SetVideoFrameRate(25, 1), 1u);
    EXPECT_EQ(p->SetVideoRotate(90), 1u);
    EXPECT_EQ(p->SetVideoMirror(1), 1u);
    EXPECT_EQ(p->SetVideoCrop(0.1, 0.1, 0.8, 0.8), 1u);
    EXPECT_EQ(p->SetVideoPadAndColor(0, 0), 1u);
    EXPECT_EQ(p->SetVideoAspectRatio(4, 3), 1u);
    EXPECT_EQ(p->SetVideoDeinterlace(1), 1u);
    EXPECT_EQ(p->SetVideoCropBorderScale(100), 1u);
    EXPECT_EQ(p->SetAudioDelay(10000), 1u);
    EXPECT_EQ(p->SetVideoMaxShowRate(10), 1u);
    show();
    EXPECT_EQ(rec.Count(), 1u);
}

// Program and picture stream choices, and a requested sound format.
TEST_F(PlayerTest, ProgramVideoStreamAndRequestedSoundFormat)
{
    // Two programs: the second is chosen and played; its own stream sizes hold.
    const QString ts = testsupport::fixtureDir() + "/clip_2prog.ts";
    CZMRef<IZMPlayer2> p(Make(ts));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetProgrCount(), 2u);
    EXPECT_EQ(p->SetProgrIndex(5), 0u);
    ASSERT_EQ(p->SetProgrIndex(1), 1u);
    EXPECT_EQ(p->HasVideo(), 1u);
    EXPECT_EQ(p->GetAudioSampleRate(), 48000u);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(PlayToEnd(p.get()));
    EXPECT_GE(rec.Count(), 45u);

    // Two picture streams of different sizes, without sound: switching while
    // playing shows the new stream at once and goes on at its pace.
    const QString two = pipetestMedia("twovideo.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2",
                                                       "-f", "lavfi", "-i", "testsrc2=size=96x72:rate=25:duration=2",
                                                       "-map", "0:v", "-map", "1:v", "-c:v", "libx264", "-preset",
                                                       "ultrafast"});
    ASSERT_FALSE(two.isEmpty());
    {
        // On the engine clock: the player waits for it between pictures, so
        // "at once" and "at its pace" are counted in steps of the clock.
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        rec.Clear();
        CZMRef<IZMPlayer2> q(Make(two));
        ASSERT_TRUE(q);
        EXPECT_EQ(q->GetVideoCount(), 2u);
        ASSERT_EQ(q->Play(), 1u);
        ASSERT_EQ(StepPictures(clock, rec, 10, kFrame), 9);
        const size_t old = rec.Count();
        const uint64_t before = rec.Frames().back().time;
        ASSERT_EQ(q->SetVideoIndex(1), 1u);
        EXPECT_EQ(q->GetVideoWidth(), 96u);
        ASSERT_EQ(q->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
        // The new stream's picture comes within one step of the clock (at
        // once, or as the next picture falls due), from where the old one was.
        clock.Advance(kFrame);
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() > old; }, kPatience)) << "no picture after the switch";
        const int steps = StepPictures(clock, rec, old + 40, kFrame);
        ASSERT_NE(steps, -1) << "the pictures stopped after the switch";
        auto frames = rec.Frames();
        frames.erase(frames.begin(), frames.begin() + old);
        for (const Delivered& d : frames)
            ASSERT_EQ(d.width, 96u) << "a picture of the old stream after the switch, at " << d.time;
        EXPECT_LE(frames.front().time, before + kFrame);
        EXPECT_GE(frames.front().time, before);
        // The rest at its pace, not at once: one picture per step.
        EXPECT_GE(steps, 37);
        clock.Advance(kFrame * 20);
        ASSERT_TRUE(PlayToEnd(q.get()));
        EXPECT_EQ(rec.Frames().back().width, 96u);
    }

    // A requested sound format: 22 050 Hz mono.
    CZMRef<IZMPlayer2> r(OpenPlayer(NumberedClip("num2_2.mp4", 2, 2), 0xFFFFFFFF, 0, 0, 22050, 1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetAudioSampleRate(), 44100u); // the decoder's
    SoundSeen seen;
    ASSERT_EQ(r->SetAudioFrameHandle(&SoundSeen::OnFrame, &seen), 1u);
    ASSERT_EQ(r->Play(), 1u);
    ASSERT_TRUE(PlayToEnd(r.get()));
    const auto formats = seen.Get();
    ASSERT_FALSE(formats.empty());
    for (const auto& f : formats) {
        EXPECT_EQ(f.first, 22050u);
        EXPECT_EQ(f.second, 1u);
    }
}
}  // namespace

// Played through a sound server, as on a desktop: three players at once (a
// busy server, as beside a browser or a second player) play their file to
// its end, round after round. The renderer keeps less than the device's
// buffer in flight; a server that, once it ran dry, waited for a whole device
// buffer before it played on (PulseAudio prebuffers the start threshold) held
// the sound, and with it the pictures, for good.
TEST(PlayerThroughASoundServer, PlaysToTheEndRoundAfterRound)
{
    // The project's install script brings the server and ALSA's plug-in for
    // it, so a missing one is a fault of the install, not a reason to skip.
    PrivateSoundServer server;
    ASSERT_TRUE(server.Problem().empty()) << "no sound server: " << server.Problem();
    ZMScopedAudioOutMaker pulse(PulseOutMaker());
    {
        std::unique_ptr<IZMAudioOut> probe(ZMAlsaAudioOut::Open(
            "pulse", ZMAudioOutFormat{AV_SAMPLE_FMT_S16, 44100, 2}, [](void*, ZMAudioOutBuffer*) {}, nullptr));
        ASSERT_TRUE(probe) << "ALSA has no \"pulse\" device here";
    }
    const QString clip = NumberedClip("num2_2.mp4", 2, 2);
    constexpr int kPlayers = 3;
    Recorder recs[kPlayers];
    CZMRef<IZMPlayer2> players[kPlayers];
    for (int i = 0; i < kPlayers; ++i) {
        players[i] = CZMRef<IZMPlayer2>(OpenPlayer(clip));
        ASSERT_TRUE(players[i]);
        ASSERT_EQ(players[i]->HasAudio(), 1u);
        players[i]->SetVideoFrameHandle(&Recorder::OnFrame, &recs[i]);
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < kPlayers; ++i) {
            recs[i].Clear();
            ASSERT_EQ(players[i]->Play(), 1u);
        }
        for (int i = 0; i < kPlayers; ++i) {
            SCOPED_TRACE(i);
            // Two seconds of media; the bound only ends a held player.
            ASSERT_TRUE(WaitUntil([&] { return players[i]->IsCompleted() == 1; }, kPatience))
                << "held at " << players[i]->GetPlayTime() << " us after " << recs[i].Count() << " pictures";
            // Pictures went on with the sound (a busy machine may drop late ones).
            EXPECT_GT(recs[i].Count(), 25u);
        }
        for (CZMRef<IZMPlayer2>& p : players)
            ASSERT_EQ(p->Stop(), 1u);
    }
}
