#pragma once
// Pixel-level work of the video filter: the 5-tap deinterlacer, brightness,
// and rotation with mirroring. Each works on AVFrame planes the caller has
// allocated; none allocates.

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>

// Deinterlaces width x height of src into dst (same format, both at least
// that large): the top field is kept, the bottom field is rebuilt from it
// with a 5-tap filter. False for formats other than YUV420P, YUVJ420P,
// YUV422P, YUVJ422P, YUV444P, YUV411P and GRAY8, or when width or height is
// not a multiple of 4.
bool ZMDeinterlacePicture(AVFrame* dst, const AVFrame* src, int width, int height);

// Whether brightness can be changed in this format.
bool ZMBrightnessSupported(int format);
// Changes the brightness of plane 0 in place; percent 100 leaves it.
bool ZMApplyBrightness(AVFrame* frame, uint32_t percent);

// How the rotation walk sees a format.
struct ZMRotateLayout {
    int planes = 0;
    int bits = 0;    // bits per unit of plane 0
    int hshift = 0;  // chroma shifts
    int vshift = 0;
    bool alpha = false;
};
bool ZMRotateLayoutFor(int format, ZMRotateLayout* layout);

// Rotates src clockwise by degrees (0, 90, 180, 270) and then, with mirror,
// flips left to right, into dst, which must already have the output size
// (width and height exchanged for 90 and 270) and src's format.
bool ZMRotatePicture(AVFrame* dst, const AVFrame* src, uint32_t degrees, uint32_t mirror);
