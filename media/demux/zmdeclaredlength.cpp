#include "zmdeclaredlength.h"

#include "base/izmstream.h"
#include "demux/zmebmlvint.h"
#include "demux/zmunreadablelead.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/intreadwrite.h>
}

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr uint32_t kSegmentId = 0x18538067;

} // namespace

uint64_t ZMMatroskaSegmentEnd(const uint8_t* head, size_t size)
{
    if (!head)
        return 0;
    size_t pos = 0;
    bool first = true;
    while (pos < size) {
        uint64_t id = 0, elementSize = 0;
        size_t idLength = 0, sizeLength = 0;
        bool unknown = false;
        if (!ZMReadEbmlVint(head + pos, size - pos, 4, true, &id, &idLength, nullptr) ||
            !ZMReadEbmlVint(head + pos + idLength, size - pos - idLength, 8, false, &elementSize, &sizeLength, &unknown))
            return 0;
        if (first && id != kEbmlHeaderId)
            return 0;
        first = false;
        const uint64_t dataStart = pos + idLength + sizeLength;
        if (id == kSegmentId)
            return unknown || elementSize > UINT64_MAX - dataStart ? 0 : dataStart + elementSize;
        // Anything before the segment (the EBML header, padding) has a known size.
        if (unknown || elementSize > size - dataStart)
            return 0;
        pos = static_cast<size_t>(dataStart + elementSize);
    }
    return 0;
}

bool ZMSampleTableReachesPast(const AVFormatContext* fmt, uint64_t length)
{
    if (!fmt || !fmt->iformat || !fmt->iformat->name || std::strncmp(fmt->iformat->name, "mov", 3) != 0 ||
        length == 0)
        return false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        const int count = avformat_index_get_entries_count(st);
        for (int k = 0; k < count; ++k) {
            const AVIndexEntry* e = avformat_index_get_entry(st, k);
            if (e && e->pos >= 0 && e->size > 0 &&
                static_cast<uint64_t>(e->pos) + static_cast<uint64_t>(e->size) > length)
                return true;
        }
    }
    return false;
}

namespace {

// Reads `n` bytes at `pos` into `out`; false where the input ends sooner.
bool ReadAt(IZMStream* input, uint64_t pos, uint8_t* out, size_t n)
{
    if (input->Seek(pos) != 1)
        return false;
    size_t got = 0;
    while (got < n) {
        const uint32_t r = input->Read(out + got, static_cast<uint32_t>(n - got));
        if (r == 0 || r > n - got)
            return false;
        got += r;
    }
    return true;
}

// An AVI's or a WAV's RIFF chunk; its size left at 0 or all ones by a writer
// that could not go back names nothing.
uint64_t RiffEnd(const uint8_t* head, size_t size)
{
    if (size < 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        (std::memcmp(head + 8, "AVI ", 4) != 0 && std::memcmp(head + 8, "WAVE", 4) != 0))
        return 0;
    const uint32_t chunk = AV_RL32(head + 4);
    if (chunk == 0 || chunk == 0xFFFFFFFFu)
        return 0;
    // A chunk of an odd size may be followed by its pad byte or not.
    return 8 + uint64_t(chunk);
}

// An FLV whose last four bytes are not the size of a whole tag ending right
// before them was cut inside that tag; where the first tag's size behind it
// is not its own either, the writer put other sizes there and nothing tells.
uint64_t FlvEnd(IZMStream* input, const uint8_t* head, size_t size, uint64_t length)
{
    constexpr uint64_t kTagHeader = 11, kSizeField = 4;
    if (size < 9)
        return 0;
    const uint64_t firstTag = uint64_t(AV_RB32(head + 5)) + kSizeField;
    uint8_t first[kTagHeader];
    if (firstTag + kTagHeader <= length && ReadAt(input, firstTag, first, sizeof first)) {
        const uint64_t dataSize = AV_RB24(first + 1);
        uint8_t behind[4];
        if (firstTag + kTagHeader + dataSize + kSizeField <= length &&
            ReadAt(input, firstTag + kTagHeader + dataSize, behind, sizeof behind) &&
            AV_RB32(behind) != kTagHeader + dataSize)
            return 0;
    }
    uint8_t last[4];
    if (length < 13 || !ReadAt(input, length - kSizeField, last, sizeof last))
        return 0;
    const uint64_t tagSize = AV_RB32(last);
    // Only the file header and the first size field, which is 0.
    if (tagSize == 0)
        return length == 13 ? length : length + 1;
    if (tagSize < kTagHeader || tagSize > length - kSizeField - 9)
        return length + 1;
    uint8_t tag[kTagHeader];
    if (!ReadAt(input, length - kSizeField - tagSize, tag, sizeof tag))
        return 0;
    const int type = tag[0] & 0x1f;
    const uint64_t dataSize = AV_RB24(tag + 1);
    const bool whole = (type == 8 || type == 9 || type == 18) && dataSize + kTagHeader == tagSize && tag[8] == 0 &&
                       tag[9] == 0 && tag[10] == 0;
    return whole ? length : length + 1;
}

// An Ogg page whose checksum holds, in `bytes` at `at`: its size; 0 where
// none is whole there.
size_t WholeOggPage(const std::vector<uint8_t>& bytes, size_t at)
{
    constexpr size_t kHeader = 27;
    const size_t left = bytes.size() - at;
    const uint8_t* p = bytes.data() + at;
    if (left < kHeader || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0 || left < kHeader + p[26])
        return 0;
    size_t size = kHeader + p[26];
    for (int k = 0; k < p[26]; ++k)
        size += p[kHeader + k];
    if (left < size)
        return 0;
    static const AVCRC* const table = av_crc_get_table(AV_CRC_32_IEEE);
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    uint32_t crc = av_crc(table, 0, p, 22);
    crc = av_crc(table, crc, zeros, sizeof zeros);
    crc = av_crc(table, crc, p + 26, size - 26);
    // libavutil keeps this CRC byte-swapped: it reads as big-endian.
    return crc == AV_RB32(p + 22) ? size : 0;
}

// An Ogg whose last whole page is followed by the start of another was cut
// inside that one. Bytes behind the last page that begin no page (a tag
// some writer appends) tell nothing.
uint64_t OggEnd(IZMStream* input, uint64_t length)
{
    // A page is at most 27 + 255 + 255 * 255 bytes: the tail holds the last
    // whole one and what follows it.
    constexpr uint64_t kTail = 2 * 65307;
    const uint64_t from = length > kTail ? length - kTail : 0;
    std::vector<uint8_t> tail(static_cast<size_t>(length - from));
    if (!ReadAt(input, from, tail.data(), tail.size()))
        return 0;
    size_t end = 0;
    bool found = false;
    for (size_t at = 0; at + 4 <= tail.size(); ++at) {
        if (tail[at] != 'O' || std::memcmp(tail.data() + at, "OggS", 4) != 0)
            continue;
        const size_t size = WholeOggPage(tail, at);
        if (size > 0) {
            end = at + size;
            found = true;
            at = end - 1;
        }
    }
    if (!found || end == tail.size())
        return found ? length : 0;
    const size_t rest = tail.size() - end;
    return rest >= 4 && std::memcmp(tail.data() + end, "OggS", 4) == 0 ? length + 1 : 0;
}

// The samples in one MPEG audio frame's header `h` lead to its side
// information's length; a Xing or Info header follows that, a VBRI header
// sits 32 bytes in. Their byte counts begin at that first frame.
uint64_t Mp3End(IZMStream* input, const uint8_t* head, size_t size, uint64_t length)
{
    const uint64_t tags = ZMId3TagsLength(head, size);
    uint8_t frame[4 + 32 + 16];
    if (tags >= length || !ReadAt(input, tags, frame, sizeof frame))
        return 0;
    const uint32_t h = AV_RB32(frame);
    // Frame sync, layer III, a bit rate and a sample rate.
    if ((h & 0xFFE00000u) != 0xFFE00000u || ((h >> 17) & 3) != 1 || ((h >> 12) & 15) == 0 ||
        ((h >> 12) & 15) == 15 || ((h >> 10) & 3) == 3)
        return 0;
    const bool mpeg1 = ((h >> 19) & 3) == 3;
    const bool mono = ((h >> 6) & 3) == 3;
    const size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const uint8_t* xing = frame + 4 + side;
    if (std::memcmp(xing, "Xing", 4) == 0 || std::memcmp(xing, "Info", 4) == 0) {
        const uint32_t flags = AV_RB32(xing + 4);
        if (!(flags & 2))
            return 0;
        const uint8_t* bytes = xing + 8 + ((flags & 1) ? 4 : 0);
        const uint32_t count = AV_RB32(bytes);
        return count == 0 ? 0 : tags + count;
    }
    const uint8_t* vbri = frame + 4 + 32;
    if (std::memcmp(vbri, "VBRI", 4) == 0) {
        const uint32_t count = AV_RB32(vbri + 10);
        return count == 0 ? 0 : tags + count;
    }
    return 0;
}

} // namespace

uint64_t ZMDeclaredEnd(IZMStream* input, const uint8_t* head, size_t size)
{
    if (!input || !head)
        return 0;
    const uint64_t length = input->GetLength();
    if (length == 0)
        return 0;
    if (const uint64_t end = ZMMatroskaSegmentEnd(head, size))
        return end;
    if (const uint64_t end = RiffEnd(head, size))
        return end;
    if (size >= 4 && std::memcmp(head, "FLV", 3) == 0 && head[3] == 1)
        return FlvEnd(input, head, size, length);
    if (size >= 4 && std::memcmp(head, "OggS", 4) == 0)
        return OggEnd(input, length);
    return Mp3End(input, head, size, length);
}
