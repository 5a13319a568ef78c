#include "zmmovseek.h"

#include "base/ffmpeg_ptr.h"
#include "demux/zmtimearith.h"

namespace {

using zmtime::ValidTimeBase;

// Libavformat finds no key picture at or before the time: the pictures
// there are decoded from the first sample the index holds, as reading from
// the opening does. Its time is the earliest of the index, so the other
// streams go to their own first samples too.
bool SeekFirstSample(AVFormatContext* fmt, int video)
{
    const AVIndexEntry* first = avformat_index_get_entry(fmt->streams[video], 0);
    if (!first)
        return false;
    return av_seek_frame(fmt, video, first->timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
}

} // namespace

// An MP4 index is searched by decoding times: with reordered pictures the
// key frame found may be shown after the time (the picture standing there
// since a still period began belongs to the key frame before). Such a key
// frame sends the search on to the one before it, a few times at most.
bool ZMSeekMovShownKeyFrame(AVFormatContext* fmt, int video, int64_t ts)
{
    constexpr int kTurns = 8;
    constexpr int kPacketsToLook = 64;
    const AVStream* st = fmt->streams[video];
    if (!ValidTimeBase(st->time_base))
        return false;
    const int64_t wanted = av_rescale_q(ts, AVRational{1, AV_TIME_BASE}, st->time_base);
    int64_t at = wanted;
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return false;
    for (int turn = 0; turn < kTurns; ++turn) {
        if (av_seek_frame(fmt, video, at, AVSEEK_FLAG_BACKWARD) < 0)
            return SeekFirstSample(fmt, video);
        int64_t shown = AV_NOPTS_VALUE;
        int64_t decoded = AV_NOPTS_VALUE;
        for (int n = 0; n < kPacketsToLook && av_read_frame(fmt, pkt.get()) >= 0; ++n) {
            const bool mine = pkt->stream_index == video;
            if (mine) {
                shown = pkt->pts;
                decoded = pkt->dts;
            }
            av_packet_unref(pkt.get());
            if (mine)
                break;
        }
        if (shown == AV_NOPTS_VALUE || decoded == AV_NOPTS_VALUE || shown <= wanted || decoded <= 0 ||
            decoded - 1 >= at) {
            return av_seek_frame(fmt, video, at, AVSEEK_FLAG_BACKWARD) >= 0;
        }
        at = decoded - 1;
    }
    return av_seek_frame(fmt, video, at, AVSEEK_FLAG_BACKWARD) >= 0;
}
