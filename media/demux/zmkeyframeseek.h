#pragma once
// Seeking to the key frame at or before a time in containers without an
// index (MPEG-TS). libavformat finds a time there by a search over
// the bytes that lands on whatever packet is near; a decoder started there
// throws away every picture up to the next key frame, which may be seconds
// after the time asked for.

extern "C" {
#include <libavformat/avformat.h>
}

#include "base/ffmpeg_ptr.h"

#include <cstdint>
#include <deque>

// Packets the search has read already, from the key frame on, in the order
// a reader started at the key frame gives them: handed out before reading
// on, so that nothing is read twice.
using ZMPacketQueue = std::deque<ZMPacketPtr>;

// Puts the reading position of `fmt` on the key frame of stream `video`
// whose presentation time is the last at or before `target` (microseconds
// in the container's own times, start time included), or just behind the
// packets of `readAhead` when that holds the packets from the key frame on
// (the queue is emptied first). Looks back a second, then twice as far each
// turn, up to the file's start or kLongestKeyFrameGap; each turn reads only
// up to where the turn before it began. Where no key frame is shown before
// the time, reading starts at the file's beginning. False when none was
// found within kLongestKeyFrameGap; the reading position is then undefined
// and the caller seeks as it would have.
bool ZMSeekKeyFrameAtOrBefore(AVFormatContext* fmt, int video, int64_t target, ZMPacketQueue* readAhead);

// Streams whose key frames lie further apart than this are sought the plain
// way: looking further back would read a large part of the file each seek.
constexpr int64_t kLongestKeyFrameGap = 64 * 1000000LL;

// The most the search keeps of what it read; beyond it the reader goes back
// to the key frame instead.
constexpr int64_t kLongestReadAhead = 16 << 20;
