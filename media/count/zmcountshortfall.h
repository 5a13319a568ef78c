#pragma once
// What of an input's count did not reach the output, beyond what a
// conversion leaves out by right: a few pictures a decoder cannot show
// (those before the first key picture it can start with) and sound within
// the rounding of the PES times the count reads.

#include "count/zminputholding.h"

#include <cstdint>

struct ZMShortfall {
    uint64_t pictures = 0;
    uint64_t soundUs = 0;
    bool Any() const { return pictures != 0 || soundUs != 0; }
};

// `pictures`, `sound`: whether the output takes that kind at all.
ZMShortfall ZMFindShortfall(const ZMInputHolding& in, const ZMOutputTally& out, bool pictures, bool sound);
