// Sound gaps under load: files with a steady tone played by the player through
// ALSA's "pulse" device into a sound server of the bench's own, against
// `paplay` of the same tone as a WAV into the same sink, side by side, with
// busy loops running (2 x cores by default). The sink's monitor is recorded
// with `parecord` for each playback; the bench prints, per playback, the
// longest silence between the first and the last sound, the silences over
// 50 ms, and the RMS per half second; then min/median/max of the longest
// silence per side, how long after the start each side's sound began, and
// how many playbacks had a silence over 50 ms in their first second. The
// goal: no silence over 50 ms, and none at the start.
//
// Usage: media_player_sound_gap_bench [busy loops, default 2 x cores]
//                                     [rounds, default 3] [seconds, default 8]
//                                     [kinds: mp4,3gp,ts; default all three]
//                                     [busy threads in this process, default 0]
//                                     [stall in ms, default 0: none]
// Busy threads in the bench's own process stand for the program's own work
// beside the player (software drawing of the pictures on a desktop without
// a graphics card): the sound has to get through its own process's share.
// A stall stops the playing process (the bench's own for the engine, the
// paplay process for paplay) for that long, a quarter and three fifths into
// each playback: what a process starved of the processor goes through.

#include "../../tests/support/sound_server.h"
#include "api/vantrel.h"
#include "audioout/izmaudioout.h"
#include "audioout/zmalsaaudioout.h"
#include "bench_programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = SinkRecording::kRate;
constexpr int kWindow = kRate / 200;  // 5 ms
constexpr double kGapLimitMs = 50;

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Busy loops as processes of their own, as other programs on a busy desktop.
class Load {
public:
    explicit Load(int loops)
    {
        for (int i = 0; i < loops; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // A session of its own, as another program's; it ends with
                // the bench, however the bench ends.
                setsid();
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile uint64_t n = 0;
                for (;;)
                    n = n + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~Load()
    {
        for (pid_t pid : m_pids)
            kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> m_pids;
};

class BusyThreads {
public:
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile uint64_t n = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }
    ~BusyThreads()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Stops a process for `ms` at the given moments after it is made, from a
// process of its own (a process cannot wake itself).
class Staller {
public:
    Staller(pid_t target, const std::vector<double>& atSeconds, int ms) : m_target(target)
    {
        if (ms <= 0 || target <= 0)
            return;
        m_pid = fork();
        if (m_pid != 0)
            return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const auto start = Clock::now();
        for (double at : atSeconds) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(int64_t(at * 1000)));
            kill(target, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            kill(target, SIGCONT);
        }
        _exit(0);
    }
    ~Staller()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        kill(m_target, SIGCONT);
    }

private:
    pid_t m_target;
    pid_t m_pid = -1;
};

struct Analysis {
    double soundMs = 0;      // from the first sound to the last
    double longestGapMs = 0; // longest silence inside it
    int gapsOverLimit = 0;
    double startMs = -1;     // from the start of the playback to its first sound
    bool silentStart = false; // a silence over the limit in the first second of sound
    std::vector<int> halfSecondRms;
};

// Silence is a 5 ms window below a tenth of the loudest half second's RMS.
// startedAt: the samples recorded when the playback was started.
Analysis Analyse(const std::vector<int16_t>& s, size_t startedAt)
{
    Analysis a;
    const size_t windows = s.size() / kWindow;
    std::vector<double> rms(windows);
    for (size_t w = 0; w < windows; ++w) {
        double sum = 0;
        for (int i = 0; i < kWindow; ++i) {
            const double v = s[w * kWindow + i];
            sum += v * v;
        }
        rms[w] = std::sqrt(sum / kWindow);
    }
    const double loudest = windows ? *std::max_element(rms.begin(), rms.end()) : 0;
    const double quiet = loudest / 10;
    size_t first = windows, last = 0;
    for (size_t w = 0; w < windows; ++w)
        if (rms[w] >= quiet) {
            first = std::min(first, w);
            last = w;
        }
    if (first >= windows || loudest < 100)
        return a;
    a.soundMs = double(last - first + 1) * 5;
    a.startMs = (double(first * kWindow) - double(startedAt)) * 1000 / kRate;
    size_t run = 0;
    for (size_t w = first; w <= last + 1; ++w) {
        if (w <= last && rms[w] < quiet) {
            ++run;
            continue;
        }
        const double ms = double(run) * 5;
        a.longestGapMs = std::max(a.longestGapMs, ms);
        if (ms > kGapLimitMs) {
            ++a.gapsOverLimit;
            if (double(w - run - first) * 5 < 1000)
                a.silentStart = true;
        }
        run = 0;
    }
    const size_t from = first * kWindow, to = (last + 1) * kWindow;
    for (size_t at = from; at < to; at += kRate / 2) {
        const size_t end = std::min(to, at + kRate / 2);
        double sum = 0;
        for (size_t i = at; i < end; ++i)
            sum += double(s[i]) * s[i];
        a.halfSecondRms.push_back(int(std::lround(std::sqrt(sum / double(end - at)))));
    }
    return a;
}

IZMAudioOut* PulseOut(void*, const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* user)
{
    return ZMAlsaAudioOut::Open("pulse", format, done, user);
}

uint32_t DropPicture(void*, void*)
{
    return 1;
}

// Plays a file through the player to its end as the program does (pictures
// delivered to a callback, sound to the output made by the maker).
// onPlay runs just before the player is told to play.
bool PlayWithEngine(const std::string& path, int seconds, const std::vector<double>& stallAt, int stallMs,
                    const std::function<void()>& onPlay)
{
    void* h = Player_Create(0xFFFFFFFF);
    if (!h)
        return false;
    bool ok = Player_Open(h, path.c_str()) == 1 && Player_HasAudio(h) == 1;
    if (ok) {
        Player_SetVideoFrameHandle(h, &DropPicture, nullptr);
        onPlay();
        ok = Player_Play(h) == 1;
    }
    Staller stall(ok ? getpid() : -1, stallAt, stallMs);
    const auto end = Clock::now() + std::chrono::seconds(seconds * 4 + 20);
    while (ok && Player_IsCompleted(h) != 1 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ok = ok && Player_IsCompleted(h) == 1;
    Player_Close(h);
    Player_Release(h);
    return ok;
}

struct Side {
    std::string name;
    std::vector<double> longest;
    std::vector<double> starts;
    int gaps = 0;
    int silentStarts = 0;
};

std::string Spread(std::vector<double> v)
{
    if (v.empty())
        return "-";
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    char text[96];
    std::snprintf(text, sizeof text, "%.0f / %.0f / %.0f ms", v.front(), median, v.back());
    return text;
}

void Report(const char* name, const Analysis& a, double expectMs)
{
    std::printf("    %-8s sound %.2f s of %.2f from %.0f ms after the start, longest silence %.0f ms, %d over %.0f ms%s; "
                "RMS per 0.5 s:",
                name, a.soundMs / 1000, expectMs / 1000, a.startMs, a.longestGapMs, a.gapsOverLimit, kGapLimitMs,
                a.silentStart ? " (one in the first second)" : "");
    for (int r : a.halfSecondRms)
        std::printf(" %d", r);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int cores = int(std::thread::hardware_concurrency());
    const int loops = argc > 1 ? std::atoi(argv[1]) : 2 * cores;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int seconds = argc > 3 ? std::max(2, std::atoi(argv[3])) : 8;
    const std::string wanted = argc > 4 ? argv[4] : "mp4,3gp,ts";
    const int threads = argc > 5 ? std::max(0, std::atoi(argv[5])) : 0;
    const int stallMs = argc > 6 ? std::max(0, std::atoi(argv[6])) : 0;
    const std::vector<double> stallAt = {seconds / 4.0, seconds * 3 / 5.0};

    char folder[] = "/tmp/reelwarden-sound-gap-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string dir = folder;
    // The bench's own folder goes with it, whichever way it ends.
    struct RemoveAtEnd {
        std::string path;
        ~RemoveAtEnd()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeAtEnd{dir};
    const std::string d = std::to_string(seconds);
    // A steady tone, so that any silence inside it is a gap.
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=" + d};
    const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d};
    struct Kind {
        std::string name, file;
        std::vector<std::string> codecs;
    };
    std::vector<Kind> kinds = {
        {"mp4", dir + "/tone.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac"}},
        {"3gp", dir + "/tone.3gp", {"-s", "176x144", "-c:v", "h263", "-c:a", "aac", "-ar", "22050", "-ac", "1"}},
        {"ts", dir + "/tone.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}},
    };
    kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                               [&](const Kind& k) { return wanted.find(k.name) == std::string::npos; }),
                kinds.end());
    for (const Kind& k : kinds) {
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
        args.insert(args.end(), video.begin(), video.end());
        args.insert(args.end(), tone.begin(), tone.end());
        args.insert(args.end(), k.codecs.begin(), k.codecs.end());
        args.push_back(k.file);
        if (!benchprograms::Run(args, {}, "/dev/null")) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", k.file.c_str());
            return 1;
        }
    }
    const std::string wav = dir + "/tone.wav";
    std::vector<std::string> wavArgs = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    wavArgs.insert(wavArgs.end(), tone.begin(), tone.end());
    wavArgs.push_back(wav);
    if (!benchprograms::Run(wavArgs, {}, "/dev/null")) {
        std::fprintf(stderr, "ffmpeg could not make the WAV\n");
        return 1;
    }

    PrivateSoundServer server;
    if (!server.Problem().empty()) {
        std::fprintf(stderr, "no sound server: %s\n", server.Problem().c_str());
        return 1;
    }
    ZMScopedAudioOutMaker pulse(ZMAudioOutMaker{&PulseOut, nullptr});

    std::printf("sound gaps: %d s of a 440 Hz tone per playback, %d rounds, %d busy loops on %d cores, %d busy "
                "threads in the player's process, stalls of %d ms at %.1f s and %.1f s\n",
                seconds, rounds, loops, cores, threads, stallMs, stallAt[0], stallAt[1]);
    std::vector<Side> sides;
    for (const Kind& k : kinds) {
        sides.emplace_back();
        sides.back().name = "engine " + k.name;
    }
    sides.emplace_back();
    sides.back().name = "paplay";
    {
        Load load(loops);
        BusyThreads busy(threads);
        // The load average follows the loops within a few seconds.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (int round = 0; round < rounds; ++round) {
            std::printf("  round %d, load average %s\n", round + 1, LoadAverage().c_str());
            for (size_t step = 0; step < sides.size(); ++step) {
                // Who goes first turns round by round.
                const size_t i = (step + size_t(round)) % sides.size();
                SinkRecording rec;
                if (!rec.Problem().empty()) {
                    std::fprintf(stderr, "no recording: %s\n", rec.Problem().c_str());
                    return 1;
                }
                // Where the recording stood when the playback was started: for
                // the engine when it is told to play, for paplay when it is run.
                size_t startedAt = rec.Samples().size();
                bool played;
                if (i < kinds.size()) {
                    played = PlayWithEngine(kinds[i].file, seconds, stallAt, stallMs,
                                            [&] { startedAt = rec.Samples().size(); });
                } else {
                    const pid_t paplay = benchprograms::Start({"paplay", "--device=test_sink", wav}, {}, "/dev/null");
                    Staller stall(paplay, stallAt, stallMs);
                    played = benchprograms::Finish(paplay) == 0;
                }
                // Let the sink play out what it holds before the recording ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                rec.Stop();
                const Analysis a = Analyse(rec.Samples(), startedAt);
                if (!played)
                    std::printf("    %s did not play to its end\n", sides[i].name.c_str());
                Report(sides[i].name.c_str(), a, seconds * 1000.0);
                sides[i].longest.push_back(a.longestGapMs);
                sides[i].gaps += a.gapsOverLimit;
                sides[i].silentStarts += a.silentStart ? 1 : 0;
                if (a.startMs >= 0)
                    sides[i].starts.push_back(a.startMs);
            }
        }
    }
    std::printf("  longest silence per playback, min / median / max (goal: none over %.0f ms):\n", kGapLimitMs);
    for (const Side& s : sides)
        std::printf("    %-12s %s, %d silences over %.0f ms in all, %d of %zu in the first second\n", s.name.c_str(),
                    Spread(s.longest).c_str(), s.gaps, kGapLimitMs, s.silentStarts, s.longest.size());
    std::printf("  first sound after the start, min / median / max:\n");
    for (const Side& s : sides)
        std::printf("    %-12s %s\n", s.name.c_str(), Spread(s.starts).c_str());
    return 0;
}
