// The ALSA output through a sound server of the test's own (ALSA's "pulse"
// device), recorded from the server's sink: the output keeps enough sound
// in flight for a busy desktop, its writer gets the processor ahead of
// ordinary threads where the system allows it, and sound fed again after
// the device ran dry plays on.
#include "audioout/izmaudioout.h"
#include "audioout/zmalsaaudioout.h"
#include "audioout/zmsoundthreadpriority.h"
#include "sound_server.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = SinkRecording::kRate; // the sink's: no resampling between
constexpr int kQuiet = 4000, kLoud = 12000; // amplitudes of the two stretches

bool WaitUntil(const std::function<bool()>& done)
{
    // A safety net against a hang: a busy machine under the sanitizers may
    // take many seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Done {
    std::mutex m;
    size_t count = 0;
    static void Fn(void* user, ZMAudioOutBuffer*)
    {
        Done* d = static_cast<Done*>(user);
        std::lock_guard<std::mutex> lock(d->m);
        ++d->count;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m);
        return count;
    }
};

// What the sink played, by 5 ms windows: how long it was quiet tone and
// loud tone, and how long it has been silent since the last quiet tone
// while no loud tone came yet.
struct Heard {
    double quietMs = 0, loudMs = 0, silenceAfterQuietMs = 0;
};

Heard Listen(const std::vector<int16_t>& s)
{
    constexpr int kWindow = kRate / 200;
    Heard h;
    double silence = 0;
    for (size_t at = 0; at + kWindow <= s.size(); at += kWindow) {
        double sum = 0;
        for (int i = 0; i < kWindow; ++i)
            sum += double(s[at + i]) * s[at + i];
        const double rms = std::sqrt(sum / kWindow);
        // A sine's RMS is its amplitude / sqrt(2): 2828 and 8485 here.
        if (rms > 1500 && rms < 4500)
            h.quietMs += 5;
        else if (rms > 6000)
            h.loudMs += 5;
        silence = rms < 300 ? silence + 5 : 0;
    }
    if (h.quietMs > 0 && h.loudMs == 0)
        h.silenceAfterQuietMs = silence;
    return h;
}

// Fills buffers of `frames` stereo frames with a 440 Hz tone, carrying on
// its phase from `*phase`.
void Tone(ZMAudioOutBuffer* b, uint32_t frames, int amplitude, uint64_t* phase)
{
    int16_t* s = reinterpret_cast<int16_t*>(b->data);
    for (uint32_t i = 0; i < frames; ++i, ++*phase)
        s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 440 * double(*phase) / kRate));
    b->used = frames * 4;
}

TEST(AlsaOutputThroughASoundServer, KeepsTwoSecondsAndPlaysOnAfterRunningDry)
{
    // The project's install script brings the server, parecord and ALSA's
    // plug-in for it: a missing one is a fault of the install.
    PrivateSoundServer server;
    ASSERT_TRUE(server.Problem().empty()) << "no sound server: " << server.Problem();
    Done done;
    ZMAudioOutFormat format;
    format.sampleFormat = AV_SAMPLE_FMT_S16;
    format.sampleRate = kRate;
    format.channels = 2;
    std::unique_ptr<IZMAudioOut> out(ZMAlsaAudioOut::Open("pulse", format, &Done::Fn, &done));
    ASSERT_TRUE(out) << "ALSA has no \"pulse\" device here";
    // The renderer keeps four buffers of this size in flight: together about
    // two seconds, which a loaded desktop's stalls do not empty.
    const uint32_t frames = out->PreferredBufferFrames();
    EXPECT_GE(frames * 4, uint32_t(kRate * 19 / 10)) << frames << " frames a buffer";
    ASSERT_GT(frames, 0u);

    SinkRecording recording;
    ASSERT_TRUE(recording.Problem().empty()) << recording.Problem();
    // A buffer a stretch: half a second of each tone keeps the test short.
    std::vector<ZMAudioOutBuffer*> buffers(1);
    for (ZMAudioOutBuffer*& b : buffers)
        ASSERT_EQ(out->AllocateBuffer(frames * 4, &b), ZM_AOUT_OK);
    ASSERT_EQ(out->Start(), ZM_AOUT_OK);
    uint64_t phase = 0;
    // Quiet tone; then nothing is fed until the sink has played silence after
    // it: the device ran dry.
    for (ZMAudioOutBuffer* b : buffers) {
        Tone(b, frames, kQuiet, &phase);
        ASSERT_EQ(out->Enqueue(b), ZM_AOUT_OK);
    }
    ASSERT_TRUE(WaitUntil([&] { return done.Count() == 1; })) << "the quiet tone never played";
    ASSERT_TRUE(WaitUntil([&] { return Listen(recording.Samples()).silenceAfterQuietMs >= 100; }))
        << "the sink never fell silent after the quiet tone";
    // Loud tone fed again: it plays whole, and the clock counts both.
    for (ZMAudioOutBuffer* b : buffers) {
        Tone(b, frames, kLoud, &phase);
        ASSERT_EQ(out->Enqueue(b), ZM_AOUT_OK);
    }
    ASSERT_TRUE(WaitUntil([&] { return done.Count() == 2; })) << "the sound did not go on after running dry";
    uint64_t played = 0;
    ASSERT_EQ(out->GetCurrentTime(&played), ZM_AOUT_OK);
    EXPECT_GE(played, 2u * frames);
    const double stretchMs = 1.0 * frames * 1000 / kRate;
    Heard heard;
    // Whole once the sink's monitor has passed it on (90 %: the windows where
    // the tone starts and stops are neither).
    EXPECT_TRUE(WaitUntil([&] {
        heard = Listen(recording.Samples());
        return heard.loudMs >= 0.9 * stretchMs;
    })) << "loud tone heard for " << heard.loudMs << " ms of " << stretchMs;
    EXPECT_GE(heard.quietMs, 0.9 * stretchMs);
    EXPECT_EQ(out->Stop(true), ZM_AOUT_OK);
}

// What this system allows a thread of this process: tried on one of the
// test's own.
ZMSoundThreadPriority Allowed()
{
    ZMSoundThreadPriority got = ZMSoundThreadPriority::kUnchanged;
    std::thread([&got] { got = ZMRaiseSoundThreadPriority(); }).join();
    return got;
}

// The threads of this process.
std::set<pid_t> Threads()
{
    std::set<pid_t> out;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored))
        out.insert(pid_t(std::stol(task.path().filename().string())));
    return out;
}

// The thread of this process with that name; 0 when there is none.
pid_t ThreadNamed(const char* name)
{
    for (pid_t tid : Threads()) {
        std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return tid;
    }
    return 0;
}

// The output's writer feeds the device, and the sound server's client
// library carries what it writes to the server on a thread of its own: on a
// busy desktop both get the processor ahead of ordinary threads, by
// real-time scheduling where the system allows it, else by a better nice
// value.
TEST(AlsaOutputThroughASoundServer, ItsThreadsRunAheadOfOrdinaryThreadsWhereTheSystemAllows)
{
    const ZMSoundThreadPriority allowed = Allowed();
    if (allowed == ZMSoundThreadPriority::kUnchanged)
        GTEST_SKIP() << "this system raises no thread above the ordinary";
    PrivateSoundServer server;
    ASSERT_TRUE(server.Problem().empty()) << "no sound server: " << server.Problem();
    ZMAudioOutFormat format;
    format.sampleFormat = AV_SAMPLE_FMT_S16;
    format.sampleRate = kRate;
    format.channels = 2;
    Done done;
    const std::set<pid_t> before = Threads();
    std::unique_ptr<IZMAudioOut> out(ZMAlsaAudioOut::Open("pulse", format, &Done::Fn, &done));
    ASSERT_TRUE(out) << "ALSA has no \"pulse\" device here";
    const auto raised = [allowed](pid_t tid) {
        if (allowed == ZMSoundThreadPriority::kRealTime)
            return (sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK) == SCHED_RR;
        return getpriority(PRIO_PROCESS, id_t(tid)) < 0;
    };
    EXPECT_TRUE(WaitUntil([&] {
        const pid_t writer = ThreadNamed(kZMSoundThreadName);
        return writer != 0 && raised(writer);
    })) << "the writer runs as an ordinary thread";
    size_t started = 0;
    for (pid_t tid : Threads()) {
        if (before.count(tid))
            continue;
        ++started;
        EXPECT_TRUE(raised(tid)) << "thread " << tid << " of the output runs as an ordinary thread";
    }
    EXPECT_GE(started, 2u) << "the writer and the client library's thread";
}

} // namespace
