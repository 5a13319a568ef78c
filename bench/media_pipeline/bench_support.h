#pragma once
// Pieces the media benchmarks share: running the reference programs,
// timing, min/median/max, PSNR, and the engine's encoder choice written as
// ffmpeg options.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "api/vantrel.h"
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "codecconfig/izmcodecconfig.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "encode/zmvideoencoder.h"
#include "mux/izmmuxer.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;

// Runs a command line (the bench's own fixed commands) and returns its output.
inline bool Run(const std::string& cmd, std::string* out = nullptr)
{
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return false;
    char buf[4096];
    std::string all;
    while (size_t n = fread(buf, 1, sizeof buf, p))
        all.append(buf, n);
    const int rc = pclose(p);
    if (out)
        *out = all;
    return rc == 0;
}

inline double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

inline double Best(const std::vector<double>& v)
{
    double b = v.front();
    for (double x : v)
        b = std::min(b, x);
    return b;
}

// One conversion through the exported functions with the caller's settings
// handle, waited for to its end.
inline bool Convert(const std::string& in, const std::string& out, const char* container, void* cfg)
{
    void* c = Converter_Create(0x1B);
    bool ok = Converter_Open(c, in.c_str(), out.c_str(), container, cfg) == 1 && Converter_Start(c) == 1;
    while (ok && !Converter_IsCompleted(c))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ok = Converter_Stop(c) == 1 && ok;
    Converter_Release(c);
    return ok;
}

// Min, median (the mean of the middle two for an even count) and max.
struct Stats {
    double min, median, max;
};

inline Stats Of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

// Average PSNR of out's pictures against src's, -1 when ffmpeg failed.
inline double Psnr(const std::string& out, const std::string& src)
{
    std::string text;
    Run("ffmpeg -nostdin -hide_banner -i '" + out + "' -i '" + src + "' -lavfi '[0:v][1:v]psnr' -f null -", &text);
    const size_t at = text.rfind("average:");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 8);
}

// The settings of an encoder settings context (codec, its options and its
// private options, picture or sample format) as ffmpeg options for one stream.
inline std::string EncoderOptions(const AVCodecContext* ctx, bool video)
{
    const char* suffix = video ? ":v" : ":a";
    const AVCodec* codec = ctx->codec ? ctx->codec : CZMBase::FindEncoder(ctx->codec_id);
    std::string opts = std::string(" -c") + suffix + " " + (codec ? codec->name : "copy");
    auto add = [&](const void* obj) {
        char* text = nullptr;
        if (obj &&
            av_opt_serialize(const_cast<void*>(obj), AV_OPT_FLAG_ENCODING_PARAM, AV_OPT_SERIALIZE_SKIP_DEFAULTS, &text,
                             '=', '\x1f') >= 0 &&
            text) {
            std::string all(text);
            av_free(text);
            size_t start = 0;
            while (start < all.size()) {
                size_t end = all.find('\x1f', start);
                if (end == std::string::npos)
                    end = all.size();
                const std::string kv = all.substr(start, end - start);
                const size_t eq = kv.find('=');
                // Options the ffmpeg program sets itself, refuses on an output, or
                // that would fix its threading (it runs at its default).
                static const char* const kSkip[] = {"max_samples", "ab", "thread_type", "aspect", "threads"};
                // The baseline profile is named among the H.264 options below.
                bool skip = obj == ctx && ctx->profile == CZMVideoEncoder::kBaseline && kv.compare(0, eq, "profile") == 0;
                for (const char* name : kSkip)
                    skip = skip || kv.compare(0, eq, name) == 0;
                if (eq != std::string::npos && !skip && kv.find('\'') == std::string::npos)
                    opts += " -" + kv.substr(0, eq) + suffix + " '" + kv.substr(eq + 1) + "'";
                start = end + 1;
            }
        }
    };
    add(ctx);
    add(ctx->priv_data);
    // What the encoder is opened with beyond its settings (x264's look-ahead).
    if (video && ctx->codec_id == AV_CODEC_ID_H264) {
        AVDictionary* extra = CZMVideoEncoder::H264Options(ctx);
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_dict_get(extra, "", e, AV_DICT_IGNORE_SUFFIX)))
            opts += " -" + std::string(e->key) + suffix + " '" + e->value + "'";
        av_dict_free(&extra);
    }
    if (video)
        opts += " -pix_fmt " + std::string(av_get_pix_fmt_name(ctx->pix_fmt));
    else
        opts += " -ar " + std::to_string(ctx->sample_rate) + " -ac " + std::to_string(ctx->ch_layout.nb_channels);
    return opts;
}

// The encoders the engine's encoder selection chooses for this input,
// container and settings, as ffmpeg command-line options for one stream.
inline std::string EngineOptions(const std::string& in, const char* container, IZMCodecConfig* cfg, bool video)
{
    CZMRef<IZMStream> file(CZMBase::NewFile(in.c_str(), 0));
    CZMRef<IZMDemuxer> demuxer(file ? CZMBase::NewDemuxer(file.get()) : nullptr);
    CZMRef<IZMStream> sink(CZMBase::NewFile("/dev/null", 1));
    CZMRef<IZMMuxer> muxer(sink ? CZMBase::NewMuxer(sink.get(), container) : nullptr);
    if (!demuxer || !muxer)
        return {};
    AVCodecContext* ctx = nullptr;
    if (video) {
        CZMRef<IZMVideoDecoder> d(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
        ctx = CZMBase::GetVideoEncCodec(d.get(), muxer->GetOutFormat(), cfg->GetVideoConfig());
    } else {
        CZMRef<IZMAudioDecoder> d(CZMBase::NewAudioDecoder(demuxer->GetAudioCodec()));
        ctx = CZMBase::GetAudioEncCodec(d.get(), muxer->GetOutFormat(), cfg->GetAudioConfig());
    }
    if (!ctx)
        return {};
    const std::string opts = EncoderOptions(ctx, video);
    CZMBase::FreeEncCodec(ctx);
    return opts;
}

// The options of a conversion of `in` to `container` with these codecs, as the
// engine's encoder selection settles them, for both streams: what the
// reference ffmpeg run of every conversion benchmark is given.
inline std::string ConversionOptions(const std::string& in, const char* container, uint32_t videoCodec,
                                     uint32_t audioCodec)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(videoCodec);
    cfg->SetAudioFormat(audioCodec);
    return EngineOptions(in, container, cfg.get(), true) + EngineOptions(in, container, cfg.get(), false);
}

inline std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string line;
    std::getline(f, line);
    return line + "\n";
}

inline long long FileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? static_cast<long long>(f.tellg()) : -1;
}

// The path of the running program, to run it again as a driver.
inline std::string SelfPath()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    exe[n] = 0;
    return exe;
}

struct Run1 {
    double wall = 0;
    long maxRssKb = 0;
    bool ok = false;
};

// One whole process: an argument vector, optionally pinned to the first
// `cores` processors; wall time and peak memory from the kernel.
inline Run1 Spawn(const std::vector<std::string>& argv, int cores = 0)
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
inline Run1 SpawnAll(const std::vector<std::vector<std::string>>& argvs, int cores = 0)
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

inline std::string Spread(const std::vector<double>& v)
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

// One warm-up of each, then `rounds` pairs, the side that goes first
// turning round by round; ratios (a / b) pair by pair.
inline Pairs Alternate(const std::vector<std::vector<std::string>>& a, const std::vector<std::vector<std::string>>& b,
                       int rounds, int cores = 0)
{
    Pairs p;
    for (int i = -1; i < rounds; ++i) {
        Run1 ra, rb;
        if (i % 2 == 0) {
            rb = SpawnAll(b, cores);
            ra = SpawnAll(a, cores);
        } else {
            ra = SpawnAll(a, cores);
            rb = SpawnAll(b, cores);
        }
        p.ok = p.ok && ra.ok && rb.ok;
        if (!p.ok) {
            std::printf("failed: %s\n", (ra.ok ? b : a).front().front().c_str());
            return p;
        }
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

// Words of an option text quoted for a shell, as an argument vector.
inline std::vector<std::string> Words(const std::string& text)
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
            std::string word = text.substr(i, j - i);
            word.erase(std::remove(word.begin(), word.end(), '\''), word.end());
            w.push_back(word);
        }
        i = j;
    }
    return w;
}

}  // namespace benchsupport
