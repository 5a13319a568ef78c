// Length, opening and seeking of a long MPEG-TS whose times leap: 60 s of
// 720p H.264 at 8 Mb/s, its pictures from 40 s on shown 11 s later (a pause
// playback closes up, so the line is 49 s), beside the same file without the
// pause. For each: the time to open the player and the length it reads, then
// for several targets the time from Seek (while playing) to the first
// delivered picture, and that picture's time against the target; the
// longest wait between two pictures while playing across 40 s (a picture
// held before the closed-up pause shows there). Then, each side a whole
// process, the engine opening the file, seeking and delivering its first
// picture (this program's "seek" driver) against
// `ffmpeg -ss T -i file -frames:v 1 -f null -` at its defaults, side by
// side, the side that goes first turning round by round: wall time, and
// engine / ffmpeg target by target, min/median/max. ffmpeg is given the
// file's own time of the picture the engine shows (after the pause, 11 s
// later than the line's).
//
// Usage: media_player_long_ts_bench [rounds, default 3]
//        media_player_long_ts_bench seek <file> <seconds on the line>

#include "audioout/izmaudioout.h"
#include "audioout/zmnullaudioout.h"
#include "base/izmframeconfig.h"
#include "base/izmstream.h"
#include "bench_programs.h"
#include "pipeline/izmplayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The sources are made anew each run in a folder of the bench's own, so a
// file left by an older or broken run is never what gets measured.
struct ScratchFolder {
    std::string path;
    ScratchFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/reelwarden_long_ts_bench.XXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchFolder()
    {
        if (!path.empty())
            benchprograms::Run({"rm", "-rf", path});
    }
};

std::string MakeSource(const std::string& folder, bool pause)
{
    const std::string path = folder + (pause ? "/pause.ts" : "/plain.ts");
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                  std::string("testsrc2=size=1280x720:rate=25:duration=") + (pause ? "49" : "60")};
    if (pause)
        args.insert(args.end(), {"-vf", "setpts='PTS+if(gte(N,1000),11/TB,0)'", "-fps_mode", "passthrough"});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M", "-maxrate", "8M", "-bufsize",
                             "16M", "-g", "50", "-pix_fmt", "yuv420p", "-an", "-f", "mpegts", path});
    return benchprograms::Run(args) ? path : std::string();
}

IZMAudioOut* Silent(void*, const ZMAudioOutFormat& f, ZMAudioOutDoneFn done, void* user)
{
    return ZMNullAudioOut::Open(f, done, user);
}

// The first picture at or after `from` (a picture of the old position may
// still be on its way when a seek is made while playing).
struct Watch {
    std::atomic<uint64_t> first{UINT64_MAX};
    std::atomic<uint64_t> from{0};
    std::atomic<bool> waiting{false};
    static uint32_t OnFrame(void* user, void* frame)
    {
        auto* w = static_cast<Watch*>(user);
        const uint64_t t = static_cast<IZMFrameConfig*>(frame)->GetFrameTime();
        if (t >= w->from && w->waiting.exchange(false))
            w->first = t;
        return 1;
    }
};

double Ms(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count() * 1000.0;
}

// Plays from `from` to `to` on the line in real time and prints the longest
// wait between two delivered pictures (a picture held across a closed-up
// pause shows here) and the times of the two pictures around it.
struct Through {
    std::mutex m;
    std::vector<std::pair<uint64_t, Clock::time_point>> shown;
    static uint32_t OnFrame(void* user, void* frame)
    {
        auto* t = static_cast<Through*>(user);
        std::lock_guard<std::mutex> lock(t->m);
        t->shown.emplace_back(static_cast<IZMFrameConfig*>(frame)->GetFrameTime(), Clock::now());
        return 1;
    }
};

void PlayThrough(const char* name, const std::string& path, uint64_t from, uint64_t to)
{
    Through t;
    CZMRef<IZMPlayer2> p(CZMBase::NewPlayer(0xFFFFFFFF));
    CZMRef<IZMStream> s(CZMBase::NewFile(path.c_str(), 0));
    if (!p || !s || p->Open(s.get()) != 1) {
        std::printf("%s: cannot open\n", name);
        return;
    }
    p->SetVideoFrameHandle(&Through::OnFrame, &t);
    if (from > 0)
        p->Seek(from);
    p->Play();
    const auto t0 = Clock::now();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(t.m);
            if (!t.shown.empty() && t.shown.back().first >= to)
                break;
        }
        if (Clock::now() - t0 > std::chrono::seconds(30))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    p->Close();
    std::lock_guard<std::mutex> lock(t.m);
    double longest = 0;
    size_t at = 0;
    for (size_t i = 2; i < t.shown.size(); ++i) {
        const double gap = std::chrono::duration<double>(t.shown[i].second - t.shown[i - 1].second).count() * 1000.0;
        if (gap > longest) {
            longest = gap;
            at = i;
        }
    }
    if (at == 0)
        std::printf("%s: %zu pictures\n", name, t.shown.size());
    else
        std::printf("%s, played from %.2f to %.2f s: %zu pictures, longest wait %.1f ms, between %.2f and %.2f s\n",
                    name, from / 1e6, to / 1e6, t.shown.size(), longest, t.shown[at - 1].first / 1e6,
                    t.shown[at].first / 1e6);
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
        w.from = target > 100000 ? target - 100000 : 0;
        const auto t1 = Clock::now();
        p->Seek(target);
        // The seek has run on the worker: what comes now comes from it.
        w.waiting = true;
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

// The engine's side of a pair, run as its own process: opens the file,
// seeks while parked, plays and ends at the first picture delivered.
int SeekAsDriver(const std::string& path, uint64_t target)
{
    Watch w;
    CZMRef<IZMPlayer2> p(CZMBase::NewPlayer(0xFFFFFFFF));
    CZMRef<IZMStream> s(CZMBase::NewFile(path.c_str(), 0));
    if (!p || !s || p->Open(s.get()) != 1)
        return 1;
    p->SetVideoFrameHandle(&Watch::OnFrame, &w);
    w.waiting = true;
    p->Seek(target);
    p->Play();
    const auto t0 = Clock::now();
    while (w.first == UINT64_MAX && Clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    p->Close();
    std::printf("%.3f\n", w.first == UINT64_MAX ? -1.0 : w.first / 1e6);
    return w.first == UINT64_MAX ? 1 : 0;
}

void MinMedMax(const char* what, std::vector<double> v)
{
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    std::printf("    %s: %.2f / %.2f / %.2f\n", what, v.front(), v[v.size() / 2], v.back());
}

// Line targets and the file times ffmpeg is given for them (the picture the
// engine shows there).
void SideBySide(const char* self, const char* name, const std::string& path, const std::vector<uint64_t>& targets,
                uint64_t pauseAt, uint64_t pause, int rounds)
{
    std::vector<double> engine, ffmpeg, ratio;
    for (int round = 0; round < rounds; ++round) {
        for (uint64_t target : targets) {
            const uint64_t fileTime = target >= pauseAt ? target + pause : target;
            char line[32], file[32];
            std::snprintf(line, sizeof line, "%.3f", target / 1e6);
            std::snprintf(file, sizeof file, "%.3f", fileTime / 1e6);
            const std::vector<std::string> ours{self, "seek", path, line};
            const std::vector<std::string> theirs{"ffmpeg", "-nostdin", "-ss", file, "-i", path, "-frames:v", "1", "-f",
                                                  "null", "-"};
            double a = 0, b = 0;
            // The side that goes first turns round by round.
            if ((round + static_cast<int>(&target - &targets[0])) % 2 == 0) {
                a = benchprograms::TimeRun(ours);
                b = benchprograms::TimeRun(theirs);
            } else {
                b = benchprograms::TimeRun(theirs);
                a = benchprograms::TimeRun(ours);
            }
            if (a < 0 || b <= 0) {
                std::printf("  %s: a run failed at %s s\n", name, line);
                continue;
            }
            engine.push_back(a);
            ffmpeg.push_back(b);
            ratio.push_back(a / b);
        }
    }
    std::printf("  %s, open + seek + first picture, whole process, %zu pairs (min / median / max):\n", name,
                ratio.size());
    MinMedMax("engine ms", engine);
    MinMedMax("ffmpeg -ss ms", ffmpeg);
    MinMedMax("engine / ffmpeg", ratio);
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ZMScopedAudioOutMaker silent(ZMAudioOutMaker{&Silent, nullptr});
    if (argc == 4 && std::string(argv[1]) == "seek")
        return SeekAsDriver(argv[2], static_cast<uint64_t>(std::atof(argv[3]) * 1e6));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const ScratchFolder scratch;
    if (scratch.path.empty())
        return 1;
    const std::string plain = MakeSource(scratch.path, false);
    const std::string paused = MakeSource(scratch.path, true);
    if (plain.empty() || paused.empty())
        return 1;
    const std::vector<uint64_t> targets{41000000, 45000000, 47000000, 20000000, 48500000, 10000000};
    PlayThrough("60 s TS at 8 Mb/s", plain, 38000000, 42000000);
    PlayThrough("the same with the pause", paused, 38000000, 42000000);
    Measure("60 s TS at 8 Mb/s", plain, targets);
    Measure("the same with an 11 s pause at 40 s (49 s on the line)", paused, targets);
    std::printf("against ffmpeg:\n");
    SideBySide(argv[0], "60 s TS at 8 Mb/s", plain, targets, UINT64_MAX, 0, rounds);
    SideBySide(argv[0], "the same with the pause", paused, targets, 40000000, 11000000, rounds);
    return 0;
}
