#pragma once
// Whether an FLV file's pictures and the sound beside them keep their times
// running on, read from every tag's header in one walk over the file (the
// tags chain: each header gives its data's length, and the size written
// behind the tag must be its own). Nothing is sampled, so no pause or
// restart hides in a short stretch of a far higher rate than its
// neighbours. A later file header inside (FLV files joined byte after
// byte) counts as a jump.

#include "demux/zmpiecelist.h"
#include "demux/zmpiecescan.h"
#include "demux/zmstretchwalk.h"

#include <cstdint>
#include <vector>

class IZMStream;

// Walks `input` from its start (in large blocks: not a read per tag), a
// large file in stretches at once, each over a stream of its own
// (IZMStream::OpenAnother); the position of `input` is left anywhere.
// kUnread: no FLV header, a broken tag chain, or the stream failed. With
// `pieces`, the walk reads every audio and video tag's stream and goes on
// past a jump to the file's end: the pieces its streams tell
// (demux/zmstreamruns.h; none where the walk is kUnread).
ZMTimesWalk ZMWalkFlvTimes(IZMStream* input, ZMMappedStream stream);
ZMTimesWalk ZMWalkFlvTimes(IZMStream* input, ZMMappedStream stream, std::vector<ZMPiece>* pieces);
// The same, with where the times are steady (else 0) how long the mapped
// streams last by their tags (µs): an FLV's own length is that of its first
// file, written in its header's metadata.
ZMTimesWalk ZMWalkFlvTimes(IZMStream* input, ZMMappedStream stream, std::vector<ZMPiece>* pieces, int64_t* span);
// The same over stretches split at byte positions `edges` (ascending):
// each walks from the first tag it finds at or after its edge, checked by
// the size behind a few tags in a row, and is walked again from where the
// one before left off where that is elsewhere.
ZMTimesWalk ZMWalkFlvTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges);
// With `pieces`, the edges are not used: the pieces' streams are told in
// one walk over the whole file.
ZMTimesWalk ZMWalkFlvTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges,
                                std::vector<ZMPiece>* pieces, int64_t* span = nullptr);
