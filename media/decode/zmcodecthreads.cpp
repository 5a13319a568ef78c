#include "zmcodecthreads.h"

#include <algorithm>
#include <sched.h>
#include <string_view>
#include <thread>

namespace {
// libavcodec's own ceiling for automatic thread counts.
constexpr int kMaxThreads = 16;
} // namespace

int ZMCodecThreadCount()
{
    // The processors this process may run on (a process pinned to two
    // cores gets two), as libavcodec counts them for its automatic threads.
    static const int count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
        if (cores <= 0)
            cores = static_cast<int>(std::thread::hardware_concurrency());
        return std::clamp(cores, 1, kMaxThreads);
    }();
    return count;
}

void ZMSetDecoderThreads(AVCodecContext* ctx, ZMThreading mode)
{
    if (!ctx || ctx->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    // One more frame thread than cores keeps them busy while one waits for
    // its reference picture, as libavcodec's automatic count does.
    const int cores = ZMCodecThreadCount();
    if (mode == ZMThreading::OneThread) {
        ctx->thread_count = 1;
    } else if (mode == ZMThreading::Throughput) {
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        ctx->thread_count = cores > 1 ? std::min(cores + 1, kMaxThreads) : 1;
    } else {
        ctx->thread_type = FF_THREAD_SLICE;
        ctx->thread_count = cores;
    }
}

void ZMSetEncoderThreads(AVCodecContext* ctx)
{
    if (!ctx || ctx->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    // x264 and libvpx read the count as their own thread count; 0 lets
    // x264 choose (its lookahead and frame threads scale with the cores).
    if (ctx->codec && std::string_view(ctx->codec->name) == "libx264") {
        ctx->thread_count = 0;
        return;
    }
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    ctx->thread_count = ZMCodecThreadCount();
}
