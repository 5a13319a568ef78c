#pragma once
// How many threads a codec gets. Whole-file work (conversion, merging)
// wants throughput: frame and slice threads, as the `ffmpeg` program uses
// by default. Single-picture work (a thumbnail, a frame step, a seek in the
// player) wants latency: frame threads hold back one picture per thread
// before the first comes out, so it gets slice threads only, which decode
// the same pictures without delay.

extern "C" {
#include <libavcodec/avcodec.h>
}

enum class ZMThreading {
    Latency,    // slice threads only: no picture is held back
    Throughput, // frame and slice threads
    OneThread,  // the decoder's own thread only
};

// Threads for a codec on this machine: its cores, capped where more threads
// stop paying and only cost memory (every frame thread keeps pictures).
int ZMCodecThreadCount();

// Set before avcodec_open2. Audio codecs stay on one thread: they are cheap
// and some give different output when threaded.
void ZMSetDecoderThreads(AVCodecContext* ctx, ZMThreading mode);
void ZMSetEncoderThreads(AVCodecContext* ctx);
