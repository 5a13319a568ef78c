// Demultiplexes and decodes a 10 s 720p H.264 file through the engine (with
// the frame threads whole-file work gets) and compares the time with
// `ffmpeg -i <file> -f null -` at its default threading on the same file.
// Reports the ratio pair by pair (min/median/max of alternating runs); the
// goal is at most 1.05.
//
// Two ratios: the engine from opening the file to the last frame against the
// whole ffmpeg process (which adds process start and its own probing), and
// the engine's packet and frame loop alone against the time ffmpeg reports
// for its own decoding loop (-benchmark rtime). Both sides must decode the
// same number of frames; the bench fails loudly when they do not.
//
// Usage: media_input_bench [file]   (without a file, one is made with ffmpeg)

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "decode/izmvideodecoder.h"
#include "decode/zmcodecthreads.h"
#include "demux/izmdemuxer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;

// Runs a program; with a log path its standard error goes there.
bool Run(std::vector<std::string> args, const std::string& errorLog = std::string())
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorLog.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number after the last "key=" in the text, or -1.
double LastValue(const std::string& text, const char* key)
{
    const size_t at = text.rfind(key);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + std::strlen(key));
}

struct EngineRun {
    long frames = -1; // -1: the file cannot be opened
    double loopSeconds = 0; // packets and frames only, after opening
};

EngineRun DecodeWithEngine(const std::string& path)
{
    EngineRun run;
    CZMRef<IZMStream> file(CZMBase::NewFile(path.c_str(), 0));
    if (!file)
        return run;
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
    if (!demuxer)
        return run;
    CZMRef<IZMVideoDecoder> decoder(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec(), ZMThreading::Throughput));
    if (!decoder)
        return run;
    const auto t0 = Clock::now();
    long frames = 0;
    while (void* pkt = demuxer->GetPacket()) {
        if (demuxer->IsVideoPacket(pkt)) {
            for (void* f = decoder->Decode(pkt); f; f = decoder->Decode(nullptr))
                ++frames;
        }
        CZMBase::FreePacket(pkt);
    }
    while (decoder->Flush())
        ++frames;
    run.loopSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    run.frames = frames;
    return run;
}

double Best(const std::vector<double>& v)
{
    double b = v.front();
    for (double x : v)
        b = x < b ? x : b;
    return b;
}

// min/median/max of the ratios a[i] / b[i].
std::string Ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        r.push_back(a[i] / b[i]);
    std::sort(r.begin(), r.end());
    const double median = r.size() % 2 ? r[r.size() / 2] : (r[r.size() / 2 - 1] + r[r.size() / 2]) / 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.3f/%.3f/%.3f", r.front(), median, r.back());
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path;
    std::string folder;
    if (argc > 1) {
        path = argv[1];
    } else {
        char tmpl[] = "/tmp/media_input_bench.XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = tmpl;
        path = folder + "/h264_720p_10s.mp4";
        std::printf("making %s with ffmpeg...\n", path.c_str());
        if (!Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=1280x720:rate=25:duration=10", "-c:v", "libx264", "-preset", "medium", "-g", "50",
                  "-pix_fmt", "yuv420p", "-an", path})) {
            std::fprintf(stderr, "ffmpeg could not make the file\n");
            return 1;
        }
    }

    const std::string work = folder.empty() ? std::string("/tmp") : folder;
    const std::string progress = work + "/media_input_bench.progress." + std::to_string(getpid());
    const std::string log = work + "/media_input_bench.log." + std::to_string(getpid());
    std::vector<double> engine, engineLoop, ffmpeg, ffmpegLoop;
    long frames = 0;
    long ffmpegFrames = 0;
    int status = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        const EngineRun run = DecodeWithEngine(path);
        const auto t1 = Clock::now();
        if (run.frames < 0) {
            std::fprintf(stderr, "the engine cannot open %s\n", path.c_str());
            status = 1;
            break;
        }
        frames = run.frames;
        engine.push_back(std::chrono::duration<double>(t1 - t0).count());
        engineLoop.push_back(run.loopSeconds);

        const auto t2 = Clock::now();
        const bool ok = Run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "info", "-nostats", "-benchmark",
                             "-progress", progress, "-i", path, "-f", "null", "-"},
                            log);
        const auto t3 = Clock::now();
        const std::string err = ReadText(log);
        if (!ok) {
            std::fprintf(stderr, "ffmpeg failed on %s:\n%s\n", path.c_str(), err.c_str());
            status = 1;
            break;
        }
        ffmpeg.push_back(std::chrono::duration<double>(t3 - t2).count());
        ffmpegLoop.push_back(LastValue(err, "rtime="));
        ffmpegFrames = static_cast<long>(LastValue("\n" + ReadText(progress), "\nframe="));
        if (ffmpegFrames != frames) {
            std::fprintf(stderr, "FRAME COUNT MISMATCH: the engine decoded %ld frames, ffmpeg %ld\n", frames,
                         ffmpegFrames);
            status = 1;
            break;
        }
    }
    std::remove(progress.c_str());
    std::remove(log.c_str());
    if (status == 0) {
        const double ratio = Best(engine) / Best(ffmpeg);
        const double loopRatio = Best(engineLoop) / Best(ffmpegLoop);
        std::printf("frames decoded: %ld (ffmpeg: %ld)\n", frames, ffmpegFrames);
        std::printf("engine open+demux+decode: best %.3f s of %d\n", Best(engine), kRounds);
        std::printf("ffmpeg -f null (default threads), whole process: best %.3f s of %d (process start and probing "
                    "included)\n",
                    Best(ffmpeg), kRounds);
        std::printf("ratio engine/ffmpeg process: min/median/max %s, of the bests %.3f (goal <= 1.05)\n",
                    Ratios(engine, ffmpeg).c_str(), ratio);
        std::printf("engine demux+decode loop: best %.3f s; ffmpeg decoding loop (-benchmark rtime): best %.3f s\n",
                    Best(engineLoop), Best(ffmpegLoop));
        std::printf("ratio engine/ffmpeg loops: min/median/max %s, of the bests %.3f (goal <= 1.05)\n",
                    Ratios(engineLoop, ffmpegLoop).c_str(), loopRatio);
    }
    if (!folder.empty()) {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
    return status;
}
