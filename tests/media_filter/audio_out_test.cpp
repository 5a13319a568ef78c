// The audio output layer: what every output accepts, the null output's clock
// on the engine clock, and a short tone through the default output.
#include "audioout/izmaudioout.h"
#include "audioout/zmalsaaudioout.h"
#include "audioout/zmmanualaudioout.h"
#include "audioout/zmnullaudioout.h"
#include "audioout/zmpcmwriter.h"
#include "base/zmclock.h"
#include "render/zmcaqaudiorenderer.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Done {
    std::mutex m;
    std::vector<ZMAudioOutBuffer*> buffers;
    static void Fn(void* user, ZMAudioOutBuffer* b)
    {
        Done* d = static_cast<Done*>(user);
        std::lock_guard<std::mutex> lock(d->m);
        d->buffers.push_back(b);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m);
        return buffers.size();
    }
    // Waits (a minute at most, whatever the load) for the output's thread
    // to hand n buffers back.
    bool WaitFor(size_t n)
    {
        for (int i = 0; i < 60000 && Count() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Count() >= n;
    }
};

ZMAudioOutFormat Format(uint32_t fmt, uint32_t rate, uint32_t channels)
{
    ZMAudioOutFormat f;
    f.sampleFormat = fmt;
    f.sampleRate = rate;
    f.channels = channels;
    return f;
}

TEST(AudioOutput, FormatsItPlays)
{
    struct Case { uint32_t fmt, rate, channels; bool valid; uint32_t frameBytes; } cases[] = {
        {AV_SAMPLE_FMT_U8, 8000, 1, true, 1},   {AV_SAMPLE_FMT_S16, 44100, 2, true, 4},
        {AV_SAMPLE_FMT_S32, 48000, 2, true, 8}, {AV_SAMPLE_FMT_FLT, 48000, 1, true, 4},
        {AV_SAMPLE_FMT_DBL, 48000, 2, false, 0}, {AV_SAMPLE_FMT_S16P, 48000, 2, false, 0},
        {AV_SAMPLE_FMT_S16, 48000, 3, false, 6}, {AV_SAMPLE_FMT_S16, 0, 2, false, 4},
    };
    for (const Case& c : cases) {
        const ZMAudioOutFormat f = Format(c.fmt, c.rate, c.channels);
        EXPECT_EQ(f.Valid(), c.valid) << c.fmt << "/" << c.channels;
        EXPECT_EQ(f.BytesPerFrame(), c.frameBytes);
        IZMAudioOut* null = ZMNullAudioOut::Open(f, nullptr, nullptr);
        EXPECT_EQ(null != nullptr, c.valid);
        delete null;
    }
}

TEST(AudioOutput, EnqueueTakesWholeBuffersOnly)
{
    Done done;
    ZMManualAudioOut out(Format(AV_SAMPLE_FMT_S16, 44100, 2), &Done::Fn, &done);
    ZMAudioOutBuffer* b = nullptr;
    ASSERT_EQ(out.AllocateBuffer(4096, &b), ZM_AOUT_OK);
    ZMAudioOutBuffer stranger;
    struct Case { ZMAudioOutBuffer* buffer; uint32_t used; int result; } cases[] = {
        {b, 0, ZM_AOUT_EINVAL},        // nothing to play
        {b, 4097, ZM_AOUT_EINVAL},     // beyond the capacity: never cut to fit
        {b, 4094, ZM_AOUT_EINVAL},     // part of a frame
        {&stranger, 4, ZM_AOUT_EINVAL},
        {b, 4096, ZM_AOUT_OK},
        {b, 4096, ZM_AOUT_EINVAL},     // already queued
    };
    for (const Case& c : cases) {
        c.buffer->used = c.used;
        EXPECT_EQ(out.Enqueue(c.buffer), c.result) << c.used;
    }
    EXPECT_EQ(out.FreeBuffer(b), ZM_AOUT_ESTATE) << "not while queued";
    EXPECT_EQ(out.SetVolume(1.5f), ZM_AOUT_EINVAL);
    EXPECT_EQ(out.Reset(), ZM_AOUT_OK);
    EXPECT_EQ(done.Count(), 1u) << "a reset hands dropped buffers back";
    EXPECT_EQ(out.FreeBuffer(b), ZM_AOUT_OK);
}

TEST(NullAudioOutput, ConsumesAtThePaceOfTheEngineClock)
{
    ZMManualClock clock(1000000);
    ZMScopedClock use(&clock);
    Done done;
    IZMAudioOut* out = ZMNullAudioOut::Open(Format(AV_SAMPLE_FMT_S16, 44100, 2), &Done::Fn, &done);
    ASSERT_NE(out, nullptr);
    ZMAudioOutBuffer* a = nullptr;
    ZMAudioOutBuffer* b = nullptr;
    out->AllocateBuffer(4410 * 4, &a);
    out->AllocateBuffer(4410 * 4, &b);
    a->used = b->used = 4410 * 4;
    ASSERT_EQ(out->Start(), ZM_AOUT_OK);
    ASSERT_EQ(out->Enqueue(a), ZM_AOUT_OK);
    ASSERT_EQ(out->Enqueue(b), ZM_AOUT_OK);
    uint64_t t = 0;
    struct Step { uint64_t advance, sampleTime; size_t done; } steps[] = {
        {0, 0, 0}, {50000, 2205, 0}, {50000, 4410, 1}, {25000, 5512, 1}, {75000, 8820, 2}, {100000, 8820, 2},
    };
    for (const Step& s : steps) {
        clock.Advance(s.advance);
        ASSERT_TRUE(done.WaitFor(s.done));
        ASSERT_EQ(out->GetCurrentTime(&t), ZM_AOUT_OK);
        EXPECT_EQ(t, s.sampleTime);
        EXPECT_EQ(done.Count(), s.done);
    }
    // Paused, the position holds; restarted, it moves on from there.
    a->used = 4410 * 4;
    out->Enqueue(a);
    clock.Advance(10000);
    out->Pause();
    out->GetCurrentTime(&t);
    EXPECT_EQ(t, 8820u + 441);
    clock.Advance(500000);
    out->GetCurrentTime(&t);
    EXPECT_EQ(t, 8820u + 441);
    out->Start();
    clock.Advance(10000);
    out->GetCurrentTime(&t);
    EXPECT_EQ(t, 8820u + 882);
    out->Reset();
    out->GetCurrentTime(&t);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(done.Count(), 3u);
    delete out;
}

// The null output's thread hands buffers back while the renderer resets and
// closes. Reset and Close wait for a callback in flight, so the bookkeeping
// holds after every reset and (under the address sanitizer) no late callback
// touches a freed buffer. The short real sleeps only vary where the thread is
// when Reset comes; nothing here depends on how long anything takes.
TEST(NullAudioOutput, RendererResetAndCloseRaceTheConsumingThread)
{
    ZMManualClock clock(1000000);
    ZMScopedClock use(&clock);
    ZMScopedAudioOutMaker maker(ZMAudioOutMaker{
        [](void*, const ZMAudioOutFormat& f, ZMAudioOutDoneFn done, void* user) {
            return ZMNullAudioOut::Open(f, done, user);
        },
        nullptr});
    ZMFramePtr f = mediatest::MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 600, 0); // 75 ms, queued alone
    for (int round = 0; round < 24; ++round) {
        IZMAudioRenderer* r = CZMCAQAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, 8000, 1);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(r->Render(f.get()), 1u);
            ASSERT_EQ(r->Render(f.get()), 1u);
            clock.Advance(75000); // the first buffer is due
            std::this_thread::sleep_for(std::chrono::microseconds(((round * 8 + i) * 1300) % 11000));
            ASSERT_EQ(r->Reset(), 1u);
            ASSERT_EQ(r->IsEmpty(), 1u);
            ASSERT_EQ(r->GetTime(), 0u);
            // The clock stands still: this buffer stays queued, and no late
            // callback may count it free.
            ASSERT_EQ(r->Render(f.get()), 1u);
            ASSERT_EQ(r->IsEmpty(), 0u);
        }
        clock.Advance(150000);
        std::this_thread::sleep_for(std::chrono::microseconds((round * 1700) % 11000));
        r->Release();
    }
}

// ALSA's own "null" device needs no sound card: the writer thread, the
// hand-back of every buffer whole and the sample clock run for real.
TEST(AlsaAudioOutput, PlaysEveryBufferWholeOnTheNullDevice)
{
    Done done;
    IZMAudioOut* out = ZMAlsaAudioOut::Open("null", Format(AV_SAMPLE_FMT_S16, 44100, 2), &Done::Fn, &done);
    if (!out)
        GTEST_SKIP() << "ALSA's null device is not configured here";
    EXPECT_STREQ(out->Name(), "alsa");
    std::vector<ZMAudioOutBuffer*> buffers(3);
    const uint32_t sizes[] = {4 * 441, 4 * 4410, 4 * 7};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(out->AllocateBuffer(sizes[i], &buffers[i]), ZM_AOUT_OK);
        buffers[i]->used = sizes[i];
    }
    ASSERT_EQ(out->Start(), ZM_AOUT_OK);
    for (ZMAudioOutBuffer* b : buffers)
        ASSERT_EQ(out->Enqueue(b), ZM_AOUT_OK);
    ASSERT_TRUE(done.WaitFor(3));
    EXPECT_EQ(done.buffers, buffers) << "in order, each once";
    uint64_t t = 0;
    ASSERT_EQ(out->GetCurrentTime(&t), ZM_AOUT_OK);
    EXPECT_EQ(t, 441u + 4410u + 7u);
    EXPECT_EQ(out->Reset(), ZM_AOUT_OK);
    out->GetCurrentTime(&t);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(out->Stop(true), ZM_AOUT_OK);
    delete out;
}

// A playback device whose free space and delay the test sets, as a sound
// server would show them: it takes what fits and keeps every frame written,
// and has played only what the test says (delay = written - played). Room
// may also open while the writer asks for the delay (roomOnDelay), as when a
// server moves sound into buffers of its own between two calls.
struct HandDevice : IZMPcmDevice {
    explicit HandDevice(uint32_t frameBytes) : frameBytes(frameBytes) {}
    State GetState() override { return state; }
    long Avail() override { return space; }
    bool Delay(long* frames) override
    {
        *frames = static_cast<long>(Frames() - played);
        space += roomOnDelay;
        return true;
    }
    long Write(const void* data, unsigned long frames) override
    {
        const unsigned long n = std::min<unsigned long>(frames, static_cast<unsigned long>(space));
        if (n == 0)
            return -EAGAIN;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n * frameBytes);
        space -= static_cast<long>(n);
        return static_cast<long>(n);
    }
    int Recover(int) override { return -1; }
    void Start() override { state = kRunning; }
    uint64_t Frames() const { return bytes.size() / frameBytes; }

    uint32_t frameBytes;
    State state = kPrepared;
    long space = 8192;
    long roomOnDelay = 0;
    uint64_t played = 0;
    std::vector<uint8_t> bytes;
};

// Sound of the caller's, in memory of the test's.
struct Sound {
    Sound(uint32_t frames, uint32_t frameBytes) : memory(frames * frameBytes, 0x55)
    {
        buffer.data = memory.data();
        buffer.capacity = buffer.used = static_cast<uint32_t>(memory.size());
    }
    std::vector<uint8_t> memory;
    ZMAudioOutBuffer buffer;
};

constexpr unsigned long kPeriod = 1024;
const ZMPcmWriter::Clock::time_point kT0 = ZMPcmWriter::Clock::time_point() + std::chrono::hours(1);

// The last sound of a file is less than the device's start threshold; a
// server that waits for that much before it plays (as PulseAudio does once
// it ran dry) holds it. A quarter of a second later, with nothing more to
// write, the output writes a period of silence behind it, and the sound
// plays and comes back.
TEST(PcmWriter, HeldSoundGetsAPeriodOfSilenceBehindIt)
{
    using std::chrono::milliseconds;
    const struct {
        ZMAudioOutFormat format;
        uint8_t silence;
    } cases[] = {{Format(AV_SAMPLE_FMT_S16, 44100, 2), 0x00}, {Format(AV_SAMPLE_FMT_U8, 8000, 1), 0x80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.sampleFormat);
        const uint32_t fb = c.format.BytesPerFrame();
        HandDevice device(fb);
        ZMPcmWriter writer(device, c.format, kPeriod);
        Sound last(300, fb);
        std::deque<ZMAudioOutBuffer*> queue{&last.buffer};
        std::vector<ZMAudioOutBuffer*> played;
        ASSERT_TRUE(writer.Pass(queue, true, 1.0f, kT0, played));
        EXPECT_TRUE(queue.empty());
        EXPECT_EQ(device.Frames(), 300u);
        EXPECT_EQ(device.state, IZMPcmDevice::kRunning) << "short sound is started by hand";
        // Held: nothing plays, nothing more is written yet.
        for (int ms : {0, 100, 249}) {
            ASSERT_TRUE(writer.Pass(queue, true, 1.0f, kT0 + milliseconds(ms), played));
            EXPECT_EQ(device.Frames(), 300u) << ms << " ms";
        }
        ASSERT_TRUE(writer.Pass(queue, true, 1.0f, kT0 + milliseconds(250), played));
        ASSERT_EQ(device.Frames(), 300u + kPeriod) << "a period of silence behind the held sound";
        EXPECT_EQ(std::vector<uint8_t>(device.bytes.begin(), device.bytes.begin() + 300 * fb), last.memory);
        EXPECT_EQ(std::vector<uint8_t>(device.bytes.begin() + 300 * fb, device.bytes.end()),
                  std::vector<uint8_t>(kPeriod * fb, c.silence));
        EXPECT_TRUE(played.empty());
        // With a period in hand the server plays it all: the sound comes back.
        device.played = device.Frames();
        ASSERT_TRUE(writer.Pass(queue, true, 1.0f, kT0 + milliseconds(260), played));
        EXPECT_EQ(played, std::vector<ZMAudioOutBuffer*>{&last.buffer});
        EXPECT_FALSE(writer.Holding());
        EXPECT_EQ(writer.Position(), 300u + kPeriod);
    }
}

// Silence goes behind sound only when the device holds it: not while it
// plays on, while more waits to be written, while the output is paused, when
// the device has nothing of ours, or when it has a period or more of it and
// only the server is late (a busy machine).
TEST(PcmWriter, NoSilenceUnlessTheDeviceHoldsTheSound)
{
    const ZMAudioOutFormat format = Format(AV_SAMPLE_FMT_S16, 44100, 2);
    const uint32_t fb = format.BytesPerFrame();
    enum Situation { kPlaysOn, kMoreWaits, kPaused, kNothingWritten, kServerLate };
    const struct {
        const char* name;
        Situation situation;
    } cases[] = {
        {"the sound plays on slowly", kPlaysOn},
        {"more waits for room in the device", kMoreWaits},
        {"the output is paused", kPaused},
        {"nothing was written", kNothingWritten},
        {"a period in hand, the server late", kServerLate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandDevice device(fb);
        ZMPcmWriter writer(device, format, kPeriod);
        Sound first(c.situation == kServerLate ? 2 * kPeriod : 300, fb), second(100000, fb);
        std::deque<ZMAudioOutBuffer*> queue;
        if (c.situation != kNothingWritten)
            queue.push_back(&first.buffer);
        if (c.situation == kMoreWaits) {
            // The running device fills up; a little room opens now and
            // then, and the waiting sound takes it.
            queue.push_back(&second.buffer);
            device.state = IZMPcmDevice::kRunning;
            device.space = 300;
            device.roomOnDelay = 10;
        }
        std::vector<ZMAudioOutBuffer*> played;
        ASSERT_TRUE(writer.Pass(queue, true, 1.0f, kT0, played));
        for (int ms = 50; ms <= 1000; ms += 50) {
            if (c.situation == kPlaysOn)
                device.played += 10;
            ASSERT_TRUE(writer.Pass(queue, c.situation != kPaused, 1.0f, kT0 + std::chrono::milliseconds(ms),
                                    played));
        }
        EXPECT_EQ(queue.empty(), c.situation != kMoreWaits);
        // Every byte in the device is the caller's sound (0x55), none silence.
        EXPECT_EQ(static_cast<size_t>(std::count(device.bytes.begin(), device.bytes.end(), 0x55)),
                  device.bytes.size());
        EXPECT_EQ(device.bytes.empty(), c.situation == kNothingWritten);
    }
}

// A device that fails again after every recovery (a sound server gone
// wrong) costs the writer a few tries a turn: its thread may run at
// real-time priority and must never spin on it.
TEST(PcmWriter, ADeviceFailingAfterEveryRecoveryWaitsForTheNextTurn)
{
    // Ends a writer that would try for ever, so that the test fails instead
    // of hanging.
    static constexpr int kGiveUp = 1000;
    struct FailingDevice : HandDevice {
        using HandDevice::HandDevice;
        long Avail() override { return recoveries < kGiveUp ? -EPIPE : 0; }
        int Recover(int) override
        {
            ++recoveries;
            return 0;
        }
        int recoveries = 0;
    };
    const ZMAudioOutFormat format = Format(AV_SAMPLE_FMT_S16, 44100, 2);
    FailingDevice device(format.BytesPerFrame());
    ZMPcmWriter writer(device, format, kPeriod);
    Sound sound(300, format.BytesPerFrame());
    std::deque<ZMAudioOutBuffer*> queue{&sound.buffer};
    std::vector<ZMAudioOutBuffer*> played;
    for (int turn = 1; turn <= 3; ++turn) {
        ASSERT_TRUE(writer.Pass(queue, true, 1.0f, kT0, played)) << "recovered, so not failed for good";
        EXPECT_EQ(device.recoveries, turn * ZMPcmWriter::kRecoveriesPerPass);
    }
    EXPECT_EQ(queue.size(), 1u) << "nothing written";
}

// Who handed each buffer back: one played comes back on the output's own
// thread, one dropped on the thread that stopped the output.
struct DoneOn {
    std::mutex m;
    std::vector<ZMAudioOutBuffer*> buffers;
    std::vector<std::thread::id> threads;
    static void Fn(void* user, ZMAudioOutBuffer* b)
    {
        DoneOn* d = static_cast<DoneOn*>(user);
        std::lock_guard<std::mutex> lock(d->m);
        d->buffers.push_back(b);
        d->threads.push_back(std::this_thread::get_id());
    }
};

// A Stop that is not immediate plays a running output's queue out before it
// returns (every buffer back in order from the output's thread), and stops a
// paused output at once (every buffer dropped, back on the stopping thread).
// The engine clock moves only while Stop waits, so the null output can only
// play out inside the Stop.
TEST(ThreadedAudioOutputs, StopPlaysTheQueueOutOnlyWhileRunning)
{
    ZMManualClock clock(1000000);
    ZMScopedClock use(&clock);
    const ZMAudioOutFormat format = Format(AV_SAMPLE_FMT_S16, 44100, 2);
    struct Case { const char* output; bool running; } cases[] = {
        {"null", true}, {"null", false}, {"alsa", true}, {"alsa", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + (c.running ? " running" : " paused"));
        DoneOn done;
        // Disposed before `done` goes, also when an assertion ends the case.
        std::unique_ptr<IZMAudioOut> out(std::strcmp(c.output, "null") == 0
                                             ? ZMNullAudioOut::Open(format, &DoneOn::Fn, &done)
                                             : ZMAlsaAudioOut::Open("null", format, &DoneOn::Fn, &done));
        if (!out) {
            ASSERT_STRNE(c.output, "null");
            continue; // ALSA's null device is not configured here
        }
        std::vector<ZMAudioOutBuffer*> buffers(3);
        for (ZMAudioOutBuffer*& b : buffers) {
            ASSERT_EQ(out->AllocateBuffer(441 * 4, &b), ZM_AOUT_OK);
            b->used = 441 * 4;
        }
        ASSERT_EQ(out->Start(), ZM_AOUT_OK);
        if (!c.running) {
            ASSERT_EQ(out->Pause(), ZM_AOUT_OK);
        }
        for (ZMAudioOutBuffer* b : buffers)
            ASSERT_EQ(out->Enqueue(b), ZM_AOUT_OK);
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            EXPECT_EQ(out->Stop(false), ZM_AOUT_OK);
            stopped = true;
        });
        const std::thread::id stopperId = stopper.get_id();
        for (int i = 0; i < 300000 && !stopped; ++i) {
            clock.Advance(1000);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        stopper.join();
        EXPECT_EQ(done.buffers, buffers) << "in order, each once";
        for (const std::thread::id& id : done.threads) {
            if (c.running) {
                EXPECT_NE(id, stopperId) << "played out, not dropped";
            } else {
                EXPECT_EQ(id, stopperId) << "dropped by the stop";
            }
        }
    }
}

// A short tone through whatever the machine has: the ALSA default device, or
// the null output when there is no sound device (CI).
TEST(AudioOutputSmoke, PlaysAShortToneThroughTheDefaultOutput)
{
    IZMAudioRenderer* r = CZMCAQAudioRenderer::NewInstance(AV_SAMPLE_FMT_S16, 48000, 2);
    ASSERT_NE(r, nullptr);
    const int frames = 48000 / 5; // 200 ms
    int rendered = 0;
    int64_t time = 0;
    while (rendered < frames) {
        const int n = std::min(1024, frames - rendered);
        ZMFramePtr f = mediatest::MakeAudio(AV_SAMPLE_FMT_S16, 48000, 2, n, time);
        int16_t* s = reinterpret_cast<int16_t*>(f->data[0]);
        for (int i = 0; i < n; ++i)
            s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(3000 * std::sin(2 * M_PI * 440 * (rendered + i) / 48000));
        for (int tries = 0; r->Render(f.get()) != 1; ++tries) {
            ASSERT_LT(tries, 60000) << "the output never freed a buffer";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        rendered += n;
        time += av_rescale(n, 1000000, 48000);
    }
    for (int tries = 0; !r->IsEmpty(); ++tries) {
        ASSERT_LT(tries, 60000) << "the tone never finished";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(r->GetTime(), 190000u);
    EXPECT_LE(r->GetTime(), 210000u);
    r->Release();
}

} // namespace
