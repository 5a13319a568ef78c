#pragma once
// An EBML number (Matroska's element ids and sizes) of 1 to `maxBytes`
// bytes: its length comes from the leading zeros of the first byte. Element
// ids keep their marker bit, sizes drop it; a size of all ones is unknown
// (`allOnes`). False when it does not fit in the `left` bytes at `p`.

#include <cstddef>
#include <cstdint>

inline bool ZMReadEbmlVint(const uint8_t* p, size_t left, size_t maxBytes, bool keepMarker, uint64_t* value,
                           size_t* length, bool* allOnes)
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
