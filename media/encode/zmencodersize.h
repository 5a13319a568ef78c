#pragma once
// The picture sizes an encoder takes. Some encoders refuse a width or height
// that is not a multiple of their step (x264: the chroma block, doubled in
// height for interlaced 4:2:0; Xvid: even sizes; WMV: an even width); the
// settings context is given the nearest size they take, and the video filter
// scales the picture to it.

extern "C" {
#include <libavcodec/avcodec.h>
}

struct ZMSizeSteps {
    int width = 1;
    int height = 1;
};

// The steps enc (the encoder of c's codec) needs for c's pixel format and
// field coding.
ZMSizeSteps ZMEncoderSizeSteps(const AVCodecContext* c, const AVCodec* enc);

// The multiple of step nearest to v (the smaller one of two as near), at
// least step.
int ZMFitToStep(int v, int step);

// Moves c's width and height to the nearest size enc takes; true when that
// changed them.
bool ZMFitEncoderSize(AVCodecContext* c, const AVCodec* enc);
