#include "zmpiecescan.h"

#include "base/ffmpeg_ptr.h"
#include "demux/zmpiecemap.h"
#include "pipeline/zmtimeline.h"

#include <vector>

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr int kSamples = 16;
// Packets read at a sample position before it is given up (a stretch of
// other streams, or of untimed packets).
constexpr int kPacketsPerSample = 256;

int64_t ToMicroseconds(int64_t t, AVRational tb)
{
    if (t == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0)
        return CZMPieceMap::kUnknown;
    return av_rescale_q_rnd(t, tb, kMicroseconds,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

int64_t Less(int64_t t, int64_t origin)
{
    return t == CZMPieceMap::kUnknown ? t : t - origin;
}

// Only one stream is read while it lives; the others get their choice back.
class OneStreamRead {
public:
    OneStreamRead(AVFormatContext* fmt, int stream) : m_fmt(fmt)
    {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            m_saved.push_back(fmt->streams[i]->discard);
            if (static_cast<int>(i) != stream)
                fmt->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    ~OneStreamRead()
    {
        for (unsigned i = 0; i < m_fmt->nb_streams && i < m_saved.size(); ++i)
            m_fmt->streams[i]->discard = m_saved[i];
    }
    OneStreamRead(const OneStreamRead&) = delete;
    OneStreamRead& operator=(const OneStreamRead&) = delete;

private:
    AVFormatContext* m_fmt;
    std::vector<AVDiscard> m_saved;
};

// The decoding time (else the presentation time) of the first timed packet
// of `stream` read from byte `pos`; kUnknown when none comes soon.
int64_t TimeAt(AVFormatContext* fmt, int stream, int64_t pos, AVPacket* pkt)
{
    if (av_seek_frame(fmt, -1, pos, AVSEEK_FLAG_BYTE) < 0)
        return CZMPieceMap::kUnknown;
    const AVRational tb = fmt->streams[stream]->time_base;
    for (int n = 0; n < kPacketsPerSample && av_read_frame(fmt, pkt) >= 0; ++n) {
        int64_t t = CZMPieceMap::kUnknown;
        if (pkt->stream_index == stream)
            t = ToMicroseconds(pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts, tb);
        av_packet_unref(pkt);
        if (t != CZMPieceMap::kUnknown)
            return t;
    }
    return CZMPieceMap::kUnknown;
}

} // namespace

bool ZMTimesLookSteady(AVFormatContext* fmt, int stream, int64_t bytes, int64_t origin, int64_t duration)
{
    if (!fmt || stream < 0 || static_cast<unsigned>(stream) >= fmt->nb_streams || bytes <= 0 || duration <= 0)
        return true;
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return true;
    OneStreamRead only(fmt, stream);
    int64_t lastPos = 0;
    int64_t lastTime = CZMPieceMap::kUnknown;
    for (int k = 0; k <= kSamples; ++k) {
        // The last sample is the file's end, at its own length.
        const int64_t pos = k == kSamples ? bytes : av_rescale(bytes, k, kSamples);
        const int64_t t = k == kSamples ? duration : Less(TimeAt(fmt, stream, pos, pkt.get()), origin);
        if (t == CZMPieceMap::kUnknown)
            continue;
        if (lastTime != CZMPieceMap::kUnknown) {
            const int64_t share = av_rescale(duration, pos - lastPos, bytes);
            if (t + CZMTimeLine::kBackTolerance < lastTime || t - lastTime > share + CZMTimeLine::kLeapLimit)
                return false;
        }
        lastPos = pos;
        lastTime = t;
    }
    return true;
}

bool ZMScanPieces(AVFormatContext* fmt, int stream, int64_t origin, CZMPieceMap* map)
{
    map->Clear();
    if (!fmt || stream < 0 || static_cast<unsigned>(stream) >= fmt->nb_streams)
        return false;
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return false;
    OneStreamRead only(fmt, stream);
    if (av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) < 0)
        return false;
    const AVRational tb = fmt->streams[stream]->time_base;
    while (av_read_frame(fmt, pkt.get()) >= 0) {
        if (pkt->stream_index == stream) {
            const int64_t length = pkt->duration > 0 ? ToMicroseconds(pkt->duration, tb) : 0;
            map->Add(pkt->pos, Less(ToMicroseconds(pkt->pts, tb), origin), Less(ToMicroseconds(pkt->dts, tb), origin),
                     length == CZMPieceMap::kUnknown ? 0 : length, (pkt->flags & AV_PKT_FLAG_KEY) != 0);
        }
        av_packet_unref(pkt.get());
    }
    map->Finish(fmt->streams[stream]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO);
    return true;
}
