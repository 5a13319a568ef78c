#pragma once
// Where a piece of a file lies on the line playback shows it on: laid from
// the packets' times (CZMLineLaying), carried by each piece of the file's
// list (demux/zmpiecelist.h), and read by the line (CZMTimeLine) to place
// frames by the bytes they came from.

#include <cstdint>

struct ZMLinePlace {
    int64_t lineStart = 0;   // line time of its first presented frame
    int64_t sourceStart = 0; // the file's own time of that frame
    int64_t offset = 0;      // line time minus file time
    int64_t pos = -1;        // byte position of its first packet read, of either stream
    int codec = 0;           // the codec (AVCodecID) its own header names; 0: not looked at
    bool runJoin = false;    // it begins where another run begins, whatever its times
};
