#pragma once
// Whether libavformat's seek in a fragmented MP4 landed. Its fragment index
// may come from a segment index ('sidx') that names the wrong bytes, or from
// several pieces' indexes joined with cat: a seek then lands on a later
// fragment than the time's, or on none, and the reading after it may end
// long before the file does. No sign of this shows at opening for every
// such file, so the reading itself is looked at.

extern "C" {
#include <libavformat/avformat.h>
}

#include "demux/zmkeyframeseek.h"

#include <cstdint>
#include <map>

// Reads `fmt` on from where a seek put it until a picture of stream `video`
// decoded at or after `ts` (microseconds in the container's own times), as
// ZMReadToTime does, the packets from the last key picture shown at or
// before the time on going to `readAhead`. False where the reading ends
// before that picture, or its first picture is decoded after the time
// while pictures of the stream come before it: the seek missed.
bool ZMReadOnToTimeLanded(AVFormatContext* fmt, int video, int64_t ts, ZMPacketQueue* readAhead);

// After a seek in a fragmented MP4 that libavformat made: where its reading
// ends long before the fragments do, a reader opened afresh takes it up from
// the last picture handed out, passing over what was handed out already.
class CZMFragmentResume {
public:
    // Where the fragments end (µs, the container's own times); no time for
    // a file without fragments.
    void SetEnd(int64_t end) { m_end = end; }
    bool Fragmented() const { return m_end != AV_NOPTS_VALUE; }
    int64_t End() const { return m_end; }
    // libavformat's seek landed: an early end from here on, or a leap of
    // the pictures of stream `video`, is taken up once.
    void Arm(int video);
    void Disarm();
    // For every packet read: true where it was handed out before the
    // reading was taken up (to be passed over); else it is noted.
    bool Repeats(const AVPacket* pkt);
    // A packet read after such a seek that leaps over pictures: libavformat
    // passed over a fragment. It is not handed out.
    bool Leaps(const AVPacket* pkt) const;
    // At the reader's end or a leap: the time (µs, the container's) of the
    // last picture handed out, to read afresh up to, where the end came long
    // before the fragments'; no time otherwise. Once a seek.
    int64_t TakeUp(const AVFormatContext* fmt, bool leapt);

private:
    bool Already(const AVPacket* pkt) const;

    int64_t m_end = AV_NOPTS_VALUE;
    int m_video = -1;
    bool m_armed = false;
    bool m_takenUp = false;
    // Each stream's last decoding time read, in its own time base.
    std::map<int, int64_t> m_last;
};
