#pragma once
// One walk over an MP4's top-level boxes at its opening, reading the bodies
// of the boxes that are looked into by hand: the movie box, each segment
// index ('sidx') and each fragment's header ('moof'). Its encrypted tracks
// (zmmp4encryption), the segment index check (zmfragmentreach) and the
// fragments' spans (zmfragmentspans) are read from it, not from walks of
// their own.

#include "demux/zmfragmentspans.h"

#include <cstdint>
#include <vector>

class IZMStream;

struct ZMMp4Walk {
    uint64_t length = 0;          // the file's
    std::vector<uint64_t> starts; // where each top-level box walked begins
    bool broken = false;          // a box could not be read before the file's end
    bool cut = false;             // the walk stopped at its most boxes before the end
    // The first movie box's body (empty where it is too large to read) and
    // its place among the boxes (-1: none).
    std::vector<uint8_t> movie;
    int movieOrdinal = -1;
    struct Index {
        uint64_t end = 0; // where the 'sidx' box ends: its offsets count from there
        std::vector<uint8_t> body;
    };
    std::vector<Index> indexes;
    std::vector<ZMFragmentSpan> spans; // from the fragments' headers
    // Where each later file joined behind the first begins: its 'ftyp', or
    // its movie box where none comes before it. An 'ftyp' after media, or a
    // movie box after one that already has its media, is a new file's,
    // never a segment of the first (segments bring neither of their own).
    std::vector<uint64_t> joins;
    // Where later files joined behind the first (else none): each file's own
    // boxes, as a reader of its bytes alone finds them.
    struct Piece {
        uint64_t from = 0;                 // where it begins
        std::vector<uint8_t> movie;        // its movie box's body; empty where none is read
        std::vector<ZMFragmentSpan> spans; // its fragments', by its own movie box
        // Its segment indexes' earliest times (each in its own time scale),
        // by the track each names.
        struct IndexTime {
            int track = 0;
            uint32_t scale = 0;
            int64_t earliest = 0;
        };
        std::vector<IndexTime> indexTimes;
        bool randomAccess = false; // it holds a fragment random access box ('mfra')
    };
    std::vector<Piece> pieces;
};

// Walks `input` from its start and puts its position back; an empty walk
// where it cannot seek.
ZMMp4Walk ZMWalkMp4(IZMStream* input);
