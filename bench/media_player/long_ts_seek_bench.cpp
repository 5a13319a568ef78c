// Length, opening and seeking of a long MPEG-TS whose times leap: 60 s of
// 720p H.264 at 8 Mb/s, its pictures from 40 s on shown 11 s later (a pause
// playback closes up, so the line is 49 s), beside the same file without the
// pause. For each: the time to open the player and the length it reads, then
// for several targets the time from Seek (while playing) to the first
// delivered picture, and that picture's time against the target.
//
// Usage: media_player_long_ts_bench

#include "audioout/izmaudioout.h"
#include "audioout/zmnullaudioout.h"
#include "base/izmframeconfig.h"
#include "base/izmstream.h"
#include "pipeline/izmplayer.h"

#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string MakeSource(bool pause)
{
    const std::string path = std::string("/tmp/reelwarden_long_ts_bench_") + (pause ? "pause" : "plain") + ".ts";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                  std::string("testsrc2=size=1280x720:rate=25:duration=") + (pause ? "49" : "60")};
    if (pause)
        args.insert(args.end(), {"-vf", "setpts='PTS+if(gte(N,1000),11/TB,0)'", "-fps_mode", "passthrough"});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M", "-maxrate", "8M", "-bufsize",
                             "16M", "-g", "50", "-pix_fmt", "yuv420p", "-an", "-f", "mpegts", path});
    return Run(args) ? path : std::string();
}

IZMAudioOut* Silent(void*, const ZMAudioOutFormat& f, ZMAudioOutDoneFn done, void* user)
{
    return ZMNullAudioOut::Open(f, done, user);
}

struct Watch {
    std::atomic<uint64_t> first{UINT64_MAX};
    std::atomic<bool> waiting{false};
    static uint32_t OnFrame(void* user, void* frame)
    {
        auto* w = static_cast<Watch*>(user);
        if (w->waiting.exchange(false))
            w->first = static_cast<IZMFrameConfig*>(frame)->GetFrameTime();
        return 1;
    }
};

double Ms(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count() * 1000.0;
}

void Measure(const char* name, const std::string& path, const std::vector<uint64_t>& targets)
{
    Watch w;
    const auto t0 = Clock::now();
    CZMRef<IZMPlayer2> p(CZMBase::NewPlayer(0xFFFFFFFF));
    CZMRef<IZMStream> s(CZMBase::NewFile(path.c_str(), 0));
    if (!p || !s || p->Open(s.get()) != 1) {
        std::printf("%s: cannot open\n", name);
        return;
    }
    const double openMs = Ms(t0);
    p->SetVideoFrameHandle(&Watch::OnFrame, &w);
    std::printf("%s: open %.0f ms, length %.2f s\n", name, openMs, p->GetDuration() / 1e6);
    p->Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (uint64_t target : targets) {
        w.first = UINT64_MAX;
        w.waiting = true;
        const auto t1 = Clock::now();
        p->Seek(target);
        while (w.first == UINT64_MAX && Clock::now() - t1 < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double ms = Ms(t1);
        const uint64_t shown = w.first;
        if (shown == UINT64_MAX)
            std::printf("  seek %5.2f s: no picture in 10 s, position %.2f s\n", target / 1e6, p->GetPlayTime() / 1e6);
        else
            std::printf("  seek %5.2f s: first picture after %6.1f ms at %.2f s\n", target / 1e6, ms, shown / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    p->Close();
}

} // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ZMScopedAudioOutMaker silent(ZMAudioOutMaker{&Silent, nullptr});
    const std::string plain = MakeSource(false);
    const std::string paused = MakeSource(true);
    if (plain.empty() || paused.empty())
        return 1;
    const std::vector<uint64_t> targets{41000000, 45000000, 47000000, 20000000, 48500000, 10000000};
    Measure("60 s TS at 8 Mb/s", plain, targets);
    Measure("the same with an 11 s pause at 40 s (49 s on the line)", paused, targets);
    return 0;
}
