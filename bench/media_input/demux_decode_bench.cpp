// Demultiplexes and decodes a 10 s 720p H.264 file through the engine and
// compares the time with `ffmpeg -threads 1 -i <file> -f null -` on the same
// file (the same libavcodec, one decoding thread each). Reports the ratio;
// the goal is at most 1.05.
//
// Usage: media_input_bench [file]   (without a file, one is made with ffmpeg)

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;

bool Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Frames decoded, or -1 when the file cannot be opened.
long DecodeWithEngine(const std::string& path)
{
    CZMRef<IZMStream> file(CZMBase::NewFile(path.c_str(), 0));
    if (!file)
        return -1;
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
    if (!demuxer)
        return -1;
    CZMRef<IZMVideoDecoder> decoder(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
    if (!decoder)
        return -1;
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
    return frames;
}

double Best(const std::vector<double>& v)
{
    double b = v.front();
    for (double x : v)
        b = x < b ? x : b;
    return b;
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

    std::vector<double> engine, ffmpeg;
    long frames = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        frames = DecodeWithEngine(path);
        const auto t1 = Clock::now();
        if (frames < 0) {
            std::fprintf(stderr, "the engine cannot open %s\n", path.c_str());
            return 1;
        }
        engine.push_back(std::chrono::duration<double>(t1 - t0).count());

        const auto t2 = Clock::now();
        if (!Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", path, "-f", "null", "-"})) {
            std::fprintf(stderr, "ffmpeg failed on %s\n", path.c_str());
            return 1;
        }
        const auto t3 = Clock::now();
        ffmpeg.push_back(std::chrono::duration<double>(t3 - t2).count());
    }
    const double ratio = Best(engine) / Best(ffmpeg);
    std::printf("frames decoded: %ld\n", frames);
    std::printf("engine demux+decode: best %.3f s of %d\n", Best(engine), kRounds);
    std::printf("ffmpeg -threads 1 -f null: best %.3f s of %d (process start included)\n", Best(ffmpeg), kRounds);
    std::printf("ratio engine/ffmpeg: %.3f (goal <= 1.05) %s\n", ratio, ratio <= 1.05 ? "met" : "NOT met");
    if (!folder.empty()) {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
    return 0;
}
