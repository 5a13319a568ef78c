#include "zmdeclaredlength.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>

namespace {

constexpr uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr uint32_t kSegmentId = 0x18538067;

// An EBML number of 1 to `maxBytes` bytes: its length comes from the leading
// zeros of the first byte. Element ids keep their marker bit, sizes drop it.
// False when it does not fit in what is left.
bool ReadVint(const uint8_t* p, size_t left, size_t maxBytes, bool keepMarker, uint64_t* value, size_t* length,
              bool* allOnes)
{
    if (left == 0 || p[0] == 0)
        return false;
    size_t n = 1;
    while (n <= maxBytes && !(p[0] & (0x80 >> (n - 1))))
        ++n;
    if (n > maxBytes || n > left)
        return false;
    uint64_t v = keepMarker ? p[0] : p[0] & (0xFF >> n);
    bool ones = (p[0] & (0xFF >> n)) == (0xFF >> n);
    for (size_t i = 1; i < n; ++i) {
        v = (v << 8) | p[i];
        ones = ones && p[i] == 0xFF;
    }
    *value = v;
    *length = n;
    if (allOnes)
        *allOnes = ones;
    return true;
}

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
        if (!ReadVint(head + pos, size - pos, 4, true, &id, &idLength, nullptr) ||
            !ReadVint(head + pos + idLength, size - pos - idLength, 8, false, &elementSize, &sizeLength, &unknown))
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
