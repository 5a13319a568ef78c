#pragma once
// Frames made in memory for the filter and renderer tests.
#include "base/ffmpeg_ptr.h"

#include <cstdint>
#include <vector>

namespace mediatest {

// A writable audio frame with a time; samples left zero.
ZMFramePtr MakeAudio(AVSampleFormat format, int rate, int channels, int samples, int64_t timeUs);
// A writable picture filled with a fixed pseudo-random pattern (seeded).
ZMFramePtr MakePicture(AVPixelFormat format, int width, int height, uint32_t seed = 1);
// Bytes per row and rows of plane i that carry picture data.
int PlaneRowBytes(const AVFrame* f, int plane);
int PlaneRows(const AVFrame* f, int plane);
int PlaneCount(const AVFrame* f);
// The picture bytes of plane i, row after row, without padding.
std::vector<uint8_t> PlaneBytes(const AVFrame* f, int plane);

} // namespace mediatest
