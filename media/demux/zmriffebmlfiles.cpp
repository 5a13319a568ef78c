#include "zmriffebmlfiles.h"

#include "base/izmstream.h"
#include "demux/zmebmlvint.h"

#include <cstring>

namespace {

constexpr uint64_t kEbmlHeaderId = 0x1A45DFA3;
constexpr uint64_t kSegmentId = 0x18538067;
constexpr size_t kElementHead = 12; // an id of up to 4 bytes, a size of up to 8

// Up to `n` bytes at `pos`; how many were read.
size_t ReadAt(IZMStream* input, uint64_t pos, uint8_t* out, size_t n)
{
    if (input->Seek(pos) != 1)
        return 0;
    size_t got = 0;
    while (got < n) {
        const uint32_t r = input->Read(out + got, static_cast<uint32_t>(n - got));
        if (r == 0 || r > n - got)
            break;
        got += r;
    }
    return got;
}

struct Element {
    uint64_t id = 0;
    uint64_t data = 0; // where its data begins
    uint64_t size = 0;
    bool unknown = false; // its size is left open
};

// The element whose header begins at `pos`; false where none can be read.
bool ElementAt(IZMStream* input, uint64_t pos, Element* e)
{
    uint8_t head[kElementHead];
    const size_t got = ReadAt(input, pos, head, sizeof head);
    size_t idLength = 0, sizeLength = 0;
    if (!ZMReadEbmlVint(head, got, 4, true, &e->id, &idLength, nullptr) ||
        !ZMReadEbmlVint(head + idLength, got - idLength, 8, false, &e->size, &sizeLength, &e->unknown))
        return false;
    e->data = pos + idLength + sizeLength;
    return true;
}

// Where the file that begins with the EBML header at `pos` ends, in
// `length` bytes: the end of its Segment. 0 where it cannot be told.
uint64_t MatroskaFileEnd(IZMStream* input, uint64_t pos, uint64_t length)
{
    Element e;
    if (!ElementAt(input, pos, &e) || e.id != kEbmlHeaderId || e.unknown)
        return 0;
    // Past the header (and any element of known size) to the Segment.
    for (pos = e.data + e.size; pos < length; pos = e.data + e.size) {
        if (!ElementAt(input, pos, &e) || e.id == kEbmlHeaderId)
            return 0;
        if (e.id == kSegmentId)
            break;
        if (e.unknown)
            return 0;
    }
    if (pos >= length)
        return 0;
    return !e.unknown && e.size <= length - e.data ? e.data + e.size : 0;
}

uint32_t Rl32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

std::vector<uint64_t> ZMMatroskaFileStarts(IZMStream* input)
{
    std::vector<uint64_t> starts;
    const uint64_t length = input ? input->GetLength() : 0;
    uint64_t pos = 0;
    while (pos < length) {
        const uint64_t end = MatroskaFileEnd(input, pos, length);
        if (end <= pos)
            break;
        starts.push_back(pos);
        // The next file begins right there, or nothing more is one.
        Element next;
        if (end >= length || !ElementAt(input, end, &next) || next.id != kEbmlHeaderId)
            break;
        pos = end;
        if (MatroskaFileEnd(input, pos, length) == 0) {
            // A last file whose end cannot be told (cut, or written live):
            // it runs to the end.
            starts.push_back(pos);
            break;
        }
    }
    if (starts.size() < 2)
        starts.clear();
    return starts;
}

std::vector<uint64_t> ZMAviFileStarts(IZMStream* input)
{
    std::vector<uint64_t> starts;
    const uint64_t length = input ? input->GetLength() : 0;
    uint64_t pos = 0;
    while (pos + 12 <= length) {
        uint8_t head[12];
        if (ReadAt(input, pos, head, sizeof head) != sizeof head || std::memcmp(head, "RIFF", 4) != 0)
            break;
        if (std::memcmp(head + 8, "AVI ", 4) == 0)
            starts.push_back(pos);
        else if (std::memcmp(head + 8, "AVIX", 4) != 0 || starts.empty())
            break;
        const uint64_t size = Rl32(head + 4);
        if (size < 4)
            break;
        // Chunks are padded to an even size.
        pos += 8 + size + (size & 1);
    }
    if (starts.size() < 2)
        starts.clear();
    return starts;
}
