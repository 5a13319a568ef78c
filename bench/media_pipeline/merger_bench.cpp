// Three 10 s 720p H.264/AAC segments joined and re-encoded to H.264/AAC MP4:
// the merger (Merger_AddTask per segment, run as a process of its own
// through this program's "merge" driver over the exported functions)
// against `ffmpeg -f concat` with the same encoder settings (read from the
// engine's encoder selection, x264's options included), each at its default
// threading, as whole processes side by side, the side that goes first
// turning round by round. Prints the engine/ffmpeg time ratio pair by pair
// (min/median/max over the rounds; goal <= 1.0) and checks that both made
// the same pictures and sound: packet counts, duration, size and PSNR
// against the segments joined without re-encoding.
//
// Usage: media_merger_bench [rounds]
//        media_merger_bench merge <out> <segment>...

#include "api/vantrel.h"
#include "bench_support.h"
#include "base/izmstream.h"
#include "codecconfig/izmcodecconfig.h"
#include "mux/izmmuxer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace benchsupport;

constexpr uint32_t kWidth = 1280, kHeight = 720;

void Configure(void* cfg)
{
    Config_SetVideoFormat(cfg, AV_CODEC_ID_H264);
    Config_SetVideoSize(cfg, kWidth, kHeight);
    Config_SetVideoFrameRate(cfg, 25, 1);
    Config_SetAudioFormat(cfg, AV_CODEC_ID_AAC);
    Config_SetAudioSampleRate(cfg, 48000);
    Config_SetAudioChannels(cfg, 2);
}

// The ffmpeg options for what the merger's encoders are given.
std::string EngineOptions()
{
    void* cfg = Config_Create();
    Configure(cfg);
    auto* config = static_cast<IZMCodecConfig*>(cfg);
    CZMRef<IZMStream> sink(CZMBase::NewFile("/dev/null", 1));
    CZMRef<IZMMuxer> muxer(sink ? CZMBase::NewMuxer(sink.get(), "mp4") : nullptr);
    std::string opts;
    if (muxer) {
        if (AVCodecContext* v = CZMBase::GetVideoEncCodec(nullptr, muxer->GetOutFormat(), config->GetVideoConfig())) {
            opts += EncoderOptions(v, true);
            CZMBase::FreeEncCodec(v);
        }
        if (AVCodecContext* a = CZMBase::GetAudioEncCodec(nullptr, muxer->GetOutFormat(), config->GetAudioConfig())) {
            opts += EncoderOptions(a, false);
            CZMBase::FreeEncCodec(a);
        }
    }
    Config_Release(cfg);
    return opts;
}

bool MergeWithEngine(const std::vector<std::string>& segments, const std::string& out)
{
    void* m = Merger_Create(0x3);
    void* cfg = Config_Create();
    Configure(cfg);
    bool ok = Merger_Open(m, out.c_str(), "mp4", cfg) == 1 && Merger_Start(m) == 1;
    Config_Release(cfg);
    for (const std::string& s : segments) {
        ok = ok && Merger_AddTask(m, s.c_str(), 0, 0, nullptr) == 1;
        while (ok && Merger_IsCompleted(m) != 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ok = Merger_Stop(m) == 1 && ok;
    Merger_Release(m);
    return ok;
}

std::string Probe(const std::string& args, const std::string& file)
{
    std::string out;
    Run("ffprobe -v error " + args + " '" + file + "'", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string Packets(const std::string& file, const char* kind)
{
    return Probe(std::string("-count_packets -select_streams ") + kind +
                     " -show_entries stream=nb_read_packets -of csv=p=0",
                 file);
}

// PSNR of out's pictures against src's, paired by their order: the two
// time lines differ in where a segment begins (ffmpeg's concat input starts
// the next file after the longer of the last one's streams).
double PsnrInOrder(const std::string& out, const std::string& src)
{
    std::string text;
    Run("ffmpeg -nostdin -hide_banner -i '" + out + "' -i '" + src +
            "' -lavfi '[0:v]setpts=N/(25*TB)[a];[1:v]setpts=N/(25*TB)[b];[a][b]psnr' -f null -",
        &text);
    const size_t at = text.rfind("average:");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 8);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "merge") == 0)
        return MergeWithEngine(std::vector<std::string>(argv + 3, argv + argc), argv[2]) ? 0 : 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/merger_bench_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    const char* const sources[] = {"testsrc2", "testsrc", "smptehdbars"};
    std::vector<std::string> segments;
    std::string list;
    for (const char* src : sources) {
        const std::string file = std::string(dir) + "/" + src + ".mp4";
        if (!Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + std::string(src) +
                 "=size=1280x720:rate=25:duration=10 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 "
                 "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 '" +
                 file + "'")) {
            std::printf("could not make the segments with ffmpeg\n");
            return 1;
        }
        segments.push_back(file);
        list += "file '" + file + "'\n";
    }
    const std::string listFile = std::string(dir) + "/list.txt";
    if (FILE* f = std::fopen(listFile.c_str(), "w")) {
        std::fputs(list.c_str(), f);
        std::fclose(f);
    }
    // The segments joined without re-encoding: what both outputs are compared with.
    const std::string joined = std::string(dir) + "/joined.mp4";
    Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f concat -safe 0 -i '" + listFile + "' -c copy '" + joined +
        "'");

    const std::string opts = EngineOptions();
    const std::string ours = std::string(dir) + "/engine.mp4", theirs = std::string(dir) + "/ffmpeg.mp4";
    std::vector<std::string> engine{SelfPath(), "merge", ours};
    for (const std::string& s : segments)
        engine.push_back(s);
    std::vector<std::string> program{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",  "-f",
                                     "concat", "-safe",    "0",            "-i",        listFile};
    for (const std::string& w : Words(opts))
        program.push_back(w);
    for (const char* w : {"-f", "mp4"})
        program.push_back(w);
    program.push_back(theirs);
    std::printf("load average before: %s", LoadAverage().c_str());
    const Pairs p = Alternate({engine}, {program}, rounds);
    if (!p.ok) {
        std::printf("a run failed (ffmpeg options:%s)\n", opts.c_str());
        return 1;
    }
    std::printf("merge 3 x 10 s 720p      engine %s s  ffmpeg %s s  ratio min/median/max %s (goal <= 1.0, %d rounds)\n",
                Spread(p.engine).c_str(), Spread(p.program).c_str(), Spread(p.ratio).c_str(), rounds);
    std::printf("%-24s peak RSS %ld / %ld MiB\n", "engine / ffmpeg", p.engineRss / 1024, p.programRss / 1024);
    std::printf("%-24s options:%s\n", "", opts.c_str());
    std::printf("load average after: %s", LoadAverage().c_str());
    // The same work on both sides.
    const std::string duration = "-show_entries format=duration -of csv=p=0";
    std::printf("%-24s video packets %s / %s, audio packets %s / %s, duration %s / %s s, size %lld / %lld bytes\n",
                "engine / ffmpeg", Packets(ours, "v").c_str(), Packets(theirs, "v").c_str(), Packets(ours, "a").c_str(),
                Packets(theirs, "a").c_str(), Probe(duration, ours).c_str(), Probe(duration, theirs).c_str(),
                FileBytes(ours), FileBytes(theirs));
    // ffmpeg's output follows the joined file's time line (one picture is
    // repeated at a join to keep its constant rate); the merger's has each
    // segment's pictures one after another: compare both ways.
    std::printf("%-24s PSNR against the joined segments by time %.2f / %.2f dB, in order %.2f / %.2f dB\n",
                "engine / ffmpeg", Psnr(ours, joined), Psnr(theirs, joined), PsnrInOrder(ours, joined),
                PsnrInOrder(theirs, joined));
    if (!std::getenv("KEEP_BENCH_FILES"))
        Run(std::string("rm -rf '") + dir + "'");
    else
        std::printf("files kept in %s\n", dir);
    return 0;
}
