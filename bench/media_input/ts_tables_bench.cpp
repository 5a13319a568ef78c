// What finding a joined TS's pieces by its program tables costs: the walk
// over every packet header of the whole file (ZMTsLayoutChanges, in
// stretches at once on a large file), the same walk reading the PES times
// of the first table's first two streams as an open does (its pictures and
// the sound beside them), beside the same walk on one thread,
// a plain read of the same bytes through the same stream in the same chunks
// (the floor: the walk cannot read less) and beside `cat` of the file to
// /dev/null (a whole process, what reading the file costs anyway). Each is
// run several times, alternating, after a warm-up read, so the file is in
// the page cache for all; prints min/median/max in ms, MB/s and the ratio
// of the walk to each reference.
//
// Usage: ts_tables_bench <file.ts> [rounds]

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/zmtspmt.h"
#include "demux/zmtstimes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void Print(const char* what, std::vector<double> ms, double megabytes)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s min %8.1f  median %8.1f  max %8.1f ms  (%.0f MB/s at the median)\n", what, ms.front(),
                ms[ms.size() / 2], ms.back(), megabytes / (ms[ms.size() / 2] / 1000));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file.ts> [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    CZMRef<IZMStream> file(CZMBase::NewFile(argv[1], 0));
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const uint64_t length = file->GetLength();
    const double megabytes = double(length) / 1e6;
    const std::string cat = std::string("cat '") + argv[1] + "' > /dev/null";
    std::vector<uint8_t> chunk(188 * 512);
    const auto readAll = [&] {
        file->Seek(0);
        while (file->Read(chunk.data(), static_cast<uint32_t>(chunk.size())) > 0) {
        }
    };
    readAll(); // warm-up: the page cache holds the file for every side
    std::vector<double> walk, timed, single, plain, byCat;
    size_t pieces = 0;
    bool jumps = false;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        const std::vector<ZMTsLayoutAt> split = ZMTsLayoutChanges(file.get(), static_cast<int64_t>(length));
        walk.push_back(Ms(t0));
        const ZMTsLayout first = split.empty() ? ZMTsLayout() : split.front().streams;
        CZMTsTimes times(first.empty() ? -1 : first[0].first, first.size() < 2 ? -1 : first[1].first);
        t0 = Clock::now();
        ZMTsLayoutChanges(file.get(), static_cast<int64_t>(length), &times);
        timed.push_back(Ms(t0));
        jumps = times.Jumped();
        t0 = Clock::now();
        const std::vector<ZMTsLayoutAt> one = ZMTsLayoutChangesSplit(file.get(), static_cast<int64_t>(length), {});
        single.push_back(Ms(t0));
        pieces = split.size();
        const auto same = [](const ZMTsLayoutAt& a, const ZMTsLayoutAt& b) {
            return a.pos == b.pos && a.program == b.program && a.streams == b.streams;
        };
        if (!std::equal(split.begin(), split.end(), one.begin(), one.end(), same)) {
            std::fprintf(stderr, "the walk in stretches found other tables than the one-thread walk\n");
            return 1;
        }
        t0 = Clock::now();
        readAll();
        plain.push_back(Ms(t0));
        t0 = Clock::now();
        if (std::system(cat.c_str()) != 0)
            return 1;
        byCat.push_back(Ms(t0));
    }
    std::printf("%s: %.1f MB, %zu table changes, times %s\n", argv[1], megabytes, pieces, jumps ? "jump" : "steady");
    Print("program tables of every packet", walk, megabytes);
    Print("the same with the PES times", timed, megabytes);
    Print("the same on one thread", single, megabytes);
    Print("plain read, same stream", plain, megabytes);
    Print("cat to /dev/null", byCat, megabytes);
    std::printf("walk / one-thread walk %.2f, walk / plain read %.2f, walk / cat %.2f, with times / walk %.2f "
                "(medians)\n",
                Median(walk) / Median(single), Median(walk) / Median(plain), Median(walk) / Median(byCat),
                Median(timed) / Median(walk));
    return 0;
}
