/*
 * Finds where a PES header starts in a transport packet and reads its decoding time, refusing a
 * header or time that would run past the packet.
 */
#include "zmtspestime.h"

namespace {

constexpr int kPacket = 188;
constexpr uint8_t kSync = 0x47;

} // namespace

bool ZMPesCarriesNoTimes(uint8_t streamId)
{
    switch (streamId) {
    case 0xbc: case 0xbe: case 0xbf: case 0xf0: case 0xf1: case 0xf2: case 0xf8: case 0xff:
        return true;
    default:
        return false;
    }
}

int ZMTsPesHeaderAt(const uint8_t* p)
{
    if (p[0] != kSync || !(p[1] & 0x40))
        return -1;
    const int control = (p[3] >> 4) & 3;
    int at = 4;
    // The length byte p[4] does not count itself: a length of 7 puts the payload at 12.
    if (control & 2)
        at += 1 + p[4];
    if (!(control & 1) || at + 9 > kPacket)
        return -1;
    const uint8_t* q = p + at;
    if (q[0] != 0 || q[1] != 0 || q[2] != 1 || ZMPesCarriesNoTimes(q[3]))
        return -1;
    return at;
}

bool ZMTsPesDecodingTicks(const uint8_t* p, int64_t* ticks)
{
    const int at = ZMTsPesHeaderAt(p);
    if (at < 0)
        return false;
    const uint8_t* q = p + at;
    const int flags = q[7] & 0xc0;
    if (flags != 0x80 && flags != 0xc0)
        return false;
    // With both times the DTS sits at 14, after the PTS, so 19 bytes are needed and q[8] must be
    // at least 10.
    const int need = 9 + (flags == 0xc0 ? 10 : 5);
    if (at + need > kPacket || q[8] + 9 < need)
        return false;
    *ticks = ZMTsPesTicks(q + (flags == 0xc0 ? 14 : 9));
    return true;
}
