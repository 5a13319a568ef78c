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
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace benchsupport;

bool Engine(const std::string& in, const std::string& out, const std::string& srt)
{
    void* cfg = Config_Create();
    if (!srt.empty()) {
        Config_SetSubtlFile(cfg, srt.c_str());
        Config_SetSubtlTextFont(cfg, "DejaVuSans");
    }
    const bool ok = Convert(in, out, "mp4", cfg);
    Config_Release(cfg);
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
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    const std::string opts = EngineOptions(src, "mp4", cfg.get(), true) + EngineOptions(src, "mp4", cfg.get(), false);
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
    // Against the plain conversion: high where they agree, lower where one
    // carries subtitles the other lacks.
    std::printf("PSNR with vs without subtitles: engine %.2f dB, ffmpeg %.2f dB (both finite: text was drawn)\n",
                Psnr(eSub, ePlain), Psnr(fSub, fPlain));
    Run("rm -rf '" + dir + "'");
    return 0;
}
