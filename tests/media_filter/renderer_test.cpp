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

#include <cstring>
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
    static IZMAudioOut* Make(void* user, const ZMAudioOutFormat& f, ZMAudioOutDoneFn done, void* doneUser)
    {
        auto* out = new ZMManualAudioOut(f, done, doneUser);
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

TEST(QueueAudioRenderer, LongFramesAreQueuedWholeNeverCut)
{
    ManualOutputs outs;
    IZMAudioRenderer* r = CZMCAQAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, 8000, 1);
    ZMManualAudioOut* out = outs.made.back();
    // Two seconds in one frame, twice the buffer size.
    ZMFramePtr big = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 16000, 0);
    for (int i = 0; i < 16000; ++i) {
        const int16_t v = static_cast<int16_t>(i);
        memcpy(big->data[0] + 2 * i, &v, 2);
    }
    ASSERT_EQ(r->Render(big.get()), 1u);
    ASSERT_EQ(out->QueuedCount(), 1u);
    ASSERT_EQ(out->QueuedBytes(0), 32000u);
    EXPECT_EQ(0, memcmp(out->QueuedData(0), big->data[0], 32000));
    // A frame that does not fit behind what the fill buffer holds moves on.
    ZMFramePtr small = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 100, 2000000);
    ZMFramePtr second = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 7950, 2012500);
    ASSERT_EQ(r->Render(small.get()), 1u);
    EXPECT_EQ(out->QueuedCount(), 1u);
    ASSERT_EQ(r->Render(second.get()), 1u);
    ASSERT_EQ(out->QueuedCount(), 3u);
    EXPECT_EQ(out->QueuedBytes(1), 200u);
    EXPECT_EQ(out->QueuedBytes(2), 15900u);
    r->Release();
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
