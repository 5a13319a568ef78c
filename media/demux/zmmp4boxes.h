#pragma once
// Reading an MP4's boxes by hand, where libavformat keeps what they say to
// itself: big-endian numbers, the boxes of a buffer one by one, and the
// top-level boxes of a stream.

#include <cstdint>

class IZMStream;

uint32_t ZMBe32(const uint8_t* p);
uint64_t ZMBe64(const uint8_t* p);

// Reads exactly `size` bytes; false at the end or a failing source.
bool ZMReadAll(IZMStream* input, uint8_t* to, uint64_t size);

struct ZMBox {
    const uint8_t* body = nullptr;
    uint64_t size = 0; // of the body
    char type[5] = {};
};

// The boxes in [p, end) one by one; false at the end or a broken box.
bool ZMNextBox(const uint8_t*& p, const uint8_t* end, ZMBox* box);
bool ZMBoxIs(const ZMBox& box, const char* type);
// The first box of `type` inside [body, body + size).
bool ZMChildBox(const uint8_t* body, uint64_t size, const char* type, ZMBox* found);

// A top-level box of a stream: where it starts, its header's length and its
// whole size.
struct ZMStreamBox {
    uint64_t at = 0;
    uint64_t header = 0;
    uint64_t size = 0;
    char type[5] = {};
};

// The top-level box at byte `at` of `input` (of `length` bytes); false at the
// end or a broken box. The stream's position is left after the header.
bool ZMStreamBoxAt(IZMStream* input, uint64_t at, uint64_t length, ZMStreamBox* box);
