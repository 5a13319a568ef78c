/*
 * Decodes the header that opens an MP4 box, either from memory, where a cursor steps from box to
 * box, or from a seekable stream at a given offset. Both readers take the plain 32-bit size, the
 * 64-bit one and the form that runs to the end, and refuse a box that overruns what holds it.
 * Results are written only once the header has passed, so a false return leaves the caller's box
 * and cursor as they were.
 */
#include "zmmp4boxes.h"

#include "base/izmstream.h"

#include <cstring>

uint32_t ZMBe32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t ZMBe64(const uint8_t* p)
{
    return uint64_t(ZMBe32(p)) << 32 | ZMBe32(p + 4);
}

bool ZMReadAll(IZMStream* input, uint8_t* to, uint64_t size)
{
    while (size > 0) {
        // Read may give less than asked, so the loop goes on with the rest; the 1 MiB cap keeps
        // each request within 32 bits.
        const uint32_t got = input->Read(to, static_cast<uint32_t>(size > (1u << 20) ? (1u << 20) : size));
        if (got == 0)
            return false;
        to += got;
        size -= got;
    }
    return true;
}

bool ZMNextBox(const uint8_t*& p, const uint8_t* end, ZMBox* box)
{
    if (end - p < 8)
        return false;
    uint64_t size = ZMBe32(p);
    uint64_t header = 8;
    if (size == 1) {
        if (end - p < 16)
            return false;
        size = ZMBe64(p + 8);
        header = 16;
    } else if (size == 0) {
        size = static_cast<uint64_t>(end - p);
    }
    // The size counts its header: 24 with a header of 8 leaves a body of 16. A 64-bit size can
    // still be 0 here, which would wrap the body's length and leave the cursor standing.
    if (size < header || size > static_cast<uint64_t>(end - p))
        return false;
    std::memcpy(box->type, p + 4, 4);
    box->body = p + header;
    box->size = size - header;
    p += size;
    return true;
}

bool ZMBoxIs(const ZMBox& box, const char* type)
{
    return std::memcmp(box.type, type, 4) == 0;
}

bool ZMChildBox(const uint8_t* body, uint64_t size, const char* type, ZMBox* found)
{
    const uint8_t* p = body;
    ZMBox box;
    while (ZMNextBox(p, body + size, &box)) {
        if (ZMBoxIs(box, type)) {
            *found = box;
            return true;
        }
    }
    return false;
}

bool ZMStreamBoxAt(IZMStream* input, uint64_t at, uint64_t length, ZMStreamBox* box)
{
    uint8_t head[16];
    if (at + 8 > length || input->Seek(at) != 1 || !ZMReadAll(input, head, 8))
        return false;
    uint64_t size = ZMBe32(head);
    uint64_t header = 8;
    if (size == 1) {
        if (!ZMReadAll(input, head + 8, 8))
            return false;
        size = ZMBe64(head + 8);
        header = 16;
    } else if (size == 0) {
        size = length - at;
    }
    if (size < header || size > length - at)
        return false;
    box->at = at;
    box->header = header;
    box->size = size;
    std::memcpy(box->type, head + 4, 4);
    box->type[4] = 0;
    return true;
}
