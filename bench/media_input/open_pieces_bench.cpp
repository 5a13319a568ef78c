// What opening an MPEG-TS, FLV, MPEG-PS or Ogg costs with the map of its pieces: the
// engine's demultiplexer opened on a file several times (median), and the
// map on its own (what open adds), and its two steps: what tells whether
// the file has pieces (a TS: the walk over every packet header that reads
// the program tables and every PES time of the pictures, in stretches at
// once; an FLV: the walk over every tag header; an MPEG-PS: the walk over
// every PES header; an Ogg: the walk over every page header, where it
// times the codecs, and the walk over its chains), and the reading through over libavformat that a file
// whose times go back or leap there gets, and so does every file no walk
// covers (nothing is sampled).
//
// Beside it, what a user runs for a file's length: `ffprobe` at its
// defaults, a whole process; the engine's open and ffprobe alternate round
// by round and their ratio is given as min/median/max, with the length each
// found (they differ where the file's times jump: ffprobe gives the file's
// own, the engine the line it plays on).
//
// Usage: open_pieces_bench <file>...

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/izmdemuxer.h"
#include "demux/zmdemuxer.h"
#include "demux/zmflvtimes.h"
#include "demux/zmoggchains.h"
#include "demux/zmoggtimes.h"
#include "demux/zmpiecelist.h"
#include "demux/zmpiecescan.h"
#include "demux/zmpstimes.h"
#include "demux/zmtspmt.h"
#include "demux/zmtstimes.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;

double MedianMs(const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

double Ms(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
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

// min/median/max of a[i] / b[i].
void PrintRatios(std::vector<double> a, const std::vector<double>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] /= b[i];
    std::sort(a.begin(), a.end());
    std::printf("  engine open / ffprobe: min %.3f, median %.3f, max %.3f\n", a.front(), a[a.size() / 2], a.back());
}

struct Input {
    AVFormatContext* fmt = nullptr;
    int video = -1;
    int64_t bytes = 0;
    ~Input() { avformat_close_input(&fmt); }
};

bool OpenPlain(const char* path, Input* in)
{
    if (avformat_open_input(&in->fmt, path, nullptr, nullptr) < 0 || avformat_find_stream_info(in->fmt, nullptr) < 0)
        return false;
    in->video = av_find_best_stream(in->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    in->bytes = in->fmt->pb ? avio_size(in->fmt->pb) : 0;
    return in->video >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The bench's own reading through starts mid-stream: libavcodec's
    // parser complaints are not results.
    av_log_set_level(AV_LOG_FATAL);
    for (int a = 1; a < argc; ++a) {
        const char* path = argv[a];
        uint64_t duration = 0;
        uint32_t pieces = 0;
        std::vector<double> engineMs, ffprobeMs;
        double probed = -1;
        for (int i = 0; i < kRounds; ++i) {
            const auto t0 = Clock::now();
            {
                CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
                CZMRef<IZMDemuxer> demuxer(file ? CZMBase::NewDemuxer(file.get()) : nullptr);
                if (demuxer) {
                    duration = demuxer->GetDuration();
                    pieces = demuxer->HasPieces();
                }
            }
            const auto t1 = Clock::now();
            probed = FfprobeSeconds(path);
            const auto t2 = Clock::now();
            engineMs.push_back(Ms(t0, t1));
            ffprobeMs.push_back(Ms(t1, t2));
        }
        std::vector<double> sorted = engineMs;
        std::sort(sorted.begin(), sorted.end());
        const double open = sorted[sorted.size() / 2];
        Input in;
        if (!OpenPlain(path, &in)) {
            std::printf("%s: cannot open\n", path);
            return 1;
        }
        const int64_t start = in.fmt->start_time != AV_NOPTS_VALUE ? in.fmt->start_time : 0;
        const AVStream* st = in.fmt->streams[in.video];
        const ZMMappedStream which{st->codecpar->codec_type, st->id};
        bool steady = true;
        const bool ts = std::strcmp(in.fmt->iformat->name, "mpegts") == 0;
        const bool flv = std::strcmp(in.fmt->iformat->name, "flv") == 0 ||
                         std::strcmp(in.fmt->iformat->name, "live_flv") == 0;
        const bool ps = std::strcmp(in.fmt->iformat->name, "mpeg") == 0;
        const bool ogg = std::strcmp(in.fmt->iformat->name, "ogg") == 0;
        bool walked = ts || flv || ps;
        const int sound = av_find_best_stream(in.fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        const int soundPid = sound >= 0 ? in.fmt->streams[sound]->id : -1;
        ZMMappedStream followed = which;
        followed.withSound = sound >= 0;
        followed.soundId = soundPid;
        // A TS's walk over every packet (its tables and times), an FLV's over
        // every tag, an MPEG-PS's over every PES header, an Ogg's over every
        // page where it times the codecs; any other file has no walk.
        const double sample = MedianMs([&] {
            if (ogg) {
                CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
                const ZMTimesWalk walk = file ? ZMWalkOggTimes(file.get(), followed) : ZMTimesWalk::kUnread;
                walked = walk != ZMTimesWalk::kUnread;
                if (walked) {
                    steady = walk == ZMTimesWalk::kSteady;
                    return;
                }
            }
            if (flv || ps) {
                CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
                steady = file && (flv ? ZMWalkFlvTimes(file.get(), followed) : ZMWalkPsTimes(file.get(), followed)) ==
                                     ZMTimesWalk::kSteady;
                return;
            }
            if (!ts) {
                walked = false;
                return;
            }
            CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
            CZMTsTimes times(st->id, soundPid);
            if (file)
                ZMTsLayoutChanges(file.get(), in.bytes, &times);
            steady = !times.Jumped();
        });
        // An Ogg's open walks its chains too: its pieces, and where a chain
        // is a file of its own.
        double chains = 0;
        size_t chainCount = 0;
        if (ogg) {
            chains = MedianMs([&] {
                CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
                if (file)
                    chainCount = ZMWalkOggChains(file.get()).size();
            });
        }
        // An FLV's or a program stream's open walks it in one stretch, as it
        // reads each piece's streams there too.
        double withPieces = 0;
        if (flv || ps) {
            withPieces = MedianMs([&] {
                CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
                std::vector<ZMPiece> told;
                if (file)
                    flv ? ZMWalkFlvTimes(file.get(), followed, &told) : ZMWalkPsTimes(file.get(), followed, &told);
            });
        }
        // A program stream's open counts its streams' bytes in that walk
        // too, for its length.
        double withSpan = 0;
        int64_t span = 0;
        if (ps) {
            ZMMappedStream counted = followed;
            if (sound >= 0) {
                const AVCodecParameters* par = in.fmt->streams[sound]->codecpar;
                const int samples = par->codec_id == AV_CODEC_ID_AC3 ? 1536 : par->codec_id == AV_CODEC_ID_MP2 ? 1152 : 0;
                if (samples > 0 && par->sample_rate > 0) {
                    counted.soundFrame = int64_t(samples) * 1000000 / par->sample_rate;
                    counted.soundBitRate = par->bit_rate;
                }
            }
            withSpan = MedianMs([&] {
                CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
                std::vector<ZMPiece> told;
                if (file)
                    ZMWalkPsTimes(file.get(), counted, &told, &span);
            });
        }
        CZMPieceList map;
        // What open adds: the map over readers of its own (for a file of
        // pieces, or one no walk covers, the reading through).
        const double added = MedianMs([&] {
            CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
            if (!file)
                return;
            if (!walked || !steady)
                ZMReadPieces(file.get(), in.fmt->iformat, which, start, &map);
        });
        const double scan = MedianMs([&] {
            av_seek_frame(in.fmt, -1, 0, AVSEEK_FLAG_BYTE);
            ZMScanPieces(in.fmt, which, start, &map);
        });
        std::printf("%s: %.1f MB, open %.1f ms of which the map %.1f ms (duration %.2f s, pieces %u); "
                    "%s alone %.1f ms (%s), reading through alone %.1f ms (%zu pieces)\n",
                    path, in.bytes / 1e6, open, added, duration / 1e6, pieces, walked ? "walk" : "no walk", sample,
                    steady ? "steady" : "jumps",
                    scan, map.Places().size());
        if (flv || ps)
            std::printf("  the walk telling each piece's streams too, in one stretch: %.1f ms\n", withPieces);
        if (ogg)
            std::printf("  the walk over its chains: %.1f ms (%zu chains)\n", chains, chainCount);
        if (ps)
            std::printf("  ... and counting the streams' bytes for the length (%.2f s): %.1f ms\n", span / 1e6,
                        withSpan);
        std::printf("  ffprobe's length %.2f s\n", probed);
        PrintRatios(engineMs, ffprobeMs);
    }
    return 0;
}
