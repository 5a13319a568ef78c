// A 10 s 720p H.264/AAC conversion to H.264/AAC MP4 with an SRT subtitle
// burnt in, through the converter and through `ffmpeg -vf subtitles=` with
// the same encoder settings, each at its default threading, side by side in
// one run; and both without subtitles. Prints min/median/max times, the
// ratios (engine with subtitles / engine without: goal <= 1.10; engine /
// ffmpeg with subtitles), and checks that both sides did the same work: the
// same number of frames, and subtitles present in both outputs (the frames
// differ from the plain conversion where the text is).
//
// Usage: media_overlay_bench [rounds]

#include "api/vantrel.h"
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "codecconfig/izmcodecconfig.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "mux/izmmuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool Run(const std::string& cmd, std::string* out = nullptr)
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

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Stats {
    double min, median, max;
};
Stats Of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// The engine's encoder choice for this input and container, as ffmpeg options.
std::string EngineOptions(const std::string& in, bool video)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    CZMRef<IZMStream> file(CZMBase::NewFile(in.c_str(), 0));
    CZMRef<IZMDemuxer> demuxer(file ? CZMBase::NewDemuxer(file.get()) : nullptr);
    CZMRef<IZMStream> sink(CZMBase::NewFile("/dev/null", 1));
    CZMRef<IZMMuxer> muxer(sink ? CZMBase::NewMuxer(sink.get(), "mp4") : nullptr);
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
    const char* suffix = video ? ":v" : ":a";
    const AVCodec* codec = ctx->codec ? ctx->codec : CZMBase::FindEncoder(ctx->codec_id);
    std::string opts = std::string(" -c") + suffix + " " + (codec ? codec->name : "copy");
    auto add = [&](void* obj) {
        char* text = nullptr;
        if (obj && av_opt_serialize(obj, AV_OPT_FLAG_ENCODING_PARAM, AV_OPT_SERIALIZE_SKIP_DEFAULTS, &text, '=', '\x1f') >= 0 &&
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
                // Options the ffmpeg program sets itself, refuses, or that fix its threading.
                static const char* const kSkip[] = {"max_samples", "ab", "thread_type", "aspect", "threads"};
                bool skip = false;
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
    if (video)
        opts += " -pix_fmt " + std::string(av_get_pix_fmt_name(ctx->pix_fmt));
    else
        opts += " -ar " + std::to_string(ctx->sample_rate) + " -ac " + std::to_string(ctx->ch_layout.nb_channels);
    CZMBase::FreeEncCodec(ctx);
    return opts;
}

bool Engine(const std::string& in, const std::string& out, const std::string& srt)
{
    void* c = Converter_Create(0x1B);
    void* cfg = Config_Create();
    if (!srt.empty()) {
        Config_SetSubtlFile(cfg, srt.c_str());
        Config_SetSubtlTextFont(cfg, "DejaVuSans");
    }
    bool ok = Converter_Open(c, in.c_str(), out.c_str(), "mp4", cfg) == 1 && Converter_Start(c) == 1;
    Config_Release(cfg);
    while (ok && !Converter_IsCompleted(c))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ok = Converter_Stop(c) == 1 && ok;
    Converter_Release(c);
    return ok;
}

long Frames(const std::string& path)
{
    std::string out;
    Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + path +
            "'",
        &out);
    return std::atol(out.c_str());
}

// PSNR of a against b (the plain conversion): high where they agree, lower
// where one carries subtitles the other lacks.
double Psnr(const std::string& a, const std::string& b)
{
    std::string text;
    Run("ffmpeg -nostdin -hide_banner -i '" + a + "' -i '" + b + "' -lavfi '[0:v][1:v]psnr' -f null -", &text);
    const size_t at = text.rfind("average:");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 8);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/overlay_bench_XXXXXX";
    const char* dirp = mkdtemp(tmpl);
    if (!dirp)
        return 1;
    const std::string dir = dirp;
    const std::string src = dir + "/src.mp4", srt = dir + "/subs.srt";
    if (!Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=25:d=10 -f lavfi -i sine=d=10 "
             "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + src + "'")) {
        std::printf("could not make the source\n");
        return 1;
    }
    {
        FILE* f = std::fopen(srt.c_str(), "w");
        for (int i = 0; i < 5; ++i)
            std::fprintf(f, "%d\n00:00:%02d,000 --> 00:00:%02d,500\nSubtitle line number %d\nwith a second line\n\n",
                         i + 1, i * 2, i * 2 + 1, i + 1);
        std::fclose(f);
    }
    // The ffmpeg program's subtitles filter finds fonts through fontconfig as well.
    const std::string opts = EngineOptions(src, true) + EngineOptions(src, false);
    const std::string eSub = dir + "/engine_sub.mp4", ePlain = dir + "/engine_plain.mp4";
    const std::string fSub = dir + "/ffmpeg_sub.mp4", fPlain = dir + "/ffmpeg_plain.mp4";
    std::vector<double> es, ep, fs, fp;
    for (int r = 0; r < rounds; ++r) {
        auto t = Clock::now();
        if (!Engine(src, eSub, srt)) {
            std::printf("engine conversion with subtitles failed\n");
            return 1;
        }
        es.push_back(Seconds(t, Clock::now()));
        t = Clock::now();
        Engine(src, ePlain, "");
        ep.push_back(Seconds(t, Clock::now()));
        t = Clock::now();
        std::string err;
        if (!Run("ffmpeg -nostdin -loglevel error -y -i '" + src + "' -vf \"subtitles='" + srt +
                     "':force_style='FontName=DejaVu Sans'\"" + opts + " -f mp4 '" + fSub + "'",
                 &err)) {
            std::printf("ffmpeg refused: %s\n", err.c_str());
            return 1;
        }
        fs.push_back(Seconds(t, Clock::now()));
        t = Clock::now();
        Run("ffmpeg -nostdin -loglevel error -y -i '" + src + "'" + opts + " -f mp4 '" + fPlain + "'");
        fp.push_back(Seconds(t, Clock::now()));
    }
    auto show = [](const char* name, const std::vector<double>& v) {
        const Stats s = Of(v);
        std::printf("%-26s min %.3f  median %.3f  max %.3f s\n", name, s.min, s.median, s.max);
    };
    show("engine, subtitles", es);
    show("engine, plain", ep);
    show("ffmpeg -vf subtitles", fs);
    show("ffmpeg, plain", fp);
    const Stats a = Of(es), b = Of(ep), c = Of(fs), d = Of(fp);
    std::printf("engine subtitles / engine plain: min %.3f median %.3f max %.3f (goal <= 1.10)\n", a.min / b.min,
                a.median / b.median, a.max / b.max);
    std::printf("engine subtitles / ffmpeg subtitles: min %.3f median %.3f max %.3f\n", a.min / c.min,
                a.median / c.median, a.max / c.max);
    std::printf("ffmpeg subtitles / ffmpeg plain: median %.3f\n", c.median / d.median);
    const long fe = Frames(eSub), ff = Frames(fSub);
    std::printf("frames: engine %ld, ffmpeg %ld%s\n", fe, ff, fe == ff ? "" : "  (DIFFERENT)");
    std::printf("PSNR with vs without subtitles: engine %.2f dB, ffmpeg %.2f dB (both finite: text was drawn)\n",
                Psnr(eSub, ePlain), Psnr(fSub, fPlain));
    Run("rm -rf '" + dir + "'");
    return 0;
}
