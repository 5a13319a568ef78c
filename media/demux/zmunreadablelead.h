#pragma once
// The bytes a TS file begins with that are no packets (an HLS segment
// encrypted under a key the reader is not given, joined before clear ones),
// and the time they stand for: a hole the line keeps in its place, as it
// keeps a pause between two pieces.

#include <cstdint>

class IZMStream;

// Where packets first follow one another (sync bytes in a row at a packet's
// stride) in the stream's first 16 MiB: the bytes before them. 0 where
// packets begin within a few stray bytes of the start (less than two
// packets' worth, such as a cut first packet), or are not found. The
// stream's position is put back.
uint64_t ZMTsUnreadableLead(IZMStream* input);

// The time (µs) `lead` bytes stand for at the pace of the bytes after them:
// `readable` bytes over `span` µs. 0 where that pace is not known.
int64_t ZMLeadTime(uint64_t lead, uint64_t readable, int64_t span);
