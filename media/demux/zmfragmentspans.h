#pragma once
// Where a fragmented MP4's tracks run, from its own fragments ('moof'):
// its movie box may give no length (all ones, or nothing), and libavformat
// reads only the fragments an index names, or the first.

#include <cstdint>
#include <vector>

class IZMStream;

struct ZMFragmentSpan {
    int track = 0;     // the track id (AVStream::id in libavformat's MP4 reader)
    int64_t first = 0; // decoding time of its first fragment's first sample
    int64_t end = 0;   // where its last fragment's last sample ends
};

// One span per track the fragments hold, in the track's own time scale;
// empty where the file has no fragments or cannot be read. The position of
// `input` is left anywhere.
std::vector<ZMFragmentSpan> ZMFragmentSpans(IZMStream* input);
