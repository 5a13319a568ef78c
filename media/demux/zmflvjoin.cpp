#include "zmflvjoin.h"

#include "base/ffmpeg_ptr.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTagHeader = 11;
constexpr int kTagSizeField = 4;
constexpr int kFileHeader = 9;
// Bytes looked through for a tag from a byte position: more than the
// pictures of most files, a few frames of a very high rate.
constexpr int kTagWindow = 256 * 1024;
constexpr int kTagChunk = 16 * 1024;
// Tags walked from the last one read to a joined header; a reader that
// skips the other streams may have read its last packet some tags before.
constexpr int kWalkLimit = 4096;
// Larger than any tag an FLV writer makes: a length past it is not a tag.
constexpr uint32_t kLargestTag = 16 * 1024 * 1024;

uint32_t Rb24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

uint32_t Rb32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | Rb24(p + 1);
}

bool ReadAt(AVIOContext* pb, int64_t pos, uint8_t* buf, int size)
{
    return avio_seek(pb, pos, SEEK_SET) == pos && avio_read(pb, buf, size) == size;
}

// The length of a file header starting at `p` (its first tag size
// included), 0 when `p` holds none.
int64_t FileHeaderLength(const uint8_t* p)
{
    if (std::memcmp(p, "FLV", 3) != 0 || p[3] != 1)
        return 0;
    const uint32_t length = Rb32(p + 5);
    return length >= kFileHeader && length < kLargestTag ? int64_t(length) + kTagSizeField : 0;
}

// A tag header of a kind the reader knows, of stream 0: its data length,
// else -1.
int64_t TagLength(const uint8_t* p)
{
    const int type = p[0] & 0x1F;
    if (type != 8 && type != 9 && type != 18)
        return -1;
    if (p[8] != 0 || p[9] != 0 || p[10] != 0)
        return -1;
    const uint32_t size = Rb24(p + 1);
    return size < kLargestTag ? int64_t(size) : -1;
}

} // namespace

bool ZMIsFlv(const AVFormatContext* fmt)
{
    return fmt && fmt->iformat && fmt->iformat->name && std::strcmp(fmt->iformat->name, "flv") == 0;
}

int64_t ZMFlvTagAtOrAfter(AVFormatContext* fmt, int64_t pos)
{
    if (!fmt || !fmt->pb || pos < 0)
        return -1;
    AVIOContext* pb = fmt->pb;
    ZMAVMemPtr<uint8_t> window(static_cast<uint8_t*>(av_malloc(kTagWindow)));
    if (!window)
        return -1;
    uint8_t* w = window.get();
    // Read a little at a time: a tag usually begins within a few bytes.
    int got = 0;
    int i = 0;
    while (got < kTagWindow) {
        if (avio_seek(pb, pos + got, SEEK_SET) != pos + got)
            return -1;
        const int n = avio_read(pb, w + got, std::min(kTagChunk, kTagWindow - got));
        if (n <= 0)
            return -1;
        got += n;
        for (; i + kTagHeader <= got; ++i) {
            if (const int64_t header = FileHeaderLength(w + i))
                return pos + i + header;
            const int64_t length = TagLength(w + i);
            if (length < 0)
                continue;
            // The size written behind the tag must be its own.
            const int64_t behind = i + kTagHeader + length;
            uint8_t size[kTagSizeField];
            if (behind + kTagSizeField <= got)
                std::memcpy(size, w + behind, kTagSizeField);
            else if (!ReadAt(pb, pos + behind, size, kTagSizeField))
                continue;
            if (Rb32(size) == uint32_t(length + kTagHeader))
                return pos + i;
        }
    }
    return -1;
}

void ZMFlvPassEndOfSequence(AVFormatContext* fmt, int index, int64_t ts)
{
    constexpr int kAvc = 7;           // the video codec id of an H.264 tag
    constexpr int kEndOfSequence = 2; // its AVC packet type
    if (!ZMIsFlv(fmt) || index < 0 || index >= static_cast<int>(fmt->nb_streams))
        return;
    AVStream* st = fmt->streams[index];
    const int found = av_index_search_timestamp(st, ts, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* entry = found >= 0 ? avformat_index_get_entry(st, found) : nullptr;
    if (!entry || found == 0)
        return;
    const int64_t pos = entry->pos;
    const int64_t before = entry->timestamp - 1;
    uint8_t tag[kTagHeader + 2];
    const int64_t back = avio_tell(fmt->pb);
    const bool end = ReadAt(fmt->pb, pos, tag, sizeof tag) && (tag[0] & 0x1F) == 9 &&
                     (tag[kTagHeader] & 0x0F) == kAvc && tag[kTagHeader + 1] == kEndOfSequence;
    if (!end) {
        avio_seek(fmt->pb, back, SEEK_SET);
        return;
    }
    av_seek_frame(fmt, index, before, AVSEEK_FLAG_BACKWARD);
}

int CZMFlvJoins::Read(AVFormatContext* fmt, AVPacket* pkt)
{
    for (;;) {
        const int r = av_read_frame(fmt, pkt);
        if (r >= 0) {
            if (pkt->pos >= 0)
                m_lastTag = pkt->pos;
            return r;
        }
        // A failing source, or a reader that is not FLV, ends as it ends.
        if (r == AVERROR(EAGAIN) || r == AVERROR(EIO) || !ZMIsFlv(fmt) || !fmt->pb ||
            fmt->pb->error == AVERROR(EIO) || m_lastTag < 0)
            return r;
        const int64_t next = PieceAfter(fmt->pb, m_lastTag);
        if (next <= m_passed || next <= m_lastTag || avio_seek(fmt->pb, next, SEEK_SET) != next)
            return r;
        av_log(fmt, AV_LOG_VERBOSE, "a joined FLV file begins at byte %lld\n", static_cast<long long>(next));
        m_passed = next;
        m_lastTag = next;
    }
}

void CZMFlvJoins::Moved(AVFormatContext* fmt)
{
    m_lastTag = fmt && fmt->pb ? avio_tell(fmt->pb) : -1;
    m_passed = -1;
}

int64_t CZMFlvJoins::PieceAfter(AVIOContext* pb, int64_t tag)
{
    uint8_t header[kTagHeader];
    int64_t at = tag;
    for (int n = 0; n < kWalkLimit; ++n) {
        if (!ReadAt(pb, at, header, kTagHeader))
            return -1;
        if (const int64_t length = FileHeaderLength(header))
            return at + length;
        const int64_t length = TagLength(header);
        if (length < 0)
            return -1;
        at += kTagHeader + length + kTagSizeField;
    }
    return -1;
}
