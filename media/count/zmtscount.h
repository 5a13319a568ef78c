#pragma once
// What an MPEG-TS file holds, counted from its packets' headers alone,
// without libavformat: every program of its program tables and every
// elementary stream of each, so that a piece the reading passes over (on
// another program, in another codec, with sound where the first piece had
// none) still counts. A picture is a PES start on a video stream; sound is
// the span of the PES times on a sound stream; bytes that are not packets
// (lost sync, damage) or whose payload is scrambled are counted apart.
// Where several programs run side by side, the fullest one counts: a
// conversion takes one.

#include "count/zminputholding.h"

#include <atomic>

class IZMStream;

// Reads `input` from its start. False when it is not MPEG-TS (nothing is
// counted); `holding->counted` tells whether it got to the end (`stop` set
// ends it early).
bool ZMCountTs(IZMStream* input, const std::atomic<bool>& stop, ZMInputHolding* holding);
