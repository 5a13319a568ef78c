#pragma once
// An HEVC sequence parameter set, read as far as its bits go: the picture's
// size (its conformance window taken off) and, from its parameters for
// showing it, its pixels' aspect.

#include "base/zmbitreader.h"

struct ZMHevcSps {
    // The fields up to the conformance window were read, and the size is sound.
    bool sizeKnown = false;
    int width = 0, height = 0; // cropped
    // The rest up to the pixels' aspect was read.
    bool aspectRead = false;
    int aspectNum = 0, aspectDen = 0; // 0/0: not given
};

// `b` holds the set's payload after its two NAL header bytes.
ZMHevcSps ZMReadHevcSps(CZMBitReader& b);
