#pragma once
// What a file of any other container holds, counted by a reader of its own
// through libavformat: the pictures of each video stream and the length of
// each sound stream, taking the fullest of each kind. An MP4 is counted
// from its index alone.

#include "count/zminputholding.h"

#include <atomic>

class IZMStream;

// Reads `input` from its start. False when libavformat does not open it.
bool ZMCountPackets(IZMStream* input, const std::atomic<bool>& stop, ZMInputHolding* holding);
