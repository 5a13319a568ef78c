#pragma once
// Finding the pieces of a file whose times may jump (MPEG-TS, FLV, MPEG-PS
// and the like) by reading it. Most such files run on steadily: a TS's open
// reads every PES time in its walk over the packets (zmtstimes.h), an FLV's
// every tag time in its walk over the tag headers (zmflvtimes.h), an MPEG
// program stream's every PES time in its walk over the PES headers
// (zmpstimes.h), an Ogg's every page granule in its walk over the pages
// (zmoggtimes.h; where its codec is one that walk times): only a file whose
// times go back or leap there is read through (the pictures and the sound
// beside them, the others discarded) to map its pieces. A file no walk
// covers is read through at its open; nothing is found by sampling.

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

class CZMPieceReading;
class CZMPieceList;
class IZMStream;

// Which stream is mapped: the same in every reader of the file (the
// container's own id, a TS packet id or an FLV tag type, and its kind).
// The sound beside the pictures is mapped too where there is some, so a
// piece where either drops out keeps its length.
struct ZMMappedStream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    int id = 0;
    bool withSound = false;
    int soundId = 0;
    // The length of one sound frame (µs) where the codec fixes it, else 0.
    int64_t soundFrame = 0;
    // The sound's bits a second where the codec keeps them constant (MPEG
    // audio layers I and II, AC-3), else 0.
    int64_t soundBitRate = 0;
};

// Reads `fmt` on from where it stands (where its packets begin: a reader
// that has not read any) to its end and lays the places of the pieces of
// `list` from the packets of the streams (times less `origin`); the list's
// tables stay. With `moved` (the file's pieces read for their streams, see
// zmpiecereading.h), those pieces are read by their own readers.
void ZMScanPieces(AVFormatContext* fmt, ZMMappedStream stream, int64_t origin, CZMPieceList* list,
                  const CZMPieceReading* moved = nullptr);

// Pieces joined from files of another kind may carry the mapped stream in
// another codec under the same id, which libavformat's TS reader does not
// take up: it keeps the codec it found first for that id. Notes in the
// places of `list` the codec each later piece's own header names, read by a
// reader opened at the piece. The position of `input` is left anywhere.
void ZMFindPieceCodecs(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, CZMPieceList* list);

// The reading through, from the first packet to the end: for a file whose
// walk met a jump, one no walk covers, or one whose jump a reader met where
// its walk saw none. Over a reader of its own on `input` (format `format`),
// so the caller's reader is left as it was apart from the position of
// `input`, which the caller puts back. True when the times jump: `list`
// then has their line; else it has none (its tables stay). With `length`,
// the line's length read (0: none), jumps or not: where the whole file's
// reader misreads moved pieces, its own times do not reach their end.
bool ZMReadPieces(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, int64_t origin,
                  CZMPieceList* list, const CZMPieceReading* moved = nullptr, int64_t* length = nullptr);
