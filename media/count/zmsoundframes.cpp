/*
 * Adds up how long the audio frames in a payload last, in 90 kHz ticks, by going from header to
 * header. Where no usable header stands the scan moves on one byte, so the data may begin inside a
 * frame; where one does, it jumps by the length worked out from that header.
 */
#include "zmsoundframes.h"

namespace {

constexpr int64_t kClock = 90000;

// Rounds down for each frame: 1024 samples give 1920 ticks at 48000 Hz and 2089 at 44100 Hz.
int64_t Ticks(int64_t samples, int rate) { return rate > 0 ? samples * kClock / rate : 0; }

int64_t AdtsTicks(const uint8_t* d, size_t n)
{
    static const int kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                   16000, 12000, 11025, 8000,  7350,  0,     0,     0};
    int64_t ticks = 0;
    for (size_t i = 0; i + 7 <= n;) {
        if (d[i] != 0xff || (d[i + 1] & 0xf6) != 0xf0) {
            ++i;
            continue;
        }
        const int rate = kRates[(d[i + 2] >> 2) & 0x0f];
        const size_t length = (size_t(d[i + 3] & 0x03) << 11) | (size_t(d[i + 4]) << 3) | (d[i + 5] >> 5);
        // The length includes the header, so less than 7 is no frame, and a length of 0 would keep
        // the loop in place.
        if (rate == 0 || length < 7) {
            ++i;
            continue;
        }
        ticks += Ticks(1024 * ((d[i + 6] & 0x03) + 1), rate);
        i += length;
    }
    return ticks;
}

int64_t MpegAudioTicks(const uint8_t* d, size_t n)
{
    // kbit/s by [MPEG-1?][layer I, II, III][index].
    static const int kBitrates[2][3][16] = {
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}};
    static const int kRates[3] = {44100, 48000, 32000};
    int64_t ticks = 0;
    for (size_t i = 0; i + 4 <= n;) {
        const int version = (d[i + 1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int layerBits = (d[i + 1] >> 1) & 3;
        const int rateIndex = (d[i + 2] >> 2) & 3;
        const int bitrateIndex = d[i + 2] >> 4;
        if (d[i] != 0xff || (d[i + 1] & 0xe0) != 0xe0 || version == 1 || layerBits == 0 || rateIndex == 3 ||
            bitrateIndex == 0 || bitrateIndex == 15) {
            ++i;
            continue;
        }
        const bool mpeg1 = version == 3;
        const int layer = 4 - layerBits; // 1..3
        // MPEG-2 halves and MPEG-2.5 quarters the MPEG-1 rate: 44100 becomes 22050 or 11025.
        const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        const int bitrate = kBitrates[mpeg1 ? 1 : 0][layer - 1][bitrateIndex] * 1000;
        const int padding = (d[i + 2] >> 1) & 1;
        int samples = 0;
        size_t length = 0;
        if (layer == 1) {
            samples = 384;
            length = size_t((12 * bitrate / rate + padding) * 4);
        } else {
            samples = layer == 3 && !mpeg1 ? 576 : 1152;
            // MPEG-1 layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes,
            // 418 with padding.
            length = size_t(samples / 8 * bitrate / rate + padding);
        }
        if (length < 4) {
            ++i;
            continue;
        }
        ticks += Ticks(samples, rate);
        i += length;
    }
    return ticks;
}

} // namespace

int64_t ZMSoundFramesTicks(int type, const uint8_t* data, size_t size)
{
    switch (type) {
    case 0x0f:
        return AdtsTicks(data, size);
    case 0x03:
    case 0x04:
        return MpegAudioTicks(data, size);
    default:
        // Kept apart from 0, which means no frame was found: UntimedLength takes 0 as the length,
        // but on -1 estimates it from the PES timed before.
        return -1;
    }
}
