#pragma once
// What a container says about its own length, so that an input cut short
// (a download that stopped, a copy that broke off) can be told from one that
// ended where it should: libavformat answers the end of input alike for both.

#include <cstddef>
#include <cstdint>

struct AVFormatContext;
class IZMStream;

// The byte at which the first Matroska/WebM segment ends, from the first
// bytes of the file; 0 when they are no Matroska header or the segment's
// size is left open (a file written live).
uint64_t ZMMatroskaSegmentEnd(const uint8_t* head, size_t size);

// Where the input whose first `size` bytes are `head` says it ends, for the
// containers that name their own length or whose last bytes tell whether
// their last unit was cut off: Matroska/WebM (the first segment), AVI and
// WAV (the RIFF chunk), MP3 (the byte count of its Xing, Info or VBRI
// header), FLV (the size written behind the last tag names a tag) and Ogg
// (a page begun behind the last whole one). Past the input's length where
// it was cut short (for an FLV or an Ogg cut inside a unit, just past);
// 0 where nothing tells. The position of `input` is left anywhere.
uint64_t ZMDeclaredEnd(IZMStream* input, const uint8_t* head, size_t size);

// True when the container's sample table names bytes beyond the first
// `length` (an MP4 whose index was written before its data, then cut). Only the
// QuickTime family is asked: its index entries are the samples' own file
// positions and sizes.
bool ZMSampleTableReachesPast(const AVFormatContext* fmt, uint64_t length);
