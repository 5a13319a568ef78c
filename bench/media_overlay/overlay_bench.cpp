// A 10 s 720p H.264/AAC file converted to the program's MP4 format
// (MPEG-4 part 2 video, AAC sound: the engine's default codecs, as the
// format chooser's "MP4" asks for them) with an SRT subtitle burnt in,
// through the converter and through `ffmpeg -vf subtitles=` with the same
// encoder settings (read from the engine's encoder selection for those
// codecs), each at its default threading; and both without subtitles. What
// is measured is the cost of drawing the text, so the encoder is the one a
// user's MP4 conversion runs. Every side runs as a whole process
// (the converter through this program's "convert" driver over the exported
// functions), the four side by side in every round, the order turning round
// by round. Prints min/median/max times and the ratios round by round
// (engine with subtitles / engine without: goal <= 1.10; engine / ffmpeg
// with subtitles), and checks that both sides did the same work: the same
// number of frames, sizes, and subtitles present in both outputs (the frames
// differ from the plain conversion where the text is).
//
// Usage: media_overlay_bench [rounds]
//        media_overlay_bench convert <in> <out> [subtitle file]

#include "api/vantrel.h"
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace benchsupport;

bool Engine(const std::string& in, const std::string& out, const std::string& srt)
{
    void* cfg = Config_Create();
    Config_SetVideoFormat(cfg, AV_CODEC_ID_MPEG4);
    Config_SetAudioFormat(cfg, AV_CODEC_ID_AAC);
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
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "convert") == 0)
        return Engine(argv[2], argv[3], argc == 5 ? argv[4] : "") ? 0 : 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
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
    const std::string opts = ConversionOptions(src, "mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC);
    const std::string eSub = dir + "/engine_sub.mp4", ePlain = dir + "/engine_plain.mp4";
    const std::string fSub = dir + "/ffmpeg_sub.mp4", fPlain = dir + "/ffmpeg_plain.mp4";
    const std::string self = SelfPath();
    auto program = [&](const std::string& out, bool subtitles) {
        std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", src};
        if (subtitles) {
            argv.push_back("-vf");
            argv.push_back("subtitles='" + srt + "':force_style='FontName=DejaVu Sans'");
        }
        for (const std::string& w : Words(opts))
            argv.push_back(w);
        for (const std::string& w : {std::string("-f"), std::string("mp4"), out})
            argv.push_back(w);
        return argv;
    };
    const std::vector<std::vector<std::string>> sides{
        {self, "convert", src, eSub, srt}, {self, "convert", src, ePlain}, program(fSub, true), program(fPlain, false)};
    const char* const names[] = {"engine, subtitles", "engine, plain", "ffmpeg -vf subtitles", "ffmpeg, plain"};
    std::printf("load average before: %s", LoadAverage().c_str());
    std::vector<std::vector<double>> times(sides.size());
    for (int r = -1; r < rounds; ++r) {
        std::vector<double> wall(sides.size());
        for (size_t step = 0; step < sides.size(); ++step) {
            // Each side runs first, last and in between as often as the others.
            const size_t i = (step + static_cast<size_t>(r + 1)) % sides.size();
            const Run1 run = Spawn(sides[i]);
            if (!run.ok) {
                std::printf("%s failed\n", names[i]);
                return 1;
            }
            wall[i] = run.wall;
        }
        if (r < 0)
            continue; // warm-up
        for (size_t i = 0; i < sides.size(); ++i)
            times[i].push_back(wall[i]);
    }
    for (size_t i = 0; i < sides.size(); ++i)
        std::printf("%-26s min/median/max %s s\n", names[i], Spread(times[i]).c_str());
    auto ratio = [&](size_t a, size_t b) {
        std::vector<double> v;
        for (size_t r = 0; r < times[a].size(); ++r)
            v.push_back(times[a][r] / times[b][r]);
        return Spread(v);
    };
    std::printf("engine subtitles / engine plain:    min/median/max %s (goal <= 1.10)\n", ratio(0, 1).c_str());
    std::printf("engine subtitles / ffmpeg subtitles: min/median/max %s\n", ratio(0, 2).c_str());
    std::printf("engine plain / ffmpeg plain:         min/median/max %s\n", ratio(1, 3).c_str());
    std::printf("ffmpeg subtitles / ffmpeg plain:     min/median/max %s\n", ratio(2, 3).c_str());
    std::printf("options:%s\n", opts.c_str());
    std::printf("load average after: %s", LoadAverage().c_str());
    const long fe = Frames(eSub), ff = Frames(fSub);
    std::printf("frames: engine %ld, ffmpeg %ld%s; size with subtitles %lld / %lld bytes, plain %lld / %lld bytes\n",
                fe, ff, fe == ff ? "" : "  (DIFFERENT)", FileBytes(eSub), FileBytes(fSub), FileBytes(ePlain),
                FileBytes(fPlain));
    std::printf("PSNR against the source: engine %.2f / %.2f dB, ffmpeg %.2f / %.2f dB (with subtitles / plain)\n",
                Psnr(eSub, src), Psnr(ePlain, src), Psnr(fSub, src), Psnr(fPlain, src));
    // Against the plain conversion: high where they agree, lower where one
    // carries subtitles the other lacks.
    std::printf("PSNR with vs without subtitles: engine %.2f dB, ffmpeg %.2f dB (both finite: text was drawn)\n",
                Psnr(eSub, ePlain), Psnr(fSub, fPlain));
    Run("rm -rf '" + dir + "'");
    return 0;
}
