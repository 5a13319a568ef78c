#pragma once
// What an input file holds, counted apart from the demultiplexer that reads
// it for conversion, and what of it reached the output: the two sides of
// the check that a conversion is whole.

#include <cstdint>
#include <utility>
#include <vector>

// A stretch of the input's bytes and the pictures the count found in it:
// a stretch of packets between two changes of the program tables, or of
// bytes that are not readable packets (their pictures as far as their
// surroundings tell).
struct ZMHeldStretch {
    int64_t from = 0, to = 0; // bytes; to: exclusive
    uint64_t pictures = 0;
    bool unreadable = false;
};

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
    // Where the pictures counted lie, in byte order (a TS only; empty
    // otherwise), so a shortfall can be placed.
    std::vector<ZMHeldStretch> stretches;
};

// What the converter's decoders gave of the input.
struct ZMOutputTally {
    uint64_t pictures = 0;
    uint64_t soundUs = 0;
    // The byte position of each picture's packet (-1: not known), and
    // where the pictures that went on lie on the line: (position, line
    // time in microseconds), in the order given.
    std::vector<int64_t> picturePositions;
    std::vector<std::pair<int64_t, uint64_t>> picturesOnLine;
};
