// Callback renderers and the queue audio renderer, on the engine's manual
// clock and a hand-driven audio output.
#include "audioout/zmmanualaudioout.h"
#include "base/izmframeconfig.h"
#include "base/zmclock.h"
#include "render/zmcaqaudiorenderer.h"
#include "render/zmcbkaudiorenderer.h"
#include "render/zmcbkvideorenderer.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using mediatest::MakeAudio;
using mediatest::MakePicture;

namespace {

struct Calls {
    std::vector<uint64_t> times;
    uint32_t answer = 1;
};

uint32_t Record(void* user, void* frame)
{
    Calls* c = static_cast<Calls*>(user);
    c->times.push_back(static_cast<IZMFrameConfig*>(frame)->GetFrameTime());
    return c->answer;
}

TEST(CallbackVideoRenderer, RateLimitDeliversOnePer40msWhileTheTimeFollowsEveryFrame)
{
    ZMManualClock clock(5000000);
    ZMScopedClock use(&clock);
    IZMVideoRenderer* r = CZMBase::NewVideoRenderer(AV_PIX_FMT_BGRA, 64, 48);
    ASSERT_NE(r, nullptr);
    Calls calls;
    r->SetFrameHandle(&Record, &calls);
    r->SetMaxFrameRate(25);
    ZMFramePtr f = MakePicture(AV_PIX_FMT_BGRA, 64, 48);
    for (int i = 0; i < 20; ++i) {
        CZMBase::SetFrameTime(f.get(), i * 10000);
        EXPECT_EQ(r->Render(f.get()), 1u);
        EXPECT_EQ(r->GetTime(), static_cast<uint64_t>(i * 10000));
        clock.Advance(10000);
    }
    EXPECT_EQ(calls.times, (std::vector<uint64_t>{0, 40000, 80000, 120000, 160000}));
    // Direct rendering delivers inside the interval and leaves it in force.
    calls.times.clear();
    CZMBase::SetFrameTime(f.get(), 999);
    r->Render(f.get());
    r->DirectRender(f.get());
    r->Render(f.get());
    EXPECT_EQ(calls.times, (std::vector<uint64_t>{999, 999}));
    EXPECT_EQ(r->Render(nullptr), 0u);
    EXPECT_EQ(r->GetFormat(), static_cast<uint32_t>(AV_PIX_FMT_BGRA));
    r->Release();
    EXPECT_EQ(CZMCBKVideoRenderer::NewInstance(AV_PIX_FMT_BGRA, 0, 48), nullptr);
}

TEST(CallbackAudioRenderer, ClockModelsOneHundredMillisecondsInFlight)
{
    struct Case {
        uint64_t frameTime;
        int samples, rate;
        uint32_t speed;
        uint64_t after;
        uint64_t expected;
    } cases[] = {
        {1000000, 4410, 44100, 100, 0, 1000000},
        {1000000, 4410, 44100, 100, 50000, 1050000},
        {1000000, 4410, 44100, 100, 200000, 1100000},
        {1000000, 4410, 44100, 200, 30000, 1060000},
        {0, 1024, 48000, 100, 10000, 0},
    };
    for (const Case& c : cases) {
        ZMManualClock clock(1000);
        ZMScopedClock use(&clock);
        IZMAudioRenderer* r = CZMCBKAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, c.rate, 2);
        ASSERT_NE(r, nullptr);
        r->SetSpeed(c.speed);
        ZMFramePtr f = MakeAudio(AV_SAMPLE_FMT_S16, c.rate, 2, c.samples, static_cast<int64_t>(c.frameTime));
        EXPECT_EQ(r->Render(f.get()), 1u);
        clock.Advance(c.after);
        EXPECT_EQ(r->GetTime(), c.expected) << c.after << " speed " << c.speed;
        r->Release();
    }
}

TEST(CallbackAudioRenderer, RefusedFrameLeavesTheClock)
{
    ZMManualClock clock(0);
    ZMScopedClock use(&clock);
    IZMAudioRenderer* r = CZMCBKAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, 44100, 2);
    Calls calls;
    r->SetFrameHandle(&Record, &calls);
    ZMFramePtr f = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 4410, 1000000);
    EXPECT_EQ(r->Render(f.get()), 1u);
    EXPECT_EQ(r->IsEmpty(), 0u);
    calls.answer = 0;
    CZMBase::SetFrameTime(f.get(), 5000000);
    EXPECT_EQ(r->Render(f.get()), 0u);
    EXPECT_EQ(r->GetTime(), 1000000u);
    clock.Advance(100000);
    EXPECT_EQ(r->IsEmpty(), 1u);
    r->Reset();
    EXPECT_EQ(r->GetTime(), 0u);
    r->Release();
}

// Every queue renderer opened inside a test gets a hand-driven output.
struct ManualOutputs {
    std::vector<ZMManualAudioOut*> made;
    uint32_t preferredFrames = 0; // what the outputs made ask for a buffer
    static IZMAudioOut* Make(void* user, const ZMAudioOutFormat& f, ZMAudioOutDoneFn done, void* doneUser)
    {
        auto* out = new ZMManualAudioOut(f, done, doneUser);
        out->SetPreferredBufferFrames(static_cast<ManualOutputs*>(user)->preferredFrames);
        static_cast<ManualOutputs*>(user)->made.push_back(out);
        return out;
    }
    ZMScopedAudioOutMaker scope{ZMAudioOutMaker{&ManualOutputs::Make, this}};
};

TEST(QueueAudioRenderer, OpenRefusesWhatTheOutputCannotPlay)
{
    ManualOutputs outs;
    struct Case { uint32_t format, rate, channels; bool opens; } cases[] = {
        {AV_SAMPLE_FMT_DBL, 44100, 2, false},
        {AV_SAMPLE_FMT_S16P, 44100, 2, false},
        {AV_SAMPLE_FMT_S16, 44100, 6, false},
        {AV_SAMPLE_FMT_S16, 0, 2, false},
        {AV_SAMPLE_FMT_U8, 8000, 1, true},
        {AV_SAMPLE_FMT_S32, 48000, 2, true},
        {AV_SAMPLE_FMT_FLT, 44100, 2, true},
    };
    for (const Case& c : cases) {
        IZMAudioRenderer* r = CZMCAQAudioRenderer::NewInstance(c.format, c.rate, c.channels);
        EXPECT_EQ(r != nullptr, c.opens) << c.format << " " << c.channels;
        if (r) {
            EXPECT_TRUE(outs.made.back()->Running()) << "started at once";
            EXPECT_FLOAT_EQ(outs.made.back()->GetVolume(), 1.0f);
            r->Release();
        }
    }
}

TEST(QueueAudioRenderer, BuffersQueueAt576FramesAndFourFillTheQueue)
{
    ManualOutputs outs;
    auto* r = static_cast<CZMCAQAudioRenderer*>(CZMCAQAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, 44100, 2));
    ASSERT_NE(r, nullptr);
    ZMManualAudioOut* out = outs.made.back();
    EXPECT_EQ(r->BufferCapacity(), 44100u * 4);
    ZMFramePtr small = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 500, 0);
    EXPECT_EQ(r->Render(small.get()), 1u);
    EXPECT_EQ(out->QueuedCount(), 0u) << "2000 bytes stay below 2304";
    EXPECT_EQ(r->Render(small.get()), 1u);
    ASSERT_EQ(out->QueuedCount(), 1u);
    EXPECT_EQ(out->QueuedBytes(0), 4000u);
    ZMFramePtr f = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r->Render(f.get()), 1u);
    EXPECT_EQ(out->QueuedCount(), 4u);
    EXPECT_EQ(r->Render(f.get()), 0u) << "no free buffer";
    EXPECT_EQ(r->IsEmpty(), 0u);
    ASSERT_TRUE(out->CompleteNext());
    EXPECT_EQ(r->Render(f.get()), 1u);
    r->Release();
}

// An output that must ride out stalls asks for larger buffers: the renderer
// queues a buffer only once it holds that much (never under 576 frames, never
// over a buffer's capacity of a second), so its four buffers keep that much
// sound ahead of the output. The clock still follows the output's samples.
TEST(QueueAudioRenderer, BuffersQueueAtTheOutputsPreferredSize)
{
    struct Case { uint32_t rate, preferred, queuedAt; } cases[] = {
        {48000, 6000, 6000},  // an eighth of a second
        {44100, 100, 576},    // never under 576
        {8000, 20000, 8000},  // never over the capacity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred);
        ManualOutputs outs;
        outs.preferredFrames = c.preferred;
        auto* r = static_cast<CZMCAQAudioRenderer*>(CZMCAQAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, c.rate, 1));
        ASSERT_NE(r, nullptr);
        ZMManualAudioOut* out = outs.made.back();
        EXPECT_EQ(r->QueueFrames(), c.queuedAt);
        const uint32_t step = 100;
        uint32_t given = 0;
        for (; given + step < c.queuedAt; given += step) {
            ZMFramePtr f = MakeAudio(AV_SAMPLE_FMT_S16, c.rate, 1, step, 1000000 + given * 1000000ull / c.rate);
            ASSERT_EQ(r->Render(f.get()), 1u);
        }
        EXPECT_EQ(out->QueuedCount(), 0u) << given << " frames stay";
        ZMFramePtr last = MakeAudio(AV_SAMPLE_FMT_S16, c.rate, 1, step, 1000000 + given * 1000000ull / c.rate);
        ASSERT_EQ(r->Render(last.get()), 1u);
        ASSERT_EQ(out->QueuedCount(), 1u);
        EXPECT_EQ(out->QueuedBytes(0), (given + step) * 2);
        // The clock runs while the first buffer plays, before it comes back.
        out->SetSampleTime(c.queuedAt / 2);
        EXPECT_EQ(r->GetTime(), 1000000u + (c.queuedAt / 2) * 1000000ull / c.rate);
        out->SetSampleTime(given + step);
        ASSERT_TRUE(out->CompleteNext());
        EXPECT_EQ(r->GetTime(), 1000000u + (given + step) * 1000000ull / c.rate);
        r->Release();
    }
}

TEST(QueueAudioRenderer, ClockFollowsTheOutputsSampleTime)
{
    ManualOutputs outs;
    IZMAudioRenderer* r = CZMCAQAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, 44100, 2);
    ZMManualAudioOut* out = outs.made.back();
    ZMFramePtr a = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 4410, 1000000);
    ZMFramePtr b = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 4410, 1100000);
    r->Render(a.get());
    r->Render(b.get());
    EXPECT_EQ(r->GetTime(), 0u) << "nothing played yet";
    out->SetSampleTime(4410);
    ASSERT_TRUE(out->CompleteNext());
    EXPECT_EQ(r->GetTime(), 1100000u);
    struct Step { uint64_t sampleTime, expected; } steps[] = {
        {4410 + 441, 1110000}, {4410 + 2205, 1150000}, {4000, 1100000} /* below: held at the boundary */,
    };
    for (const Step& s : steps) {
        out->SetSampleTime(s.sampleTime);
        EXPECT_EQ(r->GetTime(), s.expected) << s.sampleTime;
    }
    r->SetSpeed(200);
    out->SetSampleTime(4410 + 441);
    EXPECT_EQ(r->GetTime(), 1120000u);
    r->SetSpeed(100);
    // Everything played: the clock rests at the end of the last buffer.
    out->SetSampleTime(8820);
    ASSERT_TRUE(out->CompleteNext());
    EXPECT_EQ(r->IsEmpty(), 1u);
    EXPECT_EQ(r->GetTime(), 1200000u);
    out->SetSampleTime(20000);
    EXPECT_EQ(r->GetTime(), 1200000u) << "a paused pipeline sees a steady clock";
    out->FailClock(true);
    EXPECT_EQ(r->GetTime(), 0u);
    out->FailClock(false);
    // Reset drops the queue: empty, and the clock at 0 until a buffer finishes.
    r->Render(a.get());
    r->Render(b.get());
    EXPECT_EQ(r->Reset(), 1u);
    EXPECT_EQ(out->QueuedCount(), 0u);
    EXPECT_EQ(r->IsEmpty(), 1u);
    EXPECT_EQ(r->GetTime(), 0u);
    EXPECT_EQ(r->Pause(), 1u);
    EXPECT_FALSE(out->Running());
    EXPECT_EQ(r->Restart(), 1u);
    EXPECT_TRUE(out->Running());
    r->Release();
}

void FillRamp(AVFrame* f, int samples, int16_t from)
{
    for (int i = 0; i < samples; ++i) {
        const int16_t v = static_cast<int16_t>(from + i);
        memcpy(f->data[0] + 2 * i, &v, 2);
    }
}

TEST(QueueAudioRenderer, LongFramesAreQueuedWholeNeverCut)
{
    ManualOutputs outs;
    IZMAudioRenderer* r = CZMCAQAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, 8000, 1);
    ZMManualAudioOut* out = outs.made.back();
    // Two seconds in one frame, twice the buffer size.
    ZMFramePtr big = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 16000, 0);
    FillRamp(big.get(), 16000, 0);
    ASSERT_EQ(r->Render(big.get()), 1u);
    ASSERT_EQ(out->QueuedCount(), 1u);
    ASSERT_EQ(out->QueuedBytes(0), 32000u);
    EXPECT_EQ(0, memcmp(out->QueuedData(0), big->data[0], 32000));
    // A frame that does not fit behind what the fill buffer holds joins it
    // whole: no buffer goes out under 576 frames, and nothing is cut.
    ZMFramePtr small = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 100, 2000000);
    ZMFramePtr second = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 7950, 2012500);
    FillRamp(small.get(), 100, 1000);
    FillRamp(second.get(), 7950, 3000);
    ASSERT_EQ(r->Render(small.get()), 1u);
    EXPECT_EQ(out->QueuedCount(), 1u);
    ASSERT_EQ(r->Render(second.get()), 1u);
    ASSERT_EQ(out->QueuedCount(), 2u);
    ASSERT_EQ(out->QueuedBytes(1), 200u + 15900u);
    EXPECT_EQ(0, memcmp(out->QueuedData(1), small->data[0], 200));
    EXPECT_EQ(0, memcmp(out->QueuedData(1) + 200, second->data[0], 15900));
    // The clock runs over both buffers as queued.
    out->SetSampleTime(16000);
    ASSERT_TRUE(out->CompleteNext());
    out->SetSampleTime(16000 + 8050);
    ASSERT_TRUE(out->CompleteNext());
    EXPECT_EQ(r->GetTime(), 2000000u + 8050u * 1000u / 8u);
    r->Release();
}

// The frame callback sees a frame once, when the renderer takes it: not for
// a refusal (no free buffer, or no memory for a long frame) that makes the
// caller offer the same frame again.
TEST(QueueAudioRenderer, CallbackRunsOnlyForTheFrameTaken)
{
    ManualOutputs outs;
    IZMAudioRenderer* r = CZMCAQAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, 8000, 1);
    ZMManualAudioOut* out = outs.made.back();
    Calls calls;
    r->SetFrameHandle(&Record, &calls);
    ZMFramePtr big = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 12000, 0);
    out->FailAllocations(true);
    EXPECT_EQ(r->Render(big.get()), 0u);
    EXPECT_EQ(r->Render(big.get()), 0u);
    EXPECT_TRUE(calls.times.empty());
    EXPECT_EQ(out->QueuedCount(), 0u);
    out->FailAllocations(false);
    EXPECT_EQ(r->Render(big.get()), 1u);
    EXPECT_EQ(calls.times.size(), 1u);
    ZMFramePtr f = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 600, 1500000);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(r->Render(f.get()), 1u);
    ASSERT_EQ(out->QueuedCount(), 4u);
    EXPECT_EQ(r->Render(f.get()), 0u) << "no free buffer";
    EXPECT_EQ(calls.times.size(), 4u);
    r->Release();
}

// The end of the input: what the fill buffer holds under 576 frames is
// queued when the pipeline asks whether everything has played.
TEST(QueueAudioRenderer, TheTailUnder576FramesPlaysAtTheEnd)
{
    ManualOutputs outs;
    IZMAudioRenderer* r = CZMCAQAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, 44100, 2);
    ZMManualAudioOut* out = outs.made.back();
    EXPECT_EQ(r->IsEmpty(), 1u) << "nothing handed out";
    EXPECT_EQ(out->QueuedCount(), 0u);
    ZMFramePtr f = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, 1000000);
    ZMFramePtr tail = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 500, 1023220);
    ASSERT_EQ(r->Render(f.get()), 1u);
    ASSERT_EQ(r->Render(tail.get()), 1u);
    ASSERT_EQ(out->QueuedCount(), 1u) << "2000 bytes stay below 2304";
    EXPECT_EQ(r->IsEmpty(), 0u);
    ASSERT_EQ(out->QueuedCount(), 2u);
    EXPECT_EQ(out->QueuedBytes(1), 2000u);
    EXPECT_EQ(r->IsEmpty(), 0u);
    EXPECT_EQ(out->QueuedCount(), 2u) << "queued once";
    out->SetSampleTime(1024);
    ASSERT_TRUE(out->CompleteNext());
    EXPECT_EQ(r->IsEmpty(), 0u);
    out->SetSampleTime(1524);
    ASSERT_TRUE(out->CompleteNext());
    EXPECT_EQ(r->IsEmpty(), 1u);
    EXPECT_EQ(r->GetTime(), 1023220u + 500u * 1000000u / 44100u) << "the clock ends after the tail";
    r->Release();
}

// A buffer-done callback can be on its way on the output's thread (taken off
// the output's queue, not yet run) when the renderer resets or closes. Reset
// and Close wait for it: a late callback would otherwise mark a refilled
// buffer free, or write to a buffer already freed.
TEST(QueueAudioRenderer, ResetAndCloseWaitForACallbackInFlight)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "reset");
        ManualOutputs outs;
        IZMAudioRenderer* r = CZMCAQAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, 8000, 1);
        ZMManualAudioOut* out = outs.made.back();
        ZMFramePtr a = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 600, 0);
        ZMFramePtr b = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 600, 75000);
        ASSERT_EQ(r->Render(a.get()), 1u);
        ASSERT_EQ(r->Render(b.get()), 1u);
        ASSERT_EQ(out->QueuedCount(), 2u);
        out->HoldDeliveries(true);
        std::thread device([out] { out->CompleteNext(); });
        ASSERT_TRUE(out->WaitHeld(1));
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            if (close)
                r->Release();
            else
                r->Reset();
            returned = true;
        });
        const bool waited = out->WaitAwaiting(1);
        EXPECT_TRUE(waited) << "the output waits for the callback in flight";
        EXPECT_FALSE(returned.load());
        out->ReleaseHeld();
        device.join();
        worker.join();
        if (close)
            continue;
        EXPECT_EQ(r->IsEmpty(), 1u);
        EXPECT_EQ(r->GetTime(), 0u);
        // Refilled after the reset, the buffers keep their samples and the
        // count of free ones stays true.
        ZMFramePtr c = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 600, 5000000);
        FillRamp(c.get(), 600, 7);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(r->Render(c.get()), 1u);
        EXPECT_EQ(r->Render(c.get()), 0u) << "four queued, none free";
        ASSERT_EQ(out->QueuedCount(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(out->QueuedBytes(i), 1200u);
            EXPECT_EQ(0, memcmp(out->QueuedData(i), c->data[0], 1200));
        }
        r->Release();
    }
}

TEST(RendererFactory, DefaultsAndInstanceLists)
{
    ManualOutputs outs;
    IZMAudioRenderer* def = CZMBase::NewAudioRenderer(AV_SAMPLE_FMT_FLTP, 48000, 2);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(outs.made.size(), 1u) << "the queue renderer by default";
    EXPECT_EQ(def->GetFormat(), static_cast<uint32_t>(AV_SAMPLE_FMT_FLT)) << "the packed form";
    def->Release();
    const uint32_t callbackOnly[] = {0};
    CZMBase::SetAudioRendererInstances(callbackOnly, 1);
    IZMAudioRenderer* cb = CZMBase::NewAudioRenderer(AV_SAMPLE_FMT_S16, 48000, 6);
    CZMBase::SetAudioRendererInstances(nullptr, 0);
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(outs.made.size(), 1u);
    EXPECT_EQ(cb->GetChannels(), 6u);
    cb->Release();
    IZMVideoRenderer* v = CZMBase::NewVideoRenderer(AV_PIX_FMT_YUV420P, 320, 240);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetFormat(), static_cast<uint32_t>(AV_PIX_FMT_BGRA));
    v->Release();
}

} // namespace
