#pragma once
// Streams that begin in a later piece of a joined TS file (sound that only
// the second piece has). libavformat's reader of the whole file learns such
// a stream from the later piece's program table, but stops looking at the
// file before its first packet, so it knows the stream's codec and nothing
// of its shape (no sample rate, no picture size): the stream would be passed
// over as unusable. A reader opened where the stream's first packet lies
// finds its parameters there.

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <vector>

class IZMStream;

// For each of `streams` (indices in fmt) of a known codec whose sound has no
// sample rate or whose pictures have no size: reads `input` (fmt's format,
// by readers of its own) up to `mostBytes` from the start to the stream's
// first packet and copies the parameters a reader opened there finds into
// the stream. The position of `input` is left anywhere.
void ZMFillLateStreams(IZMStream* input, AVFormatContext* fmt, const std::vector<int>& streams, int64_t mostBytes);
