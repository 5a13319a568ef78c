#include "zmmp4encryption.h"

#include "base/izmstream.h"

#include <cstring>

namespace {

// A movie box larger than this is not looked into: it would be an index of
// many hours, and an encrypted stream's init segment is small.
constexpr uint64_t kMostMovieBytes = 16u << 20;
// Top-level boxes passed over before the movie box is given up.
constexpr int kMostBoxes = 64;

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t Be64(const uint8_t* p)
{
    return uint64_t(Be32(p)) << 32 | Be32(p + 4);
}

bool ReadAll(IZMStream* input, uint8_t* to, uint64_t size)
{
    while (size > 0) {
        const uint32_t got = input->Read(to, static_cast<uint32_t>(size > (1u << 20) ? (1u << 20) : size));
        if (got == 0)
            return false;
        to += got;
        size -= got;
    }
    return true;
}

struct Box {
    const uint8_t* body = nullptr;
    uint64_t size = 0; // of the body
    char type[5] = {};
};

// The boxes in [p, end) one by one; false at the end or a broken box.
bool NextBox(const uint8_t*& p, const uint8_t* end, Box* box)
{
    if (end - p < 8)
        return false;
    uint64_t size = Be32(p);
    uint64_t header = 8;
    if (size == 1) {
        if (end - p < 16)
            return false;
        size = Be64(p + 8);
        header = 16;
    } else if (size == 0) {
        size = static_cast<uint64_t>(end - p);
    }
    if (size < header || size > static_cast<uint64_t>(end - p))
        return false;
    std::memcpy(box->type, p + 4, 4);
    box->body = p + header;
    box->size = size - header;
    p += size;
    return true;
}

bool Is(const Box& box, const char* type)
{
    return std::memcmp(box.type, type, 4) == 0;
}

// The first box of `type` inside [body, body + size).
bool Child(const uint8_t* body, uint64_t size, const char* type, Box* found)
{
    const uint8_t* p = body;
    Box box;
    while (NextBox(p, body + size, &box)) {
        if (Is(box, type)) {
            *found = box;
            return true;
        }
    }
    return false;
}

// Whether a track box's sample description holds a protected entry.
bool Protected(const Box& trak)
{
    Box mdia, minf, stbl, stsd;
    if (!Child(trak.body, trak.size, "mdia", &mdia) || !Child(mdia.body, mdia.size, "minf", &minf) ||
        !Child(minf.body, minf.size, "stbl", &stbl) || !Child(stbl.body, stbl.size, "stsd", &stsd) || stsd.size < 8)
        return false;
    // Version, flags and the entry count come before the entries.
    const uint8_t* p = stsd.body + 8;
    Box entry;
    while (NextBox(p, stsd.body + stsd.size, &entry)) {
        if (Is(entry, "encv") || Is(entry, "enca"))
            return true;
    }
    return false;
}

int TrackId(const Box& trak)
{
    Box tkhd;
    if (!Child(trak.body, trak.size, "tkhd", &tkhd) || tkhd.size < 4)
        return -1;
    const uint64_t at = tkhd.body[0] == 1 ? 4 + 16 : 4 + 8;
    return tkhd.size >= at + 4 ? static_cast<int>(Be32(tkhd.body + at)) : -1;
}

} // namespace

std::vector<int> ZMEncryptedMp4Tracks(IZMStream* input)
{
    std::vector<int> ids;
    if (!input || input->CanSeek() != 1)
        return ids;
    const uint64_t length = input->GetLength();
    uint64_t at = 0;
    for (int n = 0; n < kMostBoxes && at + 8 <= length; ++n) {
        uint8_t head[16];
        if (input->Seek(at) != 1 || !ReadAll(input, head, 8))
            return ids;
        uint64_t size = Be32(head);
        uint64_t header = 8;
        if (size == 1) {
            if (!ReadAll(input, head + 8, 8))
                return ids;
            size = Be64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = length - at;
        }
        if (size < header || size > length - at)
            return ids;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            if (size - header > kMostMovieBytes)
                return ids;
            std::vector<uint8_t> movie(static_cast<size_t>(size - header));
            if (!ReadAll(input, movie.data(), movie.size()))
                return ids;
            const uint8_t* p = movie.data();
            Box trak;
            while (NextBox(p, movie.data() + movie.size(), &trak)) {
                if (Is(trak, "trak") && Protected(trak))
                    ids.push_back(TrackId(trak));
            }
            return ids;
        }
        at += size;
    }
    return ids;
}
