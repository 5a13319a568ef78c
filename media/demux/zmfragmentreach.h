#pragma once
// Seeking a fragmented MP4 whose segment index ('sidx') points where no
// fragment begins: pieces joined with cat, each keeping its own 'styp' and
// 'sidx', or an index that counts only the media data. libavformat seeks
// to the index's offsets, finds nothing there, and its reading after any
// seek ends where it looked, long before the file does. Reading from the
// opening follows the fragments one after another and reaches every time.
// The length of such a file is its fragments' own (ZMFragmentSpans).

extern "C" {
#include <libavformat/avformat.h>
}

#include "demux/zmkeyframeseek.h"

#include <cstdint>

struct ZMMp4Walk;

struct ZMSegmentIndexCheck {
    // An entry of one of the MP4's top-level 'sidx' boxes points inside the
    // file at a byte where no top-level box begins. False also where the
    // boxes cannot be walked or are too many to walk at opening.
    bool misleads = false;
};

// From the walk over the MP4's top-level boxes.
ZMSegmentIndexCheck ZMCheckSegmentIndex(const ZMMp4Walk& walk);

// Reads `fmt` on from where it is until a picture of stream `video` decoded
// at or after `ts` (microseconds in the container's own times); what it
// read, from the last key picture shown at or before the time on, goes to
// `readAhead` (emptied first) to be handed out before reading on.
void ZMReadToTime(AVFormatContext* fmt, int video, int64_t ts, ZMPacketQueue* readAhead);
