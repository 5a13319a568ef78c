#pragma once
// Reading MPEG-TS program tables straight from the bytes, where a reader of
// libavformat's keeps what it saw first.

#include <cstdint>

class IZMStream;

// The byte position, from `from` (a TS packet's start) up to `to`, of the
// first program map table that lists the elementary stream `pid` with
// another stream type than the piece at `from` has (its latest table before
// `from`, else its first after): where a piece joined from a file of another
// kind begins. `to` when there is none, or when the bytes are not 188-byte
// TS packets. The stream's position is put back.
int64_t ZMTsStreamTypeChange(IZMStream* input, int64_t from, int64_t to, int pid);
