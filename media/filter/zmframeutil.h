#pragma once
// Frame helpers shared by the filters: property copies that never share
// buffers or pile up side data, owned picture and sample buffers that are
// reused only while nobody else holds them, and header-only views.

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include "base/ffmpeg_ptr.h"

#include <cstdint>

// dst takes src's properties (times, aspect, colour, opaque, side data,
// metadata); its own side data and metadata are dropped first. Geometry and
// pixel or sample buffers are left alone.
bool ZMCopyFrameProps(AVFrame* dst, const AVFrame* src);

// Byte alignment of the lines of every picture the stages make. swscale's
// SIMD converters (YUV to RGB among them) write whole blocks of 8 pixels and,
// where that would pass the line's end, leave the last pixels unwritten: with
// lines of 16 bytes a BGRA picture 388 wide lost its last 4 columns. Lines
// padded to 64 bytes hold every block, whatever the width and the CPU.
constexpr int kZMPictureAlign = 64;

// Makes f (allocating the record when null) a writable picture of the format
// and size, reusing its buffer when that fits and is not shared.
bool ZMEnsurePicture(ZMFramePtr& f, int format, int width, int height);

// Makes f hold sample buffers for capacity samples of the format and layout
// (nb_samples is set to capacity; the caller sets the real count).
bool ZMAllocSamples(ZMFramePtr& f, int format, const AVChannelLayout& layout, int capacity);

// dst becomes a header-only view of src's pictures (no reference is taken):
// properties, geometry, plane pointers and line sizes.
bool ZMViewFrame(ZMFramePtr& dst, const AVFrame* src);

// dst refers to src: a new reference when src is reference counted, a view
// otherwise.
bool ZMRefOrViewFrame(ZMFramePtr& dst, const AVFrame* src);

// Copies the pixels of src into dst (same format; the smaller size of the two).
void ZMCopyPicture(AVFrame* dst, const AVFrame* src, int width, int height);

void ZMFreeFrame(ZMFramePtr& f);
