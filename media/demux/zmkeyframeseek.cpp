#include "zmkeyframeseek.h"

#include "base/ffmpeg_ptr.h"
#include "demux/zmformatinput.h"

#include <algorithm>

namespace {

constexpr int64_t kNoTime = AV_NOPTS_VALUE;
// How far the first turn looks back, and how much each later turn reads on
// past where the turn before it began (a packet cut by that turn's landing
// is read whole here).
constexpr int64_t kFirstLookBack = 1000000;

struct KeyFrame {
    bool found = false;
    int64_t pos = -1;        // byte position of its packet, -1 unknown
    int64_t dts = kNoTime;   // in the stream's time base
};

// Reads on from the current position until a packet of `video` decoded after
// `until`, or the end; the last key frame of `video` shown at or before
// `target` on the way.
KeyFrame LastKeyFrameUpTo(AVFormatContext* fmt, int video, int64_t target, int64_t until)
{
    KeyFrame key;
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return key;
    const AVRational tb = fmt->streams[video]->time_base;
    while (av_read_frame(fmt, pkt.get()) >= 0) {
        bool past = false;
        if (pkt->stream_index == video) {
            // A key frame without its presentation time may come after
            // pictures that are shown before it (an open GOP): not taken.
            const int64_t pts = ZMToMicroseconds(pkt->pts, tb);
            const int64_t dts = ZMToMicroseconds(pkt->dts != kNoTime ? pkt->dts : pkt->pts, tb);
            if ((pkt->flags & AV_PKT_FLAG_KEY) && pts != kNoTime && pts <= target) {
                key.found = true;
                key.pos = pkt->pos;
                key.dts = pkt->dts != kNoTime ? pkt->dts : pkt->pts;
            }
            past = dts != kNoTime && dts > until;
        }
        av_packet_unref(pkt.get());
        if (past)
            break;
    }
    return key;
}

bool GoTo(AVFormatContext* fmt, int video, const KeyFrame& key)
{
    if (key.pos >= 0)
        return av_seek_frame(fmt, -1, key.pos, AVSEEK_FLAG_BYTE) >= 0;
    return av_seek_frame(fmt, video, key.dts, AVSEEK_FLAG_BACKWARD) >= 0;
}

} // namespace

bool ZMSeekKeyFrameAtOrBefore(AVFormatContext* fmt, int video, int64_t target)
{
    if (!fmt || video < 0 || static_cast<unsigned>(video) >= fmt->nb_streams)
        return false;
    const int64_t start = fmt->start_time != kNoTime ? fmt->start_time : 0;
    if (target < start)
        return false;
    int64_t lookBack = kFirstLookBack;
    int64_t until = target;
    for (;;) {
        const int64_t from = target - start > lookBack ? target - lookBack : start;
        // The file's first pictures are decoded before its start time (which
        // is the first time shown): a search for the start lands after them.
        const bool seeked = from == start ? av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0
                                          : av_seek_frame(fmt, -1, from, AVSEEK_FLAG_BACKWARD) >= 0;
        if (!seeked)
            return false;
        const KeyFrame key = LastKeyFrameUpTo(fmt, video, target, until);
        if (key.found)
            return GoTo(fmt, video, key);
        // Nothing shown before the time is a key frame: the first one is
        // the nearest, from the file's beginning.
        if (from == start)
            return av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
        if (lookBack >= kLongestKeyFrameGap)
            return false;
        // The turn before read from about `from` on: only what lies before
        // it (and a little after, for a packet its landing cut) is new.
        until = std::min(target, from + kFirstLookBack);
        lookBack = std::min(lookBack * 2, kLongestKeyFrameGap);
    }
}
