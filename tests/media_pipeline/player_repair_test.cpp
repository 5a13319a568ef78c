// The player's hard cases: one stream outlasting the other, jumps in the
// file's times, bounded steps and speeds, a sound stream that cannot be
// re-selected, callbacks that call back, and shutting down at awkward moments.
#include "base/izmstream.h"
#include "base/zmclock.h"
#include "pipeline/zmpipeline.h"
#include "pipeline/zmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <climits>

extern "C" {
#include <libavcodec/packet.h>
}
#include <sys/syscall.h>
#include <unistd.h>
#include <condition_variable>
#include <future>
#include <thread>

using namespace playertest;
using namespace std::chrono_literals;

namespace {

class PlayerRepair : public ::testing::Test {
protected:
    SilentOutput silent;
    Recorder rec;

    IZMPlayer2* Make(const QString& path)
    {
        IZMPlayer2* p = OpenPlayer(path);
        if (p)
            p->SetVideoFrameHandle(&Recorder::OnFrame, &rec);
        return p;
    }
    bool PlayToEnd(IZMPlayer2* p, std::chrono::milliseconds limit = kPatience)
    {
        return WaitUntil([&] { return p->IsCompleted() == 1; }, limit);
    }
};

// The loop ends only when both streams are over: pictures left after the
// sound ran out are all shown at their pace, and sound left after the last
// picture is played out.
TEST_F(PlayerRepair, OneStreamOutlastingTheOther)
{
    struct Case {
        const char* name;
        double video, audio;
        size_t pictures;
        double minSeconds; // the loop does not end before the longer stream
    };
    const Case cases[] = {
        {"sound ends first", 2, 0.5, 50, 1.6},
        {"pictures end first", 0.5, 2, 13, 1.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        CZMRef<IZMPlayer2> p(Make(NumberedClip(QString("uneven_%1_%2.mp4").arg(c.video).arg(c.audio), c.video, c.audio)));
        ASSERT_TRUE(p);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(p->Play(), 1u);
        ASSERT_TRUE(PlayToEnd(p.get()));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto frames = rec.Frames();
        ASSERT_EQ(frames.size(), c.pictures);
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].number, int(i));
        EXPECT_GT(took, c.minSeconds);
        // Pictures after the sound kept their pace (no burst at the end).
        if (c.video > c.audio) {
            const auto tail = frames.back().at - frames[frames.size() - 11].at;
            EXPECT_GT(tail, 300ms);
        }
    }
}

// Without sound, a TS whose times jump back or far ahead neither waits for
// the picture after the jump nor races through: the time line carries the
// jump over, and the engine clock restarts at a picture whose time still
// jumped.
TEST_F(PlayerRepair, JumpsInTheFilesTimesNeitherFreezeNorRace)
{
    const QString a = pipetest::MakeMedia("jump_a.ts", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1",
                                                        "-c:v", "mpeg2video", "-q:v", "2"});
    const QString b = pipetest::MakeMedia("jump_b.ts", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1",
                                                        "-c:v", "mpeg2video", "-q:v", "2", "-output_ts_offset", "30"});
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    auto join = [](const QString& out, const QStringList& parts) {
        QFile o(out);
        if (!o.open(QIODevice::WriteOnly))
            return false;
        for (const QString& part : parts) {
            QFile i(part);
            if (!i.open(QIODevice::ReadOnly))
                return false;
            o.write(i.readAll());
        }
        return true;
    };
    struct Case {
        const char* name;
        QStringList parts;
    };
    const Case cases[] = {
        {"times go back", {a, a}},
        {"times jump 30 s ahead", {a, b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString joined = pipetest::ScratchPath(QString("jump_%1.ts").arg(c.parts.size() + (c.parts[1] == b)));
        ASSERT_TRUE(join(joined, c.parts));
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        rec.Clear();
        CZMRef<IZMPlayer2> p(Make(joined));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->HasAudio(), 0u);
        ASSERT_EQ(p->Play(), 1u);
        // One step of the clock per picture: a player frozen until the clock
        // reaches the jump brings none after it, one racing through brings
        // many in a step; the picture after the jump may come at once.
        const int steps = StepPictures(clock, rec, 50, 40000);
        ASSERT_NE(steps, -1) << "frozen at picture " << rec.Count();
        EXPECT_GE(steps, 48) << "raced through";
        EXPECT_LE(steps, 49);
        clock.Advance(80000);
        ASSERT_TRUE(PlayToEnd(p.get()));
        EXPECT_EQ(rec.Count(), 50u);
    }
}

// Steps are capped, so the extremes neither overflow nor build a huge ring,
// and a step's wait ends when its media does.
TEST_F(PlayerRepair, FrameStepCountsAreBounded)
{
    CZMRef<IZMPlayer2> p(Make(NumberedClip("num2_2.mp4", 2, 2)));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Pause(), 1u);
    ASSERT_EQ(p->Seek(1000000), 1u);
    ASSERT_EQ(p->ShowVideoFrame(), 1u);
    rec.Clear();
    EXPECT_EQ(p->FrameStep(INT_MIN), 1u);
    ASSERT_GE(rec.Count(), 1u);
    EXPECT_EQ(rec.Frames().back().number, 0);
    rec.Clear();
    // Runs to the end of the media and returns there, well before the step's
    // own safety limit (a minute) would end it.
    std::future<uint32_t> step = std::async(std::launch::async, [&] { return p->FrameStep(INT_MAX); });
    ASSERT_EQ(step.wait_for(kPatience / 2), std::future_status::ready) << "the step did not end with the media";
    EXPECT_EQ(step.get(), 1u);
    ASSERT_GE(rec.Count(), 40u);
    EXPECT_EQ(rec.Frames().back().number, 49);
}

// Close from another thread while a long step waits under the player's
// mutex: the step lets go, Close returns and nothing is delivered after it.
// The engine clock stands still meanwhile, so the step never ends by itself:
// only its own safety limit (a minute) would free a Close that waited for it.
TEST_F(PlayerRepair, CloseEndsAStepWaitingOnAnotherThread)
{
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    CZMRef<IZMPlayer2> p(Make(NumberedClip("num10_0.mp4", 10, 0)));
    ASSERT_TRUE(p);
    const int before = BaselineThreadCount();
    ASSERT_EQ(p->Pause(), 1u);
    std::future<uint32_t> step = std::async(std::launch::async, [&] { return p->FrameStep(ZM_PLAYER_MAX_STEP); });
    ASSERT_NE(StepPictures(clock, rec, 5, 40000), -1) << "the step brought no pictures";
    std::future<uint32_t> close = std::async(std::launch::async, [&] { return p->Close(); });
    ASSERT_EQ(close.wait_for(kPatience / 2), std::future_status::ready) << "Close waited for the step to end";
    EXPECT_EQ(close.get(), 1u);
    ASSERT_EQ(step.wait_for(kPatience), std::future_status::ready);
    step.get();
    const size_t n = rec.Count();
    // Its threads gone, nothing of the player can call back any more.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }, kPatience)) << ThreadCount() << " vs " << before;
    EXPECT_EQ(rec.Count(), n);
}

// The speed stays within its bounds, so the resampling rate is never 0.
TEST_F(PlayerRepair, SpeedIsBounded)
{
    CZMRef<IZMPlayer2> p(Make(NumberedClip("num2_2.mp4", 2, 2)));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ChangeSpeed(0), 0u);
    EXPECT_EQ(p->ChangeSpeed(UINT32_MAX), 1u);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(PlayToEnd(p.get()));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(rec.Count(), 50u);
    EXPECT_GT(took, 0.3); // no faster than four times
    EXPECT_GE(p->GetPlayTime(), 1900000u);
    // Both bounds, on the engine clock without sound: four times and a
    // quarter of the speed, one picture per step of the clock.
    struct Case {
        uint32_t asked;
        uint64_t perPicture;
    };
    for (const Case& c : {Case{UINT32_MAX, 10000}, Case{1, 160000}}) {
        SCOPED_TRACE(c.asked);
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        CZMRef<IZMPlayer2> q(Make(NumberedClip("num2_0.mp4", 2, 0)));
        ASSERT_TRUE(q);
        EXPECT_EQ(q->ChangeSpeed(c.asked), 1u);
        rec.Clear();
        ASSERT_EQ(q->Play(), 1u);
        const int steps = StepPictures(clock, rec, 6, c.perPicture);
        ASSERT_NE(steps, -1) << "a step of the clock brought no picture: slower than asked";
        EXPECT_EQ(steps, 5) << "pictures came in a burst: faster than asked";
        EXPECT_EQ(rec.Count(), 6u);
        EXPECT_EQ(q->Close(), 1u);
    }
}

// A sound stream that cannot be re-selected (no renderer can be made for
// it) leaves the pictures running on the wall clock from where they were.
TEST_F(PlayerRepair, FailedSoundReselectionKeepsThePicturesGoing)
{
    const QString two = pipetest::MakeMedia(
        "twoaudio6.mkv", {"-f", "lavfi", "-i", "color=black:size=64x48:rate=25:duration=6", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100:duration=6", "-f", "lavfi", "-i",
                          "sine=frequency=880:sample_rate=22050:duration=6", "-map", "0:v", "-map", "1:a", "-map",
                          "2:a", "-vf", "geq=lum='16+N':cb=128:cr=128", "-c:v", "libx264", "-qp", "0", "-c:a", "libvorbis"});
    ASSERT_FALSE(two.isEmpty());
    CZMRef<IZMPlayer2> p(Make(two));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Seek(4000000), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 3; }, kPatience));
    // From here the engine clock, which then paces the pictures, moves by hand.
    ZMManualClock clock(ZMGetClock()->Now());
    ZMScopedClock use(&clock);
    const uint32_t none = 99;
    CZMBase::SetAudioRendererInstances(&none, 1);
    const uint32_t r = p->SetAudioIndex(1);
    CZMBase::SetAudioRendererInstances(nullptr, 0);
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(p->HasAudio(), 0u);
    const uint64_t from = rec.Frames().back().time;
    // The pictures left, shown at their pace: one per step of the clock,
    // neither frozen nor all at once.
    clock.Advance(40000);
    const int steps = StepPictures(clock, rec, [&] { return rec.Frames().back().time >= 5900000u; }, 40000);
    ASSERT_NE(steps, -1) << "the pictures stopped at " << rec.Frames().back().time;
    const int left = int((5960000 - from) / 40000);
    EXPECT_GE(steps, left - 3) << "from " << from;
    EXPECT_LE(steps, left + 1) << "from " << from;
    clock.Advance(80000);
    ASSERT_TRUE(PlayToEnd(p.get()));
}

// A frame callback that calls back into the player on the worker's own
// thread, while another thread keeps the player's mutex busy with settings
// that wait for the worker.
TEST_F(PlayerRepair, CallbacksMayCallBackIntoThePlayer)
{
    struct Case {
        const char* name;
        int action; // 0 pause, 1 play time, 2 seek to the start once
    };
    const Case cases[] = {{"Pause", 0}, {"GetPlayTime", 1}, {"Seek", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        const QString clip = NumberedClip("num2_2.mp4", 2, 2);
        CZMRef<IZMPlayer2> p(Make(clip));
        ASSERT_TRUE(p);
        std::atomic<bool> acted{false};
        std::atomic<uint64_t> seenTime{0};
        IZMPlayer2* raw = p.get();
        rec.hook = [&](const Delivered& d) {
            if (d.number != 5 || acted.exchange(true))
                return;
            if (c.action == 0)
                raw->Pause();
            else if (c.action == 1)
                seenTime = raw->GetPlayTime();
            else
                raw->Seek(0);
        };
        std::atomic<bool> busy{true};
        std::thread settings([&] {
            while (busy)
                raw->SetAudioVolume(100);
        });
        ASSERT_EQ(p->Play(), 1u);
        if (c.action == 0) {
            ASSERT_TRUE(WaitUntil([&] { return acted.load(); }, kPatience));
            // A picture already on its way when the pause came may still
            // land; after that, none while a twin plays on.
            ASSERT_TRUE(TwinHasPlayed(clip, 5));
            const size_t n = rec.Count();
            ASSERT_TRUE(TwinHasPlayed(clip, 5));
            EXPECT_EQ(rec.Count(), n); // paused
            EXPECT_LE(n, 8u);
            ASSERT_EQ(p->Play(), 1u);
        }
        ASSERT_TRUE(PlayToEnd(p.get()));
        busy = false;
        settings.join();
        rec.hook = nullptr;
        const auto frames = rec.Frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().number, 49);
        if (c.action == 1) {
            EXPECT_GT(seenTime.load(), 0u);
        }
        if (c.action == 2) {
            // Pictures 0..5, then from the start again.
            ASSERT_GT(frames.size(), 7u);
            EXPECT_EQ(frames[6].number, 0);
            EXPECT_EQ(frames.size(), 56u);
        } else {
            EXPECT_EQ(frames.size(), 50u);
        }
    }
}

// Close and Release while playing, and Release of the last reference from
// inside a frame callback: no worker is left and nothing is delivered later.
TEST_F(PlayerRepair, ShuttingDownLeavesNoThreadAndNoLateCallback)
{
    const QString clip = NumberedClip("num2_2.mp4", 2, 2);
    const int before = BaselineThreadCount();
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        rec.Clear();
        IZMPlayer2* p = Make(clip);
        ASSERT_NE(p, nullptr);
        std::mutex m;
        std::condition_variable cv;
        bool signalled = false;
        rec.hook = [&](const Delivered& d) {
            if (d.number != 5)
                return;
            std::lock_guard<std::mutex> lock(m);
            signalled = true;
            cv.notify_all();
        };
        ASSERT_EQ(p->Play(), 1u);
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return signalled; }));
        lock.unlock();
        if (way == 0) {
            EXPECT_EQ(p->Close(), 1u); // right after a callback
            p->Release();
        } else if (way == 1) {
            p->Release();
        } else {
            ASSERT_EQ(p->Pause(), 1u);
            EXPECT_EQ(p->Close(), 1u);
            p->Release();
        }
        const size_t n = rec.Count();
        // Its threads gone, nothing of the player can call back any more.
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }, kPatience)) << ThreadCount() << " vs " << before;
        EXPECT_EQ(rec.Count(), n);
        rec.hook = nullptr;
    }
}

// What the callback that drops the last reference shares with the test:
// atomics only, since that worker ends detached (nobody is left to join it).
struct LastRelease {
    std::atomic<IZMPlayer2*> player{nullptr};
    std::atomic<long> tid{0};
    std::atomic<int> calls{0};
    std::atomic<int> afterRelease{0};
    std::atomic<bool> released{false};
};
LastRelease g_last;

uint32_t ReleasingCallback(void*, void*)
{
    g_last.calls++;
    if (g_last.released)
        g_last.afterRelease++;
    if (g_last.calls == 5 && !g_last.released.exchange(true)) {
        g_last.tid = static_cast<long>(syscall(SYS_gettid));
        g_last.player.exchange(nullptr)->Release(); // the last reference goes here
    }
    return 1;
}

// The last reference dropped from inside a frame callback: the player ends
// after that loop turn and its worker ends by itself, with no later callback.
TEST_F(PlayerRepair, LastReferenceDroppedInsideAFrameCallback)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the worker ends detached; ThreadSanitizer cannot see its end";
#endif
    IZMPlayer2* p = OpenPlayer(NumberedClip("num2_2.mp4", 2, 2));
    ASSERT_NE(p, nullptr);
    g_last.player = p;
    ASSERT_EQ(p->SetVideoFrameHandle(&ReleasingCallback, nullptr), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([] { return g_last.released.load(); }, kPatience));
    const QString task = QString("/proc/self/task/%1").arg(g_last.tid.load());
    EXPECT_TRUE(WaitUntil([&] { return !QFile::exists(task); }, kPatience));
    EXPECT_EQ(g_last.afterRelease.load(), 0);
    EXPECT_EQ(g_last.calls.load(), 5);
}


// A picture drawn by an overlay waits to be shown while the caller replaces
// that overlay. The engine clock stands still (and without sound it alone
// paces the pictures), so the picture after the first one waits for as long
// as the test wants: capturing it while playing
// makes the worker hold it (and shows whether the cue or mark is on it).
// Then the clock moves on: the waiting picture and those after it are shown,
// with the new overlay or none.
TEST_F(PlayerRepair, OverlayReplacedWhileItsPictureWaits)
{
    const QString srt = WriteSrt("waiting_a.srt", "HELLO WORLD");
    const QString other = WriteSrt("waiting_b.srt", "THE SECOND FILE SHOWS");
    const QString grey = GreyClip(srt, false);
    const QString mark = pipetest::MakeMedia("waiting_mark.png",
                                             {"-f", "lavfi", "-i", "color=red:size=48x48", "-frames:v", "1"});
    ASSERT_FALSE(grey.isEmpty());
    ASSERT_FALSE(mark.isEmpty());
    auto file = [](const QString& path) { return CZMRef<IZMStream>(CZMBase::NewFile(path.toUtf8().constData(), 0)); };
    auto subtitleFile = [&](IZMPlayer2* p, const QString& path) { return p->SetSubtlStream(file(path).get()); };
    auto watermark = [](IZMPlayer2* p, const char* text) {
        p->SetWatermarkTextSize(40);
        p->SetWatermarkTextColor(0xFFFF0000);
        return p->SetWatermarkText(text);
    };
    enum After { kDrawn, kClear, kEither };
    struct Case {
        const char* what;
        std::function<bool(int, int, int)> overlay; // pixels the overlay draws
        std::function<uint32_t(IZMPlayer2*)> first;
        std::function<uint32_t(IZMPlayer2*)> replace;
        uint32_t answer;
        After after;
    };
    const Case cases[] = {
        {"the same subtitle file again", White, [&](IZMPlayer2* p) { return subtitleFile(p, srt); },
         [&](IZMPlayer2* p) { return subtitleFile(p, srt); }, 1, kDrawn},
        {"another subtitle file", White, [&](IZMPlayer2* p) { return subtitleFile(p, srt); },
         [&](IZMPlayer2* p) { return subtitleFile(p, other); }, 1, kDrawn},
        {"a file that holds no subtitles", White, [&](IZMPlayer2* p) { return subtitleFile(p, srt); },
         [&](IZMPlayer2* p) { return subtitleFile(p, grey); }, 0, kClear},
        {"no file", White, [&](IZMPlayer2* p) { return subtitleFile(p, srt); },
         [](IZMPlayer2* p) { return p->SetSubtlStream(nullptr); }, 0, kClear},
        {"the media's own subtitles", White, [&](IZMPlayer2* p) { return subtitleFile(p, srt); },
         [](IZMPlayer2* p) { return p->SetSubtlIndex(0); }, 1, kEither},
        {"captions on", White, [&](IZMPlayer2* p) { return subtitleFile(p, srt); },
         [](IZMPlayer2* p) { return p->EnableClosedCaption(1); }, 1, kClear},
        {"a file in place of the media's own subtitles", White, [](IZMPlayer2* p) { return p->SetSubtlIndex(0); },
         [&](IZMPlayer2* p) { return subtitleFile(p, other); }, 1, kDrawn},
        {"another watermark text", Red, [&](IZMPlayer2* p) { return watermark(p, "MARK"); },
         [&](IZMPlayer2* p) { return watermark(p, "OTHER MARK"); }, 1, kDrawn},
        {"the watermark text taken away", Red, [&](IZMPlayer2* p) { return watermark(p, "MARK"); },
         [](IZMPlayer2* p) { return p->SetWatermarkText(nullptr); }, 1, kClear},
        {"a watermark picture added", Red, [&](IZMPlayer2* p) { return watermark(p, "MARK"); },
         [&](IZMPlayer2* p) { return p->SetWatermarkImage(file(mark).get()); }, 1, kDrawn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZMManualClock clock(1000000000);
        ZMScopedClock still(&clock);
        rec.Clear();
        CZMRef<IZMPlayer2> p(Make(grey));
        ASSERT_TRUE(p);
        ASSERT_EQ(c.first(p.get()), 1u);
        ASSERT_EQ(p->Play(), 1u);
        // The first picture is shown at once; the next one then waits.
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
        uint8_t* bmp = p->CaptureVideoImage(0, 0);
        ASSERT_NE(bmp, nullptr);
        const std::vector<uint8_t> waiting(bmp + 54, bmp + 54 + 320 * 240 * 4);
        p->FreeVideoImage(bmp);
        ASSERT_GT(CountPixels(waiting, c.overlay), 30) << "the waiting picture carries the overlay";

        EXPECT_EQ(c.replace(p.get()), c.answer);

        // Time goes on: the waiting picture is shown, and those after it.
        clock.Advance(800000);
        ASSERT_TRUE(WaitUntil([&] { return !rec.Frames().empty() && rec.Frames().back().time >= 600000; }, kPatience));
        const auto frames = rec.Frames();
        ASSERT_GE(frames.size(), 3u);
        EXPECT_EQ(frames[1].time, 40000u) << "the picture that waited is shown next";
        const int drawn = CountPixels(rec.LastPixels(), c.overlay);
        if (c.after == kDrawn) {
            EXPECT_GT(drawn, 30);
        } else if (c.after == kClear) {
            EXPECT_EQ(drawn, 0);
        }
        EXPECT_EQ(p->Close(), 1u);
    }
}

// The read-ahead backlog the converter, the merger and the player share:
// each kind apart, in order, with its own byte count and bound.
TEST(PacketBacklog, KindsAreKeptApartInOrderAndCounted)
{
    auto packet = [](int size, int64_t pts) {
        AVPacket* p = av_packet_alloc();
        av_new_packet(p, size);
        p->pts = pts;
        return static_cast<void*>(p);
    };
    CZMPacketBacklog b;
    EXPECT_FALSE(b.IsOpen());
    b.Put(packet(10, 1), true); // no queue: let go (the sanitizer checks it is freed)
    EXPECT_EQ(b.Take(true), nullptr);
    ASSERT_EQ(b.Open(100, 50), 1u);
    struct Step {
        bool video;
        int size;
    };
    const Step steps[] = {{true, 60}, {false, 30}, {true, 50}, {false, 30}};
    int64_t pts = 0;
    for (const Step& st : steps)
        b.Put(packet(st.size, pts++), st.video);
    EXPECT_EQ(b.Bytes(true), 110u);
    EXPECT_EQ(b.Bytes(false), 60u);
    EXPECT_TRUE(b.OverBound(true));
    EXPECT_TRUE(b.OverBound(false));
    // Sound first although a picture came first.
    void* a = b.Take(false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<AVPacket*>(a)->pts, 1);
    CZMBase::FreePacket(a);
    EXPECT_EQ(b.Bytes(false), 30u);
    EXPECT_FALSE(b.OverBound(false));
    void* v = b.Take(true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(static_cast<AVPacket*>(v)->pts, 0);
    CZMBase::FreePacket(v);
    EXPECT_EQ(b.Bytes(true), 50u);
    b.Clear(true);
    EXPECT_EQ(b.Bytes(true), 0u);
    EXPECT_EQ(b.Take(true), nullptr);
    EXPECT_EQ(b.Bytes(false), 30u); // the other kind stays
    b.Close();                      // frees what is left
    EXPECT_EQ(b.Bytes(false), 0u);
}
}  // namespace
