#pragma once
// What of an input's count did not reach the output, beyond what a
// conversion leaves out by right: a few pictures a decoder cannot show
// (those before the first key picture it can start with) and sound within
// the rounding of the PES times the count reads.

#include "count/zminputholding.h"

#include <cstdint>
#include <vector>

struct ZMShortfall {
    uint64_t pictures = 0;
    uint64_t soundUs = 0;
    bool Any() const { return pictures != 0 || soundUs != 0; }
};

// `pictures`, `sound`: whether the output takes that kind at all.
ZMShortfall ZMFindShortfall(const ZMInputHolding& in, const ZMOutputTally& out, bool pictures, bool sound);

// Where on the line (µs) the pictures of a shortfall lie, as far as the
// count places them: each stretch of the count (ZMHeldStretch) that holds
// more pictures than the decoders gave from its bytes, beyond what the
// shortfall leaves by right, or that could not be read, lacks them within
// its span on the line: from where the picture before it ends to the first
// picture after it. Which of its pictures are missing is not known, so
// they are laid evenly over that span. In byte order, `missing` at most;
// none where the count holds no stretches (a container other than TS) or
// the tally kept no places.
std::vector<uint64_t> ZMShortfallTimes(const ZMInputHolding& in, const ZMOutputTally& out, uint64_t missing);
