#pragma once
// Pieces the pipeline benchmarks share: running the reference programs,
// timing, PSNR, and an encoder settings context written as ffmpeg options.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "base/zmbase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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
                // Options the ffmpeg program sets itself or refuses on an output.
                static const char* const kSkip[] = {"max_samples", "ab", "thread_type", "aspect"};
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

}  // namespace benchsupport
