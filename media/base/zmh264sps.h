#pragma once
// An H.264 sequence parameter set, read as far as its bits go: the fields a
// slice header needs to be read (how many bits its frame number takes,
// whether pictures may be fields, whether the colour planes are coded apart),
// then the picture's size and its pixels' aspect.

#include "base/zmbitreader.h"

struct ZMH264Sps {
    // The fields up to whether pictures are frames only were read.
    bool structureKnown = false;
    int log2MaxFrameNum = 0;
    bool frameMbsOnly = true;
    bool separatePlanes = false;
    // The rest up to the pixels' aspect was read, and the size is sound.
    bool sizeKnown = false;
    int width = 0, height = 0; // cropped
    int aspectNum = 0, aspectDen = 0; // 0/0: not given
};

// `b` holds the set's payload after its NAL header byte.
ZMH264Sps ZMReadH264Sps(CZMBitReader& b);
