#pragma once
// Whether an MPEG program stream's pictures and the sound beside them keep
// their times running on, read from every PES header in one walk over the
// file: each PES gives its length, and the bytes between (pack and system
// headers, padding, whatever else) are searched for the next start code as
// libavformat's reader searches them. The jump rule is the TS walk's
// (zmpestimes.h). Nothing is sampled, so no pause or restart hides in a
// short stretch of a far higher rate than its neighbours.

#include "demux/zmpiecelist.h"
#include "demux/zmpiecescan.h"
#include "demux/zmstretchwalk.h"

#include <cstdint>
#include <vector>

class IZMStream;

// Walks `input` from its start (in large blocks), a large file in stretches
// at once, each over a stream of its own (IZMStream::OpenAnother); the
// position of `input` is left anywhere. kUnread where no time of the mapped
// streams was read or the stream failed. With `pieces`, every packet's
// first bytes are read for its stream, and the walk goes on past a jump to
// the file's end: the pieces its streams tell (demux/zmstreamruns.h; none
// where the walk is kUnread).
ZMTimesWalk ZMWalkPsTimes(IZMStream* input, ZMMappedStream stream);
ZMTimesWalk ZMWalkPsTimes(IZMStream* input, ZMMappedStream stream, std::vector<ZMPiece>* pieces);
// The same, with where the times are steady (else 0) how long the mapped
// streams last from the first picture's or sound frame's start to the last
// one's end (µs; 0 where they cannot be counted, see zmpsspan.h): a program
// stream tells its length nowhere else.
ZMTimesWalk ZMWalkPsTimes(IZMStream* input, ZMMappedStream stream, std::vector<ZMPiece>* pieces, int64_t* span);
// The same over stretches split at byte positions `edges` (ascending):
// each walks from the first pack header found at or after its edge, checked
// by the units chained behind it, and is walked again from where the one
// before left off where that is elsewhere.
ZMTimesWalk ZMWalkPsTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges);
// With `pieces` or `span`, the edges are not used: the pieces' streams are
// told, and the streams' bytes counted, in one walk over the whole file.
ZMTimesWalk ZMWalkPsTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges,
                               std::vector<ZMPiece>* pieces, int64_t* span = nullptr);
