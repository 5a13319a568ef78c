#pragma once
// Finding the pieces of a file whose times may jump (MPEG-TS, FLV) by
// reading it. Most such files run on steadily; a few samples read at byte
// positions across the file tell those apart cheaply, and only a file whose
// samples go back, or leap further than its bytes can account for, is read
// through (one stream, the others discarded) to map its pieces.

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

class CZMPieceMap;

// Whether the times of stream `stream` sampled across the file's `bytes`
// run forward, each stretch no longer than its share of `duration` (the
// file's own length) plus the leap limit. `origin` is the file's start
// time; all in microseconds. True also when the file cannot be sampled.
bool ZMTimesLookSteady(AVFormatContext* fmt, int stream, int64_t bytes, int64_t origin, int64_t duration);

// Reads the file from its beginning to its end and adds the packets of
// `stream` to `map` (times less `origin`), then lays the map out. False when
// the beginning cannot be reached. Either way the reading position is left
// undefined: the caller seeks back.
bool ZMScanPieces(AVFormatContext* fmt, int stream, int64_t origin, CZMPieceMap* map);
