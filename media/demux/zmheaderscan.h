#pragma once
// How far a TS file's times run on steadily, read from its packets' headers
// alone (packet id and PES time) instead of libavformat parsing every
// packet: several times faster, so a seek made soon after opening a large
// file does not wait for a full reading to get there. It tells steadiness
// only, never pieces: where the headers show a jump, the program's tables
// or a codec change, or the bytes are not what it reads the way libavformat
// does, it leaves off and the full reading maps the file. (An FLV's open
// walks every tag header itself, zmflvtimes.h: its reading beside is the
// full reading alone.)

#include "demux/zmpiecescan.h"

#include <cstdint>

class IZMStream;

enum class ZMHeaderReading {
    kSteadyWhole, // read to its end, its times running on: the file has no pieces
    kLeftOff,     // a jump or bytes it does not read: the full reading decides
    kStopped,     // the watch stopped it
};

// Reads `input` (format `format`; anything but MPEG-TS is left off at once)
// from its start, telling `watch` how far it is steady as ZMScanPieces
// would (times less `origin`, µs). The position of `input` is left anywhere.
ZMHeaderReading ZMReadSteadyHeaders(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream,
                                    int64_t origin, ZMScanWatch* watch);
