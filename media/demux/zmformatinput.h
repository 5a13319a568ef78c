#pragma once
// What every reader of a container through libavformat does alike: opening
// it over an I/O context, and turning its times into the engine's
// microseconds.

#include "base/ffmpeg_ptr.h"

#include <cstdint>

// t in the time base tb as microseconds (rounded to the nearest); no time
// (AV_NOPTS_VALUE) for no time or a time base that is not one.
int64_t ZMToMicroseconds(int64_t t, AVRational tb);

// A container opened over io (which the caller keeps alive as long as the
// result). format: the known format, or null to probe; whitelist: the only
// formats a probe may find, or null for any. skipBytes: bytes of io passed
// over before the container starts; probeBytes: at most this many read to
// find its streams (0: libavformat's own). Null when it does not open.
ZMInputFormatPtr ZMOpenFormatInput(AVIOContext* io, const AVInputFormat* format, const char* whitelist = nullptr,
                                   int64_t skipBytes = 0, int64_t probeBytes = 0);
