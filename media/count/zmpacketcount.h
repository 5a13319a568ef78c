#pragma once
// What a file of any other container holds, counted by a reader of its own
// through libavformat: the pictures of the fullest video stream, and the
// sound of the fullest of the tracks played together, with beside it the
// sound of each track that plays apart from the others (the pieces of a
// joined file whose sound is in another codec, which libavformat reads as a
// stream of its own). An MP4 is counted from its index alone. Where the
// reader stops with an error well before the input's end, the bytes it did
// not reach are unreadable, holding what the bytes read suggest.

#include "count/zminputholding.h"

#include <atomic>

class IZMStream;

// Reads `input` from its start. False when libavformat does not open it.
// Files joined byte after byte (demux/zmjoinedstarts.h) are counted one by
// one, each by its sound stream of the place `soundPlace` (their order),
// which the demultiplexer reads of each (none where a file has fewer); a
// file no reader opens is unreadable.
bool ZMCountPackets(IZMStream* input, const std::atomic<bool>& stop, ZMInputHolding* holding, int soundPlace = 0);
