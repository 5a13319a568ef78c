#pragma once
// What an input file holds, counted apart from the demultiplexer that reads
// it for conversion, and what of it reached the output: the two sides of
// the check that a conversion is whole.

#include <cstdint>

struct ZMInputHolding {
    bool counted = false;       // the count got to the input's end
    uint64_t pictures = 0;      // pictures in its readable packets
    uint64_t soundUs = 0;       // sound in them, microseconds
    // Bytes that are not readable packets (lost sync, damaged or scrambled
    // packets), and what they held as far as their surroundings tell.
    uint64_t unreadableBytes = 0;
    uint64_t unreadablePictures = 0;
    uint64_t unreadableSoundUs = 0;
    // Pictures per thousand a decoder may rightly not give of this count:
    // a TS counts what its decoder takes; other containers' packets may
    // hold pictures that are never shown (a hidden reference picture).
    uint64_t sparePerMille = 5;
};

// What the converter's decoders gave of the input.
struct ZMOutputTally {
    uint64_t pictures = 0;
    uint64_t soundUs = 0;
};
