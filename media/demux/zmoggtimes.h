#pragma once
// Whether an Ogg file's pictures and the sound beside them keep their times
// running on, read from every page's granule position in one walk over the
// file (the pages chain: each header gives its segments' lengths, and the
// next page begins right behind them; a page whose checksum fails is no
// page, as libavformat's reader skips it). A granule turns to a time by the
// codec's own rule, read from its identification header (zmogggranules.h:
// Theora, Vorbis, Opus, FLAC, VP8, Speex, OGM). Nothing is sampled, so no pause or restart hides in a
// short stretch of a far higher rate than its neighbours. A new chain (a
// stream beginning after another's data) is taken as libavformat's reader
// takes it: after a lone stream, as that stream going on with its times
// starting again (a jump: read through for the line); after several
// streams, as the end of the file (that reader stops there).

#include "demux/zmpiecescan.h"
#include "demux/zmstretchwalk.h"

#include <cstdint>
#include <vector>

class IZMStream;

// Walks `input` from its start (in large blocks: not a read per page), a
// large file in stretches at once, each over a stream of its own
// (IZMStream::OpenAnother); the position of `input` is left anywhere.
// kUnread where a followed stream's codec is none of those above, no time
// of them was read, no Ogg page begins the file, or the stream failed.
ZMTimesWalk ZMWalkOggTimes(IZMStream* input, ZMMappedStream stream);
// The same over stretches split at byte positions `edges` (ascending):
// each walks from the first page found at or after its edge, checked by the
// pages chained behind it, and is walked again from where the one before
// left off where that is elsewhere.
ZMTimesWalk ZMWalkOggTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges);
