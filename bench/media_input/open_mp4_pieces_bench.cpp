// What opening MP4 files joined with cat costs (HLS fMP4 segments each saved
// after its own init, or whole recordings one after another): the engine's
// demultiplexer finds where each file begins and lays each on the line: by
// a reader opened over its bytes, or from its own boxes where its movie box
// is that of a piece so opened (segments each after the same init); it reads
// each piece by a reader of its own, opened when the reading reaches it.
//
// Per file: the engine's open (demultiplexer and its length) and `ffprobe`
// at its defaults for the format's length, alternating round by round, each
// with its min/median/max and their ratio; then a read through every packet
// after the open, which opens each piece's reader as the reading reaches it.
// ffprobe's open reads the first movie box and the fragments after it with
// the first file's tracks (every later init passed over); `ffmpeg -i` reads
// the same way, so it converts the first piece alone where later files'
// times restart. The engine's open reads every file's movie box, so it
// gives the length of all the pieces laid end to end.
//
// Usage: open_mp4_pieces_bench <file>...   (rounds: 5)
//        open_mp4_pieces_bench --once <file>   one open, its length printed
//        (a whole process to time beside `ffprobe`)
//        open_mp4_pieces_bench --read <file>   one open and a read through,
//        the pictures counted (beside `ffmpeg -i <file> -c copy -f null -`)

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/izmdemuxer.h"
#include "demux/zmmp4walk.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;

double Ms(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? Spread{} : Spread{v.front(), v[v.size() / 2], v.back()};
}

// ffprobe's length of the file in seconds (-1 when it failed).
double FfprobeSeconds(const char* path)
{
    const std::string command =
        std::string("ffprobe -v error -show_entries format=duration -of csv=p=0 '") + path + "'";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return -1;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    return pclose(out) == 0 && read ? std::atof(line) : -1;
}

// Opens the file as every reader of the engine does; its length (µs), 0
// where it does not open.
uint64_t OpenLength(const char* path)
{
    CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
    CZMRef<IZMDemuxer> demuxer(file ? CZMBase::NewDemuxer(file.get()) : nullptr);
    return demuxer ? demuxer->GetDuration() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_FATAL);
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
        const uint64_t length = OpenLength(argv[2]);
        std::printf("%.3f\n", length / 1e6);
        return length > 0 ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0) {
        CZMRef<IZMStream> file(CZMBase::NewFile(argv[2], 0));
        CZMRef<IZMDemuxer> demuxer(file ? CZMBase::NewDemuxer(file.get()) : nullptr);
        if (!demuxer)
            return 1;
        uint64_t pictures = 0;
        while (void* p = demuxer->GetPacket()) {
            pictures += demuxer->IsVideoPacket(p);
            CZMBase::FreePacket(p);
        }
        std::printf("%llu pictures\n", static_cast<unsigned long long>(pictures));
        return 0;
    }
    for (int a = 1; a < argc; ++a) {
        const char* path = argv[a];
        size_t files = 0;
        {
            CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
            if (!file) {
                std::printf("%s: cannot open\n", path);
                return 1;
            }
            files = ZMWalkMp4(file.get()).joins.size() + 1;
        }
        uint64_t length = 0;
        double probed = -1;
        std::vector<double> engineMs, ffprobeMs, ratio, readMs;
        for (int i = 0; i < kRounds; ++i) {
            const auto t0 = Clock::now();
            length = OpenLength(path);
            const auto t1 = Clock::now();
            probed = FfprobeSeconds(path);
            const auto t2 = Clock::now();
            engineMs.push_back(Ms(t0, t1));
            ffprobeMs.push_back(Ms(t1, t2));
            ratio.push_back(engineMs.back() / ffprobeMs.back());
        }
        uint64_t packets = 0, pictures = 0;
        for (int i = 0; i < kRounds; ++i) {
            CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
            CZMRef<IZMDemuxer> demuxer(file ? CZMBase::NewDemuxer(file.get()) : nullptr);
            if (!demuxer)
                break;
            packets = pictures = 0;
            const auto t0 = Clock::now();
            while (void* p = demuxer->GetPacket()) {
                ++packets;
                pictures += demuxer->IsVideoPacket(p);
                CZMBase::FreePacket(p);
            }
            readMs.push_back(Ms(t0, Clock::now()));
        }
        const Spread engine = SpreadOf(engineMs), ffprobe = SpreadOf(ffprobeMs), r = SpreadOf(ratio),
                     read = SpreadOf(readMs);
        std::printf("%s: %zu MP4 files joined\n", path, files);
        std::printf("  engine open (in process): min %.1f, median %.1f, max %.1f ms; length %.2f s\n", engine.min,
                    engine.median, engine.max, length / 1e6);
        std::printf("  ffprobe (whole process):  min %.1f, median %.1f, max %.1f ms; length %.2f s\n", ffprobe.min,
                    ffprobe.median, ffprobe.max, probed);
        std::printf("  engine open / ffprobe: min %.3f, median %.3f, max %.3f\n", r.min, r.median, r.max);
        std::printf("  read through after the open: min %.1f, median %.1f, max %.1f ms; %llu packets, %llu "
                    "pictures\n",
                    read.min, read.median, read.max, static_cast<unsigned long long>(packets),
                    static_cast<unsigned long long>(pictures));
    }
    return 0;
}
