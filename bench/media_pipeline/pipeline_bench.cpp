// Conversion of 10 s 720p and 1080p H.264/AAC files through the converter,
// to H.264/AAC MP4 and to MPEG-4/MP3 AVI, against the ffmpeg program at its
// default threading with the same encoder settings, x264's included (read from the engine's
// own encoder selection); then Info_Open plus one picture at 5 s against
// ffprobe plus `ffmpeg -ss 5 -frames:v 1` (two processes), and against that
// ffmpeg alone, which prints the facts too (one process). Every side runs as a whole
// process, side by side, the side that goes first turning run by run, 5
// counted runs (or as many as asked) after a warm-up; prints the ratio
// (engine / program) as min/median/max, peak memory of both, PSNR of both
// against the source (pictures paired by index: the same time base, pts =
// index) and both frame counts.
// Conversions run again pinned to 2 cores.
//
// Usage: media_pipeline_bench [720p source file or "-" to make one] [rounds] [all|convert|info]
//        media_pipeline_bench convert <in> <out> <container> <video codec id> <audio codec id>
//        media_pipeline_bench info <in>
//        media_pipeline_bench options <in> <container> <video codec id> <audio codec id>
//          (prints the ffmpeg options of that conversion; the road bench's reference takes them)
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace benchsupport;

int g_rounds = 5; // counted runs of each side, after a warm-up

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
    // The facts, printed as the reference prints them.
    if (ok) {
        const char* format = Info_GetFormatName(h);
        std::printf("%s: %s, %llu us, %ux%u\n", in.c_str(), format ? format : "?",
                    static_cast<unsigned long long>(Info_GetDuration(h)), unsigned(Info_GetVideoWidth(h)),
                    unsigned(Info_GetVideoHeight(h)));
    }
    uint8_t* bmp = ok ? Info_GetVideoImage(h, 5000000, 0, 0, 0) : nullptr;
    if (bmp)
        Info_FreeVideoImage(h, bmp);
    Info_Release(h);
    return bmp != nullptr;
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

void BenchConversion(const std::string& self, const std::string& src, const std::string& dir, const char* label,
                     const char* container, const char* ext, uint32_t v, uint32_t a)
{
    const std::string opts = ConversionOptions(src, container, v, a);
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
        const Pairs p = Alternate({engine}, {program}, g_rounds, cores);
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
    const std::vector<std::string> picture{"-ss", "5", "-i", src, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                           "bgra", "-y", "/dev/null"};
    // Two references: ffprobe for the facts then ffmpeg for the picture, and
    // ffmpeg alone, which prints the input's facts (its default log level)
    // on its way to the picture.
    std::vector<std::string> quiet{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    quiet.insert(quiet.end(), picture.begin(), picture.end());
    std::vector<std::string> telling{"ffmpeg", "-nostdin", "-hide_banner"};
    telling.insert(telling.end(), picture.begin(), picture.end());
    struct Reference {
        const char* label;
        std::vector<std::vector<std::string>> runs;
    } references[] = {
        {"ffprobe+ffmpeg", {{"ffprobe", "-v", "error", "-show_format", "-show_streams", src}, quiet}},
        {"ffmpeg alone", {telling}},
    };
    for (const Reference& r : references) {
        const Pairs p = Alternate({{self, "info", src}}, r.runs, g_rounds);
        if (!p.ok) {
            std::printf("information+picture against %s: a run failed\n", r.label);
            continue;
        }
        std::printf("%-22s engine %s s  %s %s s  ratio min/median/max %s (goal <= 0.8)  peak RSS %ld / %ld MiB\n",
                    "information+picture", Spread(p.engine).c_str(), r.label, Spread(p.program).c_str(),
                    Spread(p.ratio).c_str(), p.engineRss / 1024, p.programRss / 1024);
    }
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
    if (argc == 6 && std::strcmp(argv[1], "options") == 0) {
        const std::string opts = ConversionOptions(argv[2], argv[3], static_cast<uint32_t>(std::atoi(argv[4])),
                                                   static_cast<uint32_t>(std::atoi(argv[5])));
        std::printf("%s\n", opts.c_str());
        return opts.empty() ? 1 : 0;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 2)
        g_rounds = std::max(1, std::atoi(argv[2]));
    const std::string what = argc > 3 ? argv[3] : "all";
    const bool conversions = what != "info", info = what != "convert";
    char tmpl[] = "/tmp/pipeline_bench_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    const std::string exe = SelfPath();
    if (exe.empty())
        return 1;
    std::printf("load average before: %s", LoadAverage().c_str());
    struct Source {
        const char* label;
        const char* size;
    } sources[] = {{"720p", "1280x720"}, {"1080p", "1920x1080"}};
    for (const Source& s : sources) {
        if (!conversions && std::strcmp(s.label, "720p") != 0)
            continue;
        std::string src = std::string(dir) + "/source_" + s.label + ".mp4";
        if (argc > 1 && std::strcmp(argv[1], "-") != 0 && std::strcmp(s.label, "720p") == 0)
            src = argv[1];
        else if (!Run(std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=") + s.size +
                      ":rate=25:duration=10 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 "
                      "-preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k '" + src + "'")) {
            std::printf("could not make the source with ffmpeg\n");
            return 1;
        }
        if (conversions) {
            BenchConversion(exe, src, dir, (std::string(s.label) + " H.264/AAC MP4").c_str(), "mp4", "mp4",
                            AV_CODEC_ID_H264, AV_CODEC_ID_AAC);
            BenchConversion(exe, src, dir, (std::string(s.label) + " MPEG-4/MP3 AVI").c_str(), "avi", "avi",
                            AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3);
        }
        if (info && std::strcmp(s.label, "720p") == 0)
            BenchInfo(exe, src);
    }
    std::printf("load average after: %s", LoadAverage().c_str());
    Run(std::string("rm -rf '") + dir + "'");
    return 0;
}
