#pragma once
// What a container says about its own length, so that an input cut short
// (a download that stopped, a copy that broke off) can be told from one that
// ended where it should: libavformat answers the end of input alike for both.

#include <cstddef>
#include <cstdint>

struct AVFormatContext;

// The byte at which the first Matroska/WebM segment ends, from the first
// bytes of the file; 0 when they are no Matroska header or the segment's
// size is left open (a file written live).
uint64_t ZMMatroskaSegmentEnd(const uint8_t* head, size_t size);

// True when the container's sample table names bytes beyond the first
// `length` (an MP4 whose index was written before its data, then cut). Only the
// QuickTime family is asked: its index entries are the samples' own file
// positions and sizes.
bool ZMSampleTableReachesPast(const AVFormatContext* fmt, uint64_t length);
