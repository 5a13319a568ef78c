// Conversion of 10 s 720p and 1080p H.264/AAC files through the converter,
// to H.264/AAC MP4 and to MPEG-4/MP3 AVI, against the ffmpeg program at its
// default threading with the same encoder settings (read from the engine's
// own encoder selection); then Info_Open plus one picture at 5 s against
// ffprobe plus `ffmpeg -ss 5 -frames:v 1`. Every side runs as a whole
// process, alternating, 5 counted runs after a warm-up; prints the ratio
// (engine / program) as min/median/max, peak memory of both, PSNR of both
// against the source (pictures paired by index: the same time base, pts =
// index) and both frame counts.
// Conversions run again pinned to 2 cores.
//
// Usage: media_pipeline_bench [720p source file]
//        media_pipeline_bench convert <in> <out> <container> <video codec id> <audio codec id>
//        media_pipeline_bench info <in>
#include "api/vantrel.h"
#include "bench_support.h"
#include "base/zmbase.h"
#include "base/izmstream.h"
#include "codecconfig/izmcodecconfig.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <chrono>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace benchsupport;

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string line;
    std::getline(f, line);
    return line + "\n";
}

long long FileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? static_cast<long long>(f.tellg()) : -1;
}
constexpr int kRounds = 5;

bool ConvertWithEngine(const std::string& in, const std::string& out, const char* container, uint32_t v, uint32_t a)
{
    void* cfg = Config_Create();
    Config_SetVideoFormat(cfg, v);
    Config_SetAudioFormat(cfg, a);
    const bool ok = Convert(in, out, container, cfg);
    Config_Release(cfg);
    return ok;
}

bool InfoWithEngine(const std::string& in)
{
    void* h = Info_Create(3);
    const bool ok = Info_Open(h, in.c_str()) == 1;
    uint8_t* bmp = ok ? Info_GetVideoImage(h, 5000000, 0, 0, 0) : nullptr;
    if (bmp)
        Info_FreeVideoImage(h, bmp);
    Info_Release(h);
    return bmp != nullptr;
}

struct Run1 {
    double wall = 0;
    long maxRssKb = 0;
    bool ok = false;
};

// One whole process: an argument vector, optionally pinned to the first
// `cores` processors; wall time and peak memory from the kernel.
Run1 Spawn(const std::vector<std::string>& argv, int cores)
{
    Run1 r;
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        if (cores > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int i = 0; i < cores; ++i)
                CPU_SET(i, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid)
        return r;
    r.wall = Seconds(t0, Clock::now());
    r.maxRssKb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// A sequence of whole processes run one after another, as one side.
Run1 SpawnAll(const std::vector<std::vector<std::string>>& argvs, int cores)
{
    Run1 all{0, 0, true};
    for (const auto& a : argvs) {
        const Run1 r = Spawn(a, cores);
        all.wall += r.wall;
        all.maxRssKb = std::max(all.maxRssKb, r.maxRssKb);
        all.ok = all.ok && r.ok;
    }
    return all;
}

std::string Spread(const std::vector<double>& v)
{
    const Stats st = Of(v);
    char text[96];
    std::snprintf(text, sizeof text, "%.3f/%.3f/%.3f", st.min, st.median, st.max);
    return text;
}

struct Pairs {
    std::vector<double> engine, program, ratio;
    long engineRss = 0, programRss = 0;
    bool ok = true;
};

// A B A B ... after one warm-up of each; ratios pair by pair.
Pairs Alternate(const std::vector<std::vector<std::string>>& a, const std::vector<std::vector<std::string>>& b,
                int cores)
{
    Pairs p;
    for (int i = -1; i < kRounds; ++i) {
        const Run1 ra = SpawnAll(a, cores);
        const Run1 rb = SpawnAll(b, cores);
        p.ok = p.ok && ra.ok && rb.ok;
        if (!p.ok)
            return p;
        if (i < 0)
            continue;
        p.engine.push_back(ra.wall);
        p.program.push_back(rb.wall);
        p.ratio.push_back(ra.wall / rb.wall);
        p.engineRss = std::max(p.engineRss, ra.maxRssKb);
        p.programRss = std::max(p.programRss, rb.maxRssKb);
    }
    return p;
}

int VideoFrames(const std::string& path)
{
    std::string out;
    Run("ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
            path + "'",
        &out);
    return std::atoi(out.c_str());
}

// Average PSNR of out's pictures against src's, paired by index.
double PsnrByIndex(const std::string& out, const std::string& src)
{
    std::string text;
    Run("ffmpeg -nostdin -hide_banner -i '" + out + "' -i '" + src +
            "' -lavfi '[0:v]settb=1/25,setpts=N[a];[1:v]settb=1/25,setpts=N[b];[a][b]psnr' -f null -",
        &text);
    const size_t at = text.rfind("average:");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 8);
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ')
            ++j;
        if (j > i) {
            // The options are quoted for a shell; here they go as arguments.
            std::string word = text.substr(i, j - i);
            word.erase(std::remove(word.begin(), word.end(), '\''), word.end());
            w.push_back(word);
        }
        i = j;
    }
    return w;
}

void BenchConversion(const std::string& self, const std::string& src, const std::string& dir, const char* label,
                     const char* container, const char* ext, uint32_t v, uint32_t a)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(v);
    cfg->SetAudioFormat(a);
    const std::string opts = EngineOptions(src, container, cfg.get(), true) + EngineOptions(src, container, cfg.get(), false);
    const std::string ours = dir + "/engine." + ext, theirs = dir + "/ffmpeg." + ext;
    const std::vector<std::string> engine{self, "convert", src, ours, container, std::to_string(v), std::to_string(a)};
    // The reference as a user runs it: its default threads, the same
    // encoder settings.
    std::vector<std::string> program{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", src};
    for (const std::string& w : Words(opts))
        program.push_back(w);
    for (const char* w : {"-f", container})
        program.push_back(w);
    program.push_back(theirs);
    for (int cores : {0, 2}) {
        const Pairs p = Alternate({engine}, {program}, cores);
        if (!p.ok) {
            std::printf("%s: a run failed (ffmpeg options:%s)\n", label, opts.c_str());
            return;
        }
        const double pe = PsnrByIndex(ours, src), pp = PsnrByIndex(theirs, src);
        std::printf("%-22s %s engine %s s  ffmpeg %s s  ratio min/median/max %s (goal <= %s)\n", label,
                    cores ? "2 cores  " : "all cores", Spread(p.engine).c_str(), Spread(p.program).c_str(),
                    Spread(p.ratio).c_str(), cores ? "1.0" : "0.90");
        std::printf("%-22s           PSNR %.2f / %.2f dB (diff %+.2f, goal within 0.1)  frames %d / %d  peak RSS %ld / "
                    "%ld MiB (%.2fx, goal <= 1.5)  size %lld / %lld bytes\n",
                    "", pe, pp, pe - pp, VideoFrames(ours), VideoFrames(theirs), p.engineRss / 1024,
                    p.programRss / 1024, double(p.engineRss) / double(p.programRss), FileBytes(ours), FileBytes(theirs));
    }
    std::printf("%-22s options:%s\n", "", opts.c_str());
}

void BenchInfo(const std::string& self, const std::string& src)
{
    const Pairs p = Alternate({{self, "info", src}},
                              {{"ffprobe", "-v", "error", "-show_format", "-show_streams", src},
                               {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-ss", "5", "-i", src,
                                "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-y", "/dev/null"}},
                              0);
    if (!p.ok) {
        std::printf("information+picture: a run failed\n");
        return;
    }
    std::printf("%-22s engine %s s  ffprobe+ffmpeg %s s  ratio min/median/max %s (goal <= 0.8)  peak RSS %ld / %ld MiB\n",
                "information+picture", Spread(p.engine).c_str(), Spread(p.program).c_str(), Spread(p.ratio).c_str(),
                p.engineRss / 1024, p.programRss / 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "convert") == 0)
        return ConvertWithEngine(argv[2], argv[3], argv[4], static_cast<uint32_t>(std::atoi(argv[5])),
                                 static_cast<uint32_t>(std::atoi(argv[6])))
                   ? 0
                   : 1;
    if (argc == 3 && std::strcmp(argv[1], "info") == 0)
        return InfoWithEngine(argv[2]) ? 0 : 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    char tmpl[] = "/tmp/pipeline_bench_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    const std::string self = "/proc/self/exe";
    char exe[4096];
    const ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    if (n <= 0)
        return 1;
    exe[n] = 0;
    std::printf("load average before: %s", LoadAverage().c_str());
    struct Source {
        const char* label;
        const char* size;
    } sources[] = {{"720p", "1280x720"}, {"1080p", "1920x1080"}};
    for (const Source& s : sources) {
        std::string src = std::string(dir) + "/source_" + s.label + ".mp4";
        if (argc > 1 && std::strcmp(s.label, "720p") == 0)
            src = argv[1];
        else if (!Run(std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=") + s.size +
                      ":rate=25:duration=10 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 "
                      "-preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k '" + src + "'")) {
            std::printf("could not make the source with ffmpeg\n");
            return 1;
        }
        BenchConversion(exe, src, dir, (std::string(s.label) + " H.264/AAC MP4").c_str(), "mp4", "mp4",
                        AV_CODEC_ID_H264, AV_CODEC_ID_AAC);
        BenchConversion(exe, src, dir, (std::string(s.label) + " MPEG-4/MP3 AVI").c_str(), "avi", "avi",
                        AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3);
        if (std::strcmp(s.label, "720p") == 0)
            BenchInfo(exe, src);
    }
    std::printf("load average after: %s", LoadAverage().c_str());
    Run(std::string("rm -rf '") + dir + "'");
    return 0;
}
