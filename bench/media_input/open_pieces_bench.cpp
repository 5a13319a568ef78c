// What opening an MPEG-TS or FLV costs with the map of its pieces: the
// engine's demultiplexer opened on a file several times (median), and the
// map on its own (what open adds), and its two steps over libavformat: the
// sampling every such file gets, and the reading through that only a file
// whose sampled times go back or leap gets.
//
// Usage: open_pieces_bench <file>...

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/izmdemuxer.h"
#include "demux/zmpiecemap.h"
#include "demux/zmpiecescan.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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
    for (int a = 1; a < argc; ++a) {
        const char* path = argv[a];
        uint64_t duration = 0;
        uint32_t pieces = 0;
        const double open = MedianMs([&] {
            CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
            CZMRef<IZMDemuxer> demuxer(file ? CZMBase::NewDemuxer(file.get()) : nullptr);
            if (demuxer) {
                duration = demuxer->GetDuration();
                pieces = demuxer->HasPieces();
            }
        });
        Input in;
        if (!OpenPlain(path, &in)) {
            std::printf("%s: cannot open\n", path);
            return 1;
        }
        const int64_t start = in.fmt->start_time != AV_NOPTS_VALUE ? in.fmt->start_time : 0;
        const AVStream* st = in.fmt->streams[in.video];
        const ZMMappedStream which{st->codecpar->codec_type, st->id};
        bool steady = true;
        const double sample =
            MedianMs([&] { steady = ZMTimesLookSteady(in.fmt, which, in.bytes, start, in.fmt->duration); });
        CZMPieceMap map;
        // What open adds: the map over readers of its own (sampling, and
        // for a file of pieces the reading through).
        const double added = MedianMs([&] {
            CZMRef<IZMStream> file(CZMBase::NewFile(path, 0));
            if (file)
                ZMMapPieces(file.get(), in.fmt->iformat, which, start, in.fmt->duration, &map);
        });
        const double scan = MedianMs([&] {
            av_seek_frame(in.fmt, -1, 0, AVSEEK_FLAG_BYTE);
            ZMScanPieces(in.fmt, which, start, &map);
        });
        std::printf("%s: %.1f MB, open %.1f ms of which the map %.1f ms (duration %.2f s, pieces %u); "
                    "sampling alone %.1f ms (%s), reading through alone %.1f ms (%zu pieces)\n",
                    path, in.bytes / 1e6, open, added, duration / 1e6, pieces, sample, steady ? "steady" : "jumps",
                    scan, map.Pieces().size());
    }
    return 0;
}
