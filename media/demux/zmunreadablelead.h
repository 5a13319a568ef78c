#pragma once
// The bytes a TS file begins with that are no packets (an HLS segment
// encrypted under a key the reader is not given, joined before clear ones),
// and the time they stand for: a hole the line keeps in its place, as it
// keeps a pause between two pieces.

#include <cstddef>
#include <cstdint>

class IZMStream;

// Where packets first follow one another (sync bytes in a row at a packet's
// stride) in the stream's first 16 MiB: the bytes before them, after any
// ID3v2 tags the file begins with (libavformat reads those as the file's
// tags, whatever the container). 0 where packets begin within a few stray
// bytes (less than two packets' worth, such as a cut first packet), or are
// not found. The stream's position is put back.
uint64_t ZMTsUnreadableLead(IZMStream* input);

// The bytes of the ID3v2 tags (header, body, footer) one after the other at
// the start of `head` (`size` bytes of a file's start); 0 without one.
uint64_t ZMId3TagsLength(const uint8_t* head, size_t size);

// The time (µs) `lead` bytes stand for at the pace of the bytes after them:
// `readable` bytes over `span` µs. 0 where that pace is not known.
int64_t ZMLeadTime(uint64_t lead, uint64_t readable, int64_t span);
