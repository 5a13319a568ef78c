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
#include "mux/izmmuxer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace benchsupport
