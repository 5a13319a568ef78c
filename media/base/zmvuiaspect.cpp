/*
 * Turns the aspect fields of an H.264 or HEVC bitstream into a ratio, moving the reader past just
 * the bits it uses.
 */
#include "zmvuiaspect.h"

void ZMReadVuiAspect(CZMBitReader& b, int* num, int* den)
{
    *num = *den = 0;
    if (!b.U(1))
        return;
    static const int kAspects[][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33},
                                      {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11},  {15, 11},
                                      {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
    // Codes 17 to 254 leave 0/0; code 14 gives 4/3.
    const uint32_t idc = b.U(8);
    if (idc == 255) {
        *num = static_cast<int>(b.U(16));
        *den = static_cast<int>(b.U(16));
    } else if (idc < 17) {
        *num = kAspects[idc][0];
        *den = kAspects[idc][1];
    }
}
