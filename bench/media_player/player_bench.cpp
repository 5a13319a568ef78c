// Playback of 720p H.264/AAC through the player with the silent real-time
// output, against `ffmpeg -re -i f -pix_fmt bgra -f null -`, each side a whole
// process (the engine through this program's "play" driver), side by side,
// the side that goes first turning round by round after a warm-up pair:
//  - CPU seconds per second of playback (the kernel's count of the whole
//    process, start-up and probing included on both sides), engine / ffmpeg
//    pair by pair, min/median/max; both decode the same pictures and convert
//    them to BGRA (picture counts printed side by side);
//  - delivery, from the driver's last run: jitter of the spacing between
//    pictures against their media spacing, the audio/video drift (picture
//    time minus the sound clock when it is delivered): p50/p99/max, pictures
//    late by more than one frame interval against the sound clock (goals: p99
//    drift <= 40 ms, none late), and how far the sound clock fell behind the
//    wall clock;
//  - time from Seek to the first delivered picture at or after the target,
//    at GOP 12 and GOP 250, against what a player built on FFmpeg does on a
//    seek (ffplay's way: avformat_seek_file to the keyframe before, flush,
//    decode at the decoder's default threading up to the target, convert
//    that picture to BGRA), the same 15 targets on both sides; min/median/max
//    and the ratio target by target (goal <= 100 ms at GOP 250).
//
// Usage: media_player_bench [seconds of media, default 60] [rounds, default 3]
//        media_player_bench play <file> <seconds>   (the engine's side)

#include "../media_pipeline/bench_support.h"
#include "audioout/izmaudioout.h"
#include "audioout/zmnullaudioout.h"
#include "base/izmframeconfig.h"
#include "base/izmstream.h"
#include "pipeline/izmplayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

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
#include <cstring>
#include <fstream>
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

// Runs a program (argument vector, no shell) and returns its exit code, its
// CPU seconds (the whole process, from the kernel) and its standard error,
// or its standard output when `stdoutToo` (standard error then goes to the
// bench's own).
int Spawn(const std::vector<std::string>& args, double* cpu, std::string* err, bool stdoutToo = false)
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
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], stdoutToo ? 1 : 2);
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

// The engine's side of a round, run as its own process: plays the file to
// its end with the silent output and prints what it delivered.
int PlayAsDriver(const std::string& path, int seconds)
{
    ZMScopedAudioOutMaker silent(ZMAudioOutMaker{&Silent, nullptr});
    Watch w;
    CZMRef<IZMPlayer2> p(Open(path, &w));
    if (!p) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    const auto start = Clock::now();
    p->Play();
    while (p->IsCompleted() != 1 && Clock::now() - start < std::chrono::seconds(seconds * 2 + 10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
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
    // The first line is read back by the bench: the picture count.
    std::printf("pictures %zu\n", w.times.size());
    std::printf("  playback of %d s: %zu pictures in %.2f s\n", seconds, w.times.size(), wall);
    std::printf("  delivery jitter (|gap - media gap|, ms): p50 %.1f  p99 %.1f  max %.1f\n", j.p50, j.p99, j.max);
    std::printf("  |A/V drift| (ms):        min %.1f  p50 %.1f  p99 %.1f  max %.1f  (goal p99 <= 40)\n", d.min, d.p50,
                d.p99, d.max);
    std::printf("  pictures late by more than one frame against the sound clock: %d\n", lateFrames);
    std::printf("  sound clock behind the wall clock at the end: %.0f ms (output stalls under load)\n",
                wallLate * 1000.0);
    return 0;
}

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string Spread(std::vector<double> v, const char* format = "%.3f")
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    if (n == 0)
        return "-";
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    char text[128];
    const std::string f = std::string(format) + " / " + format + " / " + format;
    std::snprintf(text, sizeof text, f.c_str(), v.front(), median, v.back());
    return text;
}

// CPU per second of playback, both sides as whole processes, paired round by
// round with the order turning.
void ComparePlayback(const std::string& self, const std::string& path, int seconds, int rounds)
{
    const std::vector<std::string> engine{self, "play", path, std::to_string(seconds)};
    // Converted to BGRA as the player delivers its pictures.
    const std::vector<std::string> program{"ffmpeg", "-nostdin", "-hide_banner", "-re", "-i", path,
                                           "-pix_fmt", "bgra", "-f", "null", "-"};
    std::vector<double> ours, theirs, ratio;
    std::string delivery;
    int ourPictures = -1, theirPictures = -1;
    std::printf("playback, %d s of 720p, %d rounds after a warm-up pair; load average %s\n", seconds, rounds,
                LoadAverage().c_str());
    for (int round = -1; round < rounds; ++round) {
        double cpu[2] = {0, 0}, wall[2] = {0, 0};
        std::string out[2];
        for (int step = 0; step < 2; ++step) {
            const int side = (round + 2 + step) % 2;  // 0 engine, 1 ffmpeg; who goes first turns
            const auto t0 = Clock::now();
            const int rc = Spawn(side == 0 ? engine : program, &cpu[side], &out[side], side == 0);
            wall[side] = std::chrono::duration<double>(Clock::now() - t0).count();
            if (rc != 0) {
                std::printf("  %s failed (%d): %s\n", side == 0 ? "engine" : "ffmpeg", rc, out[side].c_str());
                return;
            }
        }
        if (round < 0)
            continue;
        ours.push_back(cpu[0] / wall[0]);
        theirs.push_back(cpu[1] / wall[1]);
        ratio.push_back(ours.back() / theirs.back());
        ourPictures = std::atoi(out[0].c_str() + (out[0].rfind("pictures ", 0) == 0 ? 9 : 0));
        const size_t pos = out[1].rfind("frame=");
        theirPictures = pos == std::string::npos ? -1 : std::atoi(out[1].c_str() + pos + 6);
        delivery = out[0].substr(out[0].find('\n') + 1);
        std::printf("  round %d: engine %.3f CPU s/s (%.1f s), ffmpeg %.3f CPU s/s (%.1f s); load %s\n", round + 1,
                    ours.back(), wall[0], theirs.back(), wall[1], LoadAverage().c_str());
    }
    std::printf("  CPU s per s of playback, whole processes: engine %s  ffmpeg -re -pix_fmt bgra %s  ratio min/median/max "
                "%s\n",
                Spread(ours).c_str(), Spread(theirs).c_str(), Spread(ratio, "%.2f").c_str());
    std::printf("  pictures %d / %d (engine / ffmpeg)\n", ourPictures, theirPictures);
    std::printf("  the engine's last run:\n%s", delivery.c_str());
}

// What a player built on FFmpeg does on a seek, as ffplay does it.
class ReferenceSeek {
public:
    explicit ReferenceSeek(const std::string& path)
    {
        if (avformat_open_input(&m_fmt, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(m_fmt, nullptr) < 0)
            return;
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec)
            return;
        m_dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(m_dec, m_fmt->streams[m_stream]->codecpar);
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "threads", "auto", 0);
        const bool opened = avcodec_open2(m_dec, codec, &opts) == 0;
        av_dict_free(&opts);
        if (!opened)
            return;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        m_ok = true;
    }
    ~ReferenceSeek()
    {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_dec);
        avformat_close_input(&m_fmt);
    }
    bool ok() const { return m_ok; }

    // Milliseconds from the seek to the target's picture in BGRA; -1 when none came.
    double Seek(uint64_t targetUs)
    {
        const auto t0 = Clock::now();
        const int64_t target = int64_t(targetUs);
        if (avformat_seek_file(m_fmt, -1, INT64_MIN, target, target, 0) < 0)
            return -1;
        avcodec_flush_buffers(m_dec);
        const AVRational tb = m_fmt->streams[m_stream]->time_base;
        bool draining = false;
        for (;;) {
            if (!draining) {
                const int r = av_read_frame(m_fmt, m_packet);
                if (r < 0) {
                    draining = true;
                    avcodec_send_packet(m_dec, nullptr);
                } else {
                    if (m_packet->stream_index == m_stream)
                        avcodec_send_packet(m_dec, m_packet);
                    av_packet_unref(m_packet);
                }
            }
            for (;;) {
                const int r = avcodec_receive_frame(m_dec, m_frame);
                if (r == AVERROR(EAGAIN))
                    break;
                if (r < 0)
                    return -1;
                const int64_t pts = m_frame->best_effort_timestamp;
                const bool reached = pts != AV_NOPTS_VALUE && av_rescale_q(pts, tb, AVRational{1, 1000000}) >= target;
                if (reached)
                    ToBgra();
                av_frame_unref(m_frame);
                if (reached)
                    return std::chrono::duration<double>(Clock::now() - t0).count() * 1000.0;
            }
        }
    }

private:
    void ToBgra()
    {
        m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format),
                                     m_frame->width, m_frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
        m_bgra.resize(size_t(m_frame->width) * size_t(m_frame->height) * 4);
        uint8_t* dst[4] = {m_bgra.data(), nullptr, nullptr, nullptr};
        int lines[4] = {m_frame->width * 4, 0, 0, 0};
        if (m_sws)
            sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, lines);
    }

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_dec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    std::vector<uint8_t> m_bgra;
    int m_stream = -1;
    bool m_ok = false;
};

std::vector<uint64_t> SeekTargets(int seconds)
{
    std::vector<uint64_t> targets;
    unsigned seed = 7;
    for (int i = 0; i < 15; ++i) {
        seed = seed * 1103515245u + 12345u;
        targets.push_back(uint64_t(seed % unsigned(std::max(1, seconds - 2) * 1000)) * 1000 + 500000);
    }
    return targets;
}

std::vector<double> EngineSeeks(const std::string& path, const std::vector<uint64_t>& targets)
{
    Watch w;
    CZMRef<IZMPlayer2> p(Open(path, &w));
    if (!p)
        return {};
    p->Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> ms;
    for (uint64_t target : targets) {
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
    return ms;
}

std::vector<double> ReferenceSeeks(const std::string& path, const std::vector<uint64_t>& targets)
{
    ReferenceSeek ref(path);
    if (!ref.ok())
        return {};
    std::vector<double> ms;
    for (uint64_t target : targets) {
        ms.push_back(ref.Seek(target));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ms;
}

void SeekLatency(const std::string& path, int gop, int seconds, bool engineFirst)
{
    const std::vector<uint64_t> targets = SeekTargets(seconds);
    std::vector<double> ours, theirs;
    if (engineFirst) {
        ours = EngineSeeks(path, targets);
        theirs = ReferenceSeeks(path, targets);
    } else {
        theirs = ReferenceSeeks(path, targets);
        ours = EngineSeeks(path, targets);
    }
    if (ours.size() != targets.size() || theirs.size() != targets.size()) {
        std::printf("seek, GOP %d: a side could not open the file\n", gop);
        return;
    }
    std::vector<double> ratio;
    for (size_t i = 0; i < targets.size(); ++i)
        ratio.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0);
    std::printf("seek to the first picture, GOP %3d, 15 targets (ms, min/median/max): engine %s  FFmpeg seek+decode "
                "%s  ratio %s%s\n",
                gop, Spread(ours, "%.1f").c_str(), Spread(theirs, "%.1f").c_str(), Spread(ratio, "%.2f").c_str(),
                gop == 250 ? "  (goal <= 100 ms)" : "");
}


} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "play") == 0)
        return PlayAsDriver(argv[2], std::max(1, std::atoi(argv[3])));
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    ZMScopedAudioOutMaker silent(ZMAudioOutMaker{&Silent, nullptr});
    const std::string gop250 = MakeSource(seconds, 250);
    const std::string gop12 = MakeSource(std::min(seconds, 20), 12);
    const std::string gop250Short = MakeSource(std::min(seconds, 20), 250);
    if (gop250.empty() || gop12.empty() || gop250Short.empty())
        return 1;
    ComparePlayback(benchsupport::SelfPath(), gop250, seconds, rounds);
    SeekLatency(gop12, 12, std::min(seconds, 20), true);
    SeekLatency(gop250Short, 250, std::min(seconds, 20), false);
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    return 0;
}
