#include "zmfragmentreach.h"

#include "demux/zmmp4boxes.h"
#include "demux/zmmp4walk.h"
#include "demux/zmtimearith.h"

#include <algorithm>
#include <vector>

namespace {

// Top-level boxes looked at, at most; past them the index is taken as
// libavformat reads it.
constexpr size_t kMostBoxes = 4096;

using zmtime::ValidTimeBase;

// The byte positions a 'sidx' body (its box ends at `end`) refers to.
std::vector<uint64_t> IndexedPositions(const std::vector<uint8_t>& body, uint64_t end)
{
    std::vector<uint64_t> at;
    if (body.size() < 4)
        return at;
    const bool wide = body[0] == 1;
    const size_t head = wide ? 4 + 8 + 8 + 8 : 4 + 8 + 4 + 4; // up to the first offset's end
    if (body.size() < head + 4)
        return at;
    uint64_t pos = end + (wide ? ZMBe64(&body[head - 8]) : ZMBe32(&body[head - 4]));
    const size_t count = size_t(body[head + 2]) << 8 | body[head + 3];
    for (size_t i = 0; i < count && head + 4 + 12 * (i + 1) <= body.size(); ++i) {
        const uint32_t word = ZMBe32(&body[head + 4 + 12 * i]);
        // A reference to another index (top bit) is followed no further.
        if (!(word & 0x80000000u))
            at.push_back(pos);
        pos += word & 0x7fffffffu;
    }
    return at;
}

} // namespace

ZMSegmentIndexCheck ZMCheckSegmentIndex(const ZMMp4Walk& walk)
{
    ZMSegmentIndexCheck check;
    if (walk.broken || walk.cut || walk.starts.size() > kMostBoxes)
        return check;
    const uint64_t length = walk.length;
    for (const ZMMp4Walk::Index& index : walk.indexes) {
        for (const uint64_t at : IndexedPositions(index.body, index.end))
            check.misleads = check.misleads ||
                             (at < length && !std::binary_search(walk.starts.begin(), walk.starts.end(), at));
    }
    return check;
}

void ZMReadToTime(AVFormatContext* fmt, int video, int64_t ts, ZMPacketQueue* readAhead)
{
    readAhead->clear();
    const AVStream* st = fmt->streams[video];
    if (!ValidTimeBase(st->time_base))
        return;
    const int64_t wanted = av_rescale_q(ts, AVRational{1, AV_TIME_BASE}, st->time_base);
    int64_t held = 0;
    for (;;) {
        ZMPacketPtr pkt = ZMMakePacket();
        if (!pkt || av_read_frame(fmt, pkt.get()) < 0)
            return;
        const bool mine = pkt->stream_index == video;
        // A key picture shown at or before the time: the decoding starts
        // there, what came before it is not needed.
        if (mine && (pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE && pkt->pts <= wanted) {
            readAhead->clear();
            held = 0;
        }
        const bool reached = mine && pkt->dts != AV_NOPTS_VALUE && pkt->dts >= wanted;
        held += pkt->size;
        readAhead->push_back(std::move(pkt));
        if (reached || held > kLongestReadAhead)
            return;
    }
}
