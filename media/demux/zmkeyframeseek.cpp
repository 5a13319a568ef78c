#include "zmkeyframeseek.h"

#include "demux/zmformatinput.h"

#include <algorithm>

namespace {

constexpr int64_t kNoTime = AV_NOPTS_VALUE;
// How far the first turn looks back; later turns look back twice as far.
constexpr int64_t kFirstLookBack = 1000000;

struct KeyFrame {
    bool found = false;
    int64_t pos = -1;        // byte position of its packet, -1 unknown
    int64_t dts = kNoTime;   // in the stream's time base
};

// Where a turn stops reading: past `until` (microseconds, decoding time of
// `video`), or at byte `stopAt` where the turn before it began (-1: none).
struct Bounds {
    int64_t until = 0;
    int64_t stopAt = -1;
};

struct Turn {
    KeyFrame key;
    bool kept = false;          // the queue holds every packet from the key frame on
    int64_t firstDts = kNoTime; // of the first packet of `video` read, microseconds
};

// Reads on from the current position to the turn's bounds, or the end; the
// last key frame of `video` shown at or before `target` on the way. The
// packets from that key frame on go to `kept`, those that began before it
// left out as a reader started there would never see them.
Turn LastKeyFrameUpTo(AVFormatContext* fmt, int video, int64_t target, const Bounds& bounds, ZMPacketQueue* kept)
{
    Turn turn;
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return turn;
    kept->clear();
    bool keeping = false;
    int64_t keptBytes = 0;
    const AVRational tb = fmt->streams[video]->time_base;
    int r = 0;
    while ((r = av_read_frame(fmt, pkt.get())) >= 0) {
        bool past = false;
        if (pkt->stream_index == video) {
            // A key frame without its presentation time may come after
            // pictures that are shown before it (an open GOP): not taken.
            const int64_t pts = ZMToMicroseconds(pkt->pts, tb);
            const int64_t dts = ZMToMicroseconds(pkt->dts != kNoTime ? pkt->dts : pkt->pts, tb);
            if (turn.firstDts == kNoTime)
                turn.firstDts = dts;
            if ((pkt->flags & AV_PKT_FLAG_KEY) && pts != kNoTime && pts <= target) {
                turn.key.found = true;
                turn.key.pos = pkt->pos;
                turn.key.dts = pkt->dts != kNoTime ? pkt->dts : pkt->pts;
                kept->clear();
                keptBytes = 0;
                keeping = pkt->pos >= 0;
            }
            past = (dts != kNoTime && dts > bounds.until) ||
                   (bounds.stopAt >= 0 && pkt->pos >= 0 && pkt->pos >= bounds.stopAt);
        }
        if (keeping && (pkt->pos < 0 || pkt->pos >= turn.key.pos)) {
            keptBytes += pkt->size;
            ZMPacketPtr copy = ZMMakePacket();
            if (!copy || keptBytes > kLongestReadAhead) {
                kept->clear();
                keeping = false;
            } else {
                av_packet_move_ref(copy.get(), pkt.get());
                kept->push_back(std::move(copy));
            }
        }
        av_packet_unref(pkt.get());
        if (past)
            break;
    }
    // A read that failed is met again by the reader, from the key frame.
    turn.kept = turn.key.found && keeping && r >= 0;
    if (!turn.kept)
        kept->clear();
    return turn;
}

// How long before its presentation time a picture may be decoded: the
// pictures the stream reorders, at its picture rate; 0 when not known.
int64_t ReorderDelay(const AVStream* st)
{
    constexpr int64_t kLongestDelay = 1000000;
    const AVRational rate = st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0 ? st->r_frame_rate : st->avg_frame_rate;
    if (st->codecpar->video_delay <= 0 || rate.num <= 0 || rate.den <= 0)
        return 0;
    const int64_t delay = av_rescale(st->codecpar->video_delay, int64_t(rate.den) * 1000000, rate.num);
    return std::min(delay, kLongestDelay);
}

bool GoTo(AVFormatContext* fmt, int video, const KeyFrame& key)
{
    if (key.pos >= 0)
        return av_seek_frame(fmt, -1, key.pos, AVSEEK_FLAG_BYTE) >= 0;
    return av_seek_frame(fmt, video, key.dts, AVSEEK_FLAG_BACKWARD) >= 0;
}

} // namespace

bool ZMSeekKeyFrameAtOrBefore(AVFormatContext* fmt, int video, int64_t target, ZMPacketQueue* readAhead)
{
    if (!readAhead)
        return false;
    readAhead->clear();
    if (!fmt || !fmt->pb || video < 0 || static_cast<unsigned>(video) >= fmt->nb_streams)
        return false;
    const int64_t start = fmt->start_time != kNoTime ? fmt->start_time : 0;
    if (target < start)
        return false;
    // A search by time lands by decoding times: a key frame shown up to a
    // look-back before the time is decoded up to this much earlier.
    const int64_t delay = ReorderDelay(fmt->streams[video]);
    // Bytes a second, on average: after the first landing, a turn goes back
    // by bytes instead of searching the file again.
    const int64_t size = avio_size(fmt->pb);
    const double bytesPerUs = size > 0 && fmt->duration > 0 ? double(size) / double(fmt->duration) : 0.0;
    int64_t lookBack = kFirstLookBack;
    Bounds bounds;
    bounds.until = target;
    for (;;) {
        int64_t from = target - start > lookBack + delay ? target - lookBack - delay : start;
        bool seeked = false;
        if (bounds.stopAt >= 0 && bytesPerUs > 0) {
            // Back from where the turn before began by what this turn adds.
            const int64_t back = static_cast<int64_t>(double(lookBack / 2) * bytesPerUs);
            const int64_t pos = std::max<int64_t>(bounds.stopAt - back, 0);
            if (pos == 0)
                from = start;
            seeked = av_seek_frame(fmt, -1, pos, AVSEEK_FLAG_BYTE) >= 0;
        } else {
            // The file's first pictures are decoded before its start time
            // (which is the first time shown): a search for the start lands
            // after them.
            seeked = from == start ? av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0
                                   : av_seek_frame(fmt, -1, from, AVSEEK_FLAG_BACKWARD) >= 0;
            // libavformat's search by time gives up where it cannot read a
            // time between two it found (a program stream's piece whose
            // headers it misreads): the bytes' pace puts the turn near.
            if (!seeked && from != start && bytesPerUs > 0)
                seeked = av_seek_frame(fmt, -1, static_cast<int64_t>(double(from - start) * bytesPerUs),
                                       AVSEEK_FLAG_BYTE) >= 0;
        }
        if (!seeked)
            return false;
        const int64_t landed = avio_tell(fmt->pb);
        const Turn turn = LastKeyFrameUpTo(fmt, video, target, bounds, readAhead);
        if (turn.kept)
            return true;
        if (turn.key.found)
            return GoTo(fmt, video, turn.key);
        // Nothing shown before the time is a key frame: the first one is
        // the nearest, from the file's beginning.
        if (from == start)
            return av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
        if (lookBack >= kLongestKeyFrameGap ||
            (turn.firstDts != kNoTime && target - turn.firstDts >= kLongestKeyFrameGap))
            return false;
        // What lies behind where this turn began has been read: the next
        // turn reads up to there (a packet this landing cut began before
        // it, so is read whole); by time as well, where positions are not
        // known.
        if (landed >= 0 && (bounds.stopAt < 0 || landed < bounds.stopAt))
            bounds.stopAt = landed;
        bounds.until = std::min(target, (turn.firstDts != kNoTime ? turn.firstDts : from) + kFirstLookBack);
        lookBack = std::min(lookBack * 2, kLongestKeyFrameGap);
    }
}
