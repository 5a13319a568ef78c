#include "zmogggranules.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

namespace {

uint32_t Rb16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

uint32_t Rb32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t Rl16(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8);
}

uint32_t Rl32(const uint8_t* p)
{
    return Rl16(p) | (Rl16(p + 2) << 16);
}

uint64_t Rl64(const uint8_t* p)
{
    return Rl32(p) | (uint64_t(Rl32(p + 4)) << 32);
}

bool Begins(const uint8_t* p, size_t n, const char* magic, size_t length)
{
    return n >= length && std::memcmp(p, magic, length) == 0;
}

} // namespace

ZMOggGranules ZMOggGranules::Identified(const uint8_t* p, size_t n)
{
    ZMOggGranules s;
    if (n >= 42 && p[0] == 0x80 && std::memcmp(p + 1, "theora", 6) == 0) {
        const uint32_t version = (uint32_t(p[7]) << 16) | (uint32_t(p[8]) << 8) | p[9];
        s.m_perTick = Rb32(p + 22);
        s.m_tickSpan = Rb32(p + 26);
        s.m_shift = ((p[40] & 3) << 3) | (p[41] >> 5);
        s.m_offset = version < 0x030201 ? -1 : 0;
        s.headers = 3;
        s.codec = Codec::kTheora;
    } else if (n >= 16 && p[0] == 0x01 && std::memcmp(p + 1, "vorbis", 6) == 0) {
        s.m_perTick = Rl32(p + 12);
        s.headers = 3;
        s.codec = Codec::kVorbis;
    } else if (n >= 12 && std::memcmp(p, "OpusHead", 8) == 0) {
        s.m_perTick = 48000;
        s.m_offset = Rl16(p + 10);
        s.headers = 2;
        s.codec = Codec::kOpus;
    } else if (n >= 30 && p[0] == 0x7f && std::memcmp(p + 1, "FLAC", 4) == 0 && std::memcmp(p + 9, "fLaC", 4) == 0) {
        // The STREAMINFO block follows its 4-byte block header; its sample
        // rate is 20 bits 10 bytes in. 0 header packets after: not told.
        s.m_perTick = (uint32_t(p[27]) << 12) | (uint32_t(p[28]) << 4) | (p[29] >> 4);
        s.headers = 1 + int(Rb16(p + 7));
        if (Rb16(p + 7) > 0)
            s.codec = Codec::kFlac;
    } else if (n >= 26 && Begins(p, n, "OVP80", 5) && p[5] == 0x01 && p[6] == 1) {
        // The frame rate is the time base turned over, as libavformat
        // reduces it; an identification and a comment header.
        int num = 0, den = 0;
        if (Rb32(p + 18) != 0 && Rb32(p + 22) != 0) {
            av_reduce(&num, &den, Rb32(p + 22), Rb32(p + 18), INT_MAX);
            s.m_tickSpan = num;
            s.m_perTick = den;
            s.codec = Codec::kVp8;
        }
        s.headers = 2;
    } else if (n >= 68 && Begins(p, n, "Speex   ", 8)) {
        const int32_t rate = int32_t(Rl32(p + 36));
        const int32_t channels = int32_t(Rl32(p + 48));
        const int32_t packet = int32_t(Rl32(p + 56));
        const int32_t frames = int32_t(Rl32(p + 64));
        s.m_perTick = rate;
        s.headers = 2;
        if (rate > 0 && channels >= 1 && channels <= 2 && packet >= 0 && frames >= 0 &&
            int64_t(packet) * frames <= INT32_MAX / 256)
            s.codec = Codec::kSpeex;
    } else if (n >= 33 && (Begins(p, n, "\001video", 6) || Begins(p, n, "\001audio", 6) || Begins(p, n, "\001text", 5))) {
        // Time unit (100 ns ticks) and samples per unit, as libavformat
        // takes them: pictures on a time base of unit / (samples * 10^7),
        // both cut to 32 bits; sound and text on a whole sample rate.
        const uint64_t unit = Rl64(p + 17);
        const uint64_t samples = Rl64(p + 25);
        s.headers = 2;
        if (unit != 0 && samples != 0) {
            if (p[1] == 'v') {
                int num = 0, den = 0;
                const uint32_t tbNum = uint32_t(unit);
                const uint32_t tbDen = uint32_t(samples * 10000000);
                if (tbNum != 0 && tbDen != 0) {
                    av_reduce(&num, &den, tbNum, tbDen, INT_MAX);
                    s.m_tickSpan = num;
                    s.m_perTick = den;
                    s.codec = Codec::kOgm;
                }
            } else {
                const int rate = int(samples * 10000000 / unit);
                s.m_perTick = rate;
                if (rate > 0)
                    s.codec = Codec::kOgm;
            }
        }
    }
    if (s.m_perTick <= 0 || s.m_tickSpan <= 0)
        s.codec = Codec::kUnknown;
    return s;
}

int64_t ZMOggGranules::Ticks(int64_t granule, int64_t ticksPerSecond) const
{
    int64_t units = granule;
    if (codec == Codec::kTheora) {
        const int64_t key = int64_t(uint64_t(granule) >> m_shift);
        units = key + (granule & ((int64_t(1) << m_shift) - 1));
    } else if (codec == Codec::kVp8) {
        // A page that ends on a picture not shown carries the time of the
        // next one shown.
        const int invisible = ((uint64_t(granule) >> 30) & 3) == 0 ? 1 : 0;
        units = int64_t(uint64_t(granule) >> 32) - invisible;
    }
    // A frame more (early Theora) stays on the clock at the highest granule.
    units = m_offset < 0 ? units + std::min(-m_offset, std::numeric_limits<int64_t>::max() - units) : units - m_offset;
    return av_rescale(units, m_tickSpan * ticksPerSecond, m_perTick);
}
