// Playback of 720p H.264/AAC through the player with the silent real-time
// output, in one run beside `ffmpeg -re -i f -pix_fmt bgra -f null -`:
//  - delivery: jitter of the spacing between pictures against their media
//    spacing, the audio/video drift (picture time minus the sound clock when
//    it is delivered): p50/p99/max, pictures late by more than one frame
//    interval against the sound clock (goals: p99 drift <= 40 ms, none late),
//    and how far the sound clock fell behind the wall clock;
//  - CPU seconds per second of playback, engine / ffmpeg (both decode the
//    same pictures and convert them to BGRA: frame counts printed side by
//    side);
//  - time from Seek to the first delivered picture at GOP 12 and GOP 250
//    (min/median/max; goal <= 100 ms at GOP 250).
//
// Usage: media_player_bench [seconds of media, default 60]

#include "audioout/izmaudioout.h"
#include "audioout/zmnullaudioout.h"
#include "base/izmframeconfig.h"
#include "base/izmstream.h"
#include "pipeline/izmplayer.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double SelfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

// Runs a program (argument vector, no shell) and returns its exit code, its
// CPU seconds and its standard error.
int Spawn(const std::vector<std::string>& args, double* cpu, std::string* err)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return -1;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        if (err)
            err->append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    if (cpu)
        *cpu = CpuSeconds(u);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeSource(int seconds, int gop)
{
    const std::string path = "/tmp/reelwarden_player_bench_" + std::to_string(seconds) + "_" + std::to_string(gop) + ".mp4";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    const std::string d = std::to_string(seconds);
    std::string err;
    if (Spawn({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
               "testsrc2=size=1280x720:rate=25:duration=" + d, "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v", "libx264", "-preset", "veryfast", "-g",
               std::to_string(gop), "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", path},
              nullptr, &err) != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", err.c_str());
        return {};
    }
    return path;
}

IZMAudioOut* Silent(void*, const ZMAudioOutFormat& f, ZMAudioOutDoneFn done, void* user)
{
    return ZMNullAudioOut::Open(f, done, user);
}

struct Watch {
    IZMPlayer2* player = nullptr;
    std::mutex m;
    std::vector<uint64_t> times;
    std::vector<Clock::time_point> at;
    std::vector<int64_t> drift;
    std::atomic<uint64_t> waitFor{UINT64_MAX};
    std::atomic<bool> arrived{false};
    static uint32_t OnFrame(void* user, void* frame)
    {
        auto* w = static_cast<Watch*>(user);
        const uint64_t t = static_cast<IZMFrameConfig*>(frame)->GetFrameTime();
        const auto now = Clock::now();
        // The sound clock, asked from the callback itself (served at once).
        const uint64_t clock = w->player->GetPlayTime();
        std::lock_guard<std::mutex> lock(w->m);
        w->times.push_back(t);
        w->at.push_back(now);
        w->drift.push_back(int64_t(t) - int64_t(clock));
        if (t >= w->waitFor)
            w->arrived = true;
        return 1;
    }
};

struct Stats {
    double min = 0, p50 = 0, p99 = 0, max = 0;
};

Stats Of(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    s.p50 = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, size_t(std::ceil(v.size() * 0.99)) - 1)];
    return s;
}

IZMPlayer2* Open(const std::string& path, Watch* w)
{
    IZMPlayer2* p = CZMBase::NewPlayer(0xFFFFFFFF);
    CZMRef<IZMStream> s(CZMBase::NewFile(path.c_str(), 0));
    if (!p || !s || p->Open(s.get()) != 1) {
        if (p)
            p->Release();
        return nullptr;
    }
    w->player = p;
    p->SetVideoFrameHandle(&Watch::OnFrame, w);
    return p;
}

void Playback(const std::string& path, int seconds)
{
    Watch w;
    CZMRef<IZMPlayer2> p(Open(path, &w));
    if (!p) {
        std::printf("cannot open %s\n", path.c_str());
        return;
    }
    const double cpu0 = SelfCpu();
    const auto start = Clock::now();
    p->Play();
    while (p->IsCompleted() != 1 && Clock::now() - start < std::chrono::seconds(seconds * 2 + 10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = SelfCpu() - cpu0;
    p->Close();

    std::vector<double> jitter, drift;
    int lateFrames = 0;
    double wallLate = 0;
    {
        std::lock_guard<std::mutex> lock(w.m);
        for (size_t i = 0; i < w.times.size(); ++i) {
            // Late against the sound clock the pictures follow.
            if (-w.drift[i] > 40000)
                ++lateFrames;
            drift.push_back(std::fabs(double(w.drift[i])) / 1000.0);
            if (i > 0) {
                const double gap = std::chrono::duration<double>(w.at[i] - w.at[i - 1]).count();
                jitter.push_back(std::fabs(gap - double(w.times[i] - w.times[i - 1]) / 1e6) * 1000.0);
            }
        }
        if (!w.times.empty())
            wallLate = std::chrono::duration<double>(w.at.back() - w.at.front()).count() -
                       double(w.times.back() - w.times.front()) / 1e6;
    }
    const Stats j = Of(jitter), d = Of(drift);
    std::printf("playback  %d s of 720p: %zu pictures in %.2f s\n", seconds, w.times.size(), wall);
    std::printf("  delivery jitter (|gap - media gap|, ms): p50 %.1f  p99 %.1f  max %.1f\n", j.p50, j.p99, j.max);
    std::printf("  |A/V drift| (ms):        min %.1f  p50 %.1f  p99 %.1f  max %.1f  (goal p99 <= 40)\n", d.min, d.p50,
                d.p99, d.max);
    std::printf("  pictures late by more than one frame against the sound clock: %d\n", lateFrames);
    std::printf("  sound clock behind the wall clock at the end: %.0f ms (output stalls under load)\n",
                wallLate * 1000.0);

    double ffCpu = 0;
    std::string err;
    const auto ffStart = Clock::now();
    // Converted to BGRA as the player delivers its pictures.
    Spawn({"ffmpeg", "-nostdin", "-hide_banner", "-re", "-i", path, "-pix_fmt", "bgra", "-f", "null", "-"}, &ffCpu, &err);
    const double ffWall = std::chrono::duration<double>(Clock::now() - ffStart).count();
    int ffFrames = -1;
    const size_t pos = err.rfind("frame=");
    if (pos != std::string::npos)
        ffFrames = std::atoi(err.c_str() + pos + 6);
    std::printf("  CPU s per s of playback: engine %.3f (%zu pictures, %.1f s)  ffmpeg -re -pix_fmt bgra %.3f (%d pictures, %.1f s)  "
                "ratio %.2f\n",
                cpu / wall, w.times.size(), wall, ffCpu / ffWall, ffFrames, ffWall, (cpu / wall) / (ffCpu / ffWall));
}

void SeekLatency(const std::string& path, int gop, int seconds)
{
    Watch w;
    CZMRef<IZMPlayer2> p(Open(path, &w));
    if (!p)
        return;
    p->Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> ms;
    unsigned seed = 7;
    for (int i = 0; i < 15; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint64_t target = uint64_t(seed % unsigned(std::max(1, seconds - 2) * 1000)) * 1000 + 500000;
        w.arrived = false;
        w.waitFor = target;
        const auto t0 = Clock::now();
        p->Seek(target);
        while (!w.arrived && Clock::now() - t0 < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ms.push_back(std::chrono::duration<double>(Clock::now() - t0).count() * 1000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    p->Close();
    const Stats s = Of(ms);
    std::printf("seek to first picture, GOP %3d (ms): min %.1f  median %.1f  max %.1f  (goal <= 100 at GOP 250)\n", gop,
                s.min, s.p50, s.max);
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    ZMScopedAudioOutMaker silent(ZMAudioOutMaker{&Silent, nullptr});
    const std::string gop250 = MakeSource(seconds, 250);
    const std::string gop12 = MakeSource(std::min(seconds, 20), 12);
    if (gop250.empty() || gop12.empty())
        return 1;
    Playback(gop250, seconds);
    SeekLatency(gop12, 12, std::min(seconds, 20));
    SeekLatency(MakeSource(std::min(seconds, 20), 250), 250, std::min(seconds, 20));
    return 0;
}
