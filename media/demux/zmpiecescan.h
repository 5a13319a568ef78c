#pragma once
// Finding the pieces of a file whose times may jump (MPEG-TS, FLV, MPEG-PS
// and the like) by reading it. Most such files run on steadily: a TS's open
// reads every PES time in its walk over the packets (zmtstimes.h), an FLV's
// every tag time in its walk over the tag headers (zmflvtimes.h), an MPEG
// program stream's every PES time in its walk over the PES headers
// (zmpstimes.h), an Ogg's every page granule in its walk over the pages
// (zmoggtimes.h; where its codec is one that walk times), the others' a few
// samples at byte positions across the file; only a file
// whose times go back, or leap further than its bytes can account for, is
// read through (the pictures and the sound beside them, the others
// discarded) to map its pieces.

extern "C" {
#include <libavformat/avformat.h>
}

#include "demux/zmscanwatch.h"

#include <cstdint>

class CZMPieceReading;
class CZMPieceList;
class IZMStream;

// Which stream is mapped: the same in every reader of the file (the
// container's own id, a TS packet id or an FLV tag type, and its kind).
// The sound beside the pictures is mapped too where there is some, so a
// piece where either drops out keeps its length; the samples look at the
// first stream alone.
struct ZMMappedStream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    int id = 0;
    bool withSound = false;
    int soundId = 0;
    // The length of one sound frame (µs) where the codec fixes it, else 0.
    int64_t soundFrame = 0;
};

// Whether the times of the stream sampled across the file's `bytes` run
// forward, each stretch no longer than its share of `duration` (the file's
// own length) plus the leap limit. `origin` is the file's start time; all in
// microseconds. True also when the file cannot be sampled. Moves the
// reading position of `fmt` anywhere.
bool ZMTimesLookSteady(AVFormatContext* fmt, ZMMappedStream stream, int64_t bytes, int64_t origin,
                       int64_t duration);

// Reads `fmt` on from where it stands (where its packets begin: a reader
// that has not read any) to its end and lays the places of the pieces of
// `list` from the packets of the streams (times less `origin`); the list's
// tables stay. False when `watch` stopped it (the list then has no line).
// With `moved` (the file's pieces read for their streams, see
// zmpiecereading.h), those pieces are read by their own readers.
bool ZMScanPieces(AVFormatContext* fmt, ZMMappedStream stream, int64_t origin, CZMPieceList* list,
                  ZMScanWatch* watch = nullptr, const CZMPieceReading* moved = nullptr);

// Pieces joined from files of another kind may carry the mapped stream in
// another codec under the same id, which libavformat's TS reader does not
// take up: it keeps the codec it found first for that id. Notes in the
// places of `list` the codec each later piece's own header names, read by a
// reader opened at the piece. The position of `input` is left anywhere. With `watch`, stops
// (leaving the later pieces' codecs unnoted) once its stop is asked.
void ZMFindPieceCodecs(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, CZMPieceList* list,
                       const ZMScanWatch* watch = nullptr);

// The samples, then the reading through where they show a jump (the open
// of a file that is neither TS, FLV nor MPEG-PS). Both over readers of their own on `input` (format `format`), so
// the caller's reader is left as it was apart from the position of `input`,
// which the caller puts back. True when the times jump: `list` then has
// their line; else it has none (its tables stay).
bool ZMMapPieces(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, int64_t origin,
                 int64_t duration, CZMPieceList* list);
// The reading through alone, without sampling first: for a TS, FLV or
// MPEG-PS whose walk met a jump, or a file whose jump a reader met where the samples saw
// none.
// With `watch`, stops when asked and tells how far it has read steadily;
// a stopped reading maps nothing. With `length`, the line's length read
// (0: none), jumps or not: where the whole file's reader misreads moved
// pieces, its own times do not reach their end.
bool ZMReadPieces(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, int64_t origin,
                  CZMPieceList* list, ZMScanWatch* watch = nullptr, const CZMPieceReading* moved = nullptr,
                  int64_t* length = nullptr);
