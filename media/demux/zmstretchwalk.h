#pragma once
// A walk over every byte of a large file, split in stretches walked at once:
// copying the bytes from the page cache is most of such a walk's cost. The
// stretches' results are then joined by the caller in the file's order.

#include "base/izmstream.h"
#include "base/zmbase.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

// What a walk over every header of a file told of its mapped streams'
// times.
enum class ZMTimesWalk {
    kSteady, // every header read, the times running on
    kJumps,  // a step back, a leap, or another file's header
    kUnread, // the file is not as the walk reads it, or the stream failed
};

// Where a file of `length` bytes is cut for its walk: up to one stretch a
// core (8 at most), each edge a multiple of `align`; none below 64 MiB.
inline std::vector<int64_t> ZMStretchEdges(int64_t length, int64_t align)
{
    constexpr int64_t kSplitFrom = int64_t(64) << 20;
    constexpr unsigned kMostStretches = 8;
    std::vector<int64_t> edges;
    const unsigned stretches = std::min(kMostStretches, std::max(1u, std::thread::hardware_concurrency()));
    if (length >= kSplitFrom && stretches > 1) {
        for (unsigned i = 1; i < stretches; ++i)
            edges.push_back(length / stretches * i / align * align);
    }
    return edges;
}

// ZMStretchEdges over the whole of `input` (none where its length is not
// known as a byte count).
inline std::vector<int64_t> ZMStreamStretchEdges(IZMStream* input, int64_t align)
{
    const uint64_t length = input->GetLength();
    if (length > uint64_t(std::numeric_limits<int64_t>::max()))
        return {};
    return ZMStretchEdges(int64_t(length), align);
}

// The stretches `edges` (ascending; repeats and 0 dropped) cut a file in,
// as their bounds: from 0 to past any end.
inline std::vector<int64_t> ZMStretchBounds(const std::vector<int64_t>& edges)
{
    std::vector<int64_t> bounds{0};
    for (const int64_t e : edges) {
        if (e > bounds.back())
            bounds.push_back(e);
    }
    bounds.push_back(std::numeric_limits<int64_t>::max());
    return bounds;
}

// Walks each stretch [bounds[i], bounds[i + 1]) by `walk(stream, i)`: the
// first on `input` in this thread, every other on a thread and a stream of
// its own (IZMStream::OpenAnother). A stretch that could have neither is
// left as `Stretch{}`, for the caller to walk in the file's order.
template <class Stretch, class Walk>
std::vector<Stretch> ZMWalkStretchesAtOnce(IZMStream* input, size_t count, const Walk& walk)
{
    std::vector<Stretch> walked(count);
    std::vector<CZMRef<IZMStream>> own(count);
    std::vector<std::future<Stretch>> walking(count);
    for (size_t i = 1; i < count; ++i) {
        own[i] = CZMRef<IZMStream>(input->OpenAnother());
        if (!own[i])
            continue;
        try {
            walking[i] = std::async(std::launch::async, [&walk, &own, i] { return walk(own[i].get(), i); });
        } catch (const std::system_error&) {
        }
    }
    if (count > 0)
        walked[0] = walk(input, 0);
    for (size_t i = 1; i < count; ++i) {
        if (walking[i].valid())
            walked[i] = walking[i].get();
    }
    return walked;
}
