#pragma once
// What an MPEG-TS file holds, counted from its packets' headers alone,
// without libavformat: every program of its program tables and every
// elementary stream of each, so that a piece the reading passes over (on
// another program, in another codec, with sound where the first piece had
// none) still counts. A picture is a PES start with a time on a video
// stream (one without continues the picture before); sound is
// the span of the PES times on a sound stream; bytes that are not packets
// (lost sync, damage) or whose payload is scrambled are counted apart.
// Where several programs run side by side, the one the conversion reads
// counts: the program holding a stream it reads, else the program it read
// before (its streams moved to other ids), else the fullest (a later piece
// of another program, which the reading takes over).

#include "count/zminputholding.h"

#include <atomic>
#include <vector>

class IZMStream;

// Reads `input` from its start. False when it is not MPEG-TS (nothing is
// counted); `holding->counted` tells whether it got to the end (`stop` set
// ends it early). `readIds`: the packet ids of the streams the conversion reads.
bool ZMCountTs(IZMStream* input, const std::atomic<bool>& stop, ZMInputHolding* holding,
               const std::vector<int>& readIds = {});
