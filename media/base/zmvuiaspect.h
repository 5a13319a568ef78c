#pragma once
// The pixels' aspect that H.264 and HEVC write alike at the start of their
// parameters for showing a picture.

#include "base/zmbitreader.h"

// Reads the aspect's flag and, where given, the aspect: a code from the
// codecs' table or a width and height of their own. Leaves 0/0 where none is
// given (or the code is reserved).
void ZMReadVuiAspect(CZMBitReader& b, int* num, int* den);
