#include "zmesheaders.h"

#include "base/zmbitreader.h"
#include "base/zmh264sps.h"
#include "base/zmhevcsps.h"
#include "demux/zmtspestime.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <vector>

namespace {

constexpr int kPacket = 188;

// The NAL unit from `at` (after its start code) to the next start code or
// the end, without its emulation prevention bytes.
std::vector<uint8_t> Unescaped(const uint8_t* p, int at, int size)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (int i = at; i < size; ++i) {
        if (zeros >= 2 && p[i] == 0x03) {
            zeros = 0;
            continue;
        }
        if (zeros >= 2 && p[i] <= 0x01)
            break; // the next start code
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

enum class Look { kOn, kFound, kPast };

// Calls look(at) with the position after each start code (00 00 01) in the
// bytes until it answers that it found what it looks for (true) or that it
// is past where that would be (false): a stream's headers come before its
// picture's data.
template <typename Looker>
bool EachStartCode(const uint8_t* p, int size, Looker look)
{
    for (int i = 0; i + 3 < size; ++i) {
        if (p[i + 2] > 1) {
            i += 2; // no start code ends at i + 1 or i + 2
            continue;
        }
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const Look answer = look(i + 3);
            if (answer != Look::kOn)
                return answer == Look::kFound;
        }
    }
    return false;
}

void Reduce(int* num, int* den)
{
    int a = *num, b = *den;
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    if (a > 1) {
        *num /= a;
        *den /= a;
    }
}

bool AdtsHeader(const uint8_t* p, int size, ZMEsParams* out)
{
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    if (size < 4 || p[0] != 0xff || (p[1] & 0xf6) != 0xf0)
        return false;
    const int rate = (p[2] >> 2) & 0x0f;
    if (rate >= 13)
        return false;
    const int config = ((p[2] & 1) << 2) | (p[3] >> 6);
    out->codec = AV_CODEC_ID_AAC;
    out->sampleRate = kRates[rate];
    out->channels = config == 7 ? 8 : config; // 0: a program config element tells
    return true;
}

bool MpegAudioHeader(const uint8_t* p, int size, ZMEsParams* out)
{
    if (size < 4 || p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return false;
    const int version = (p[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (p[1] >> 1) & 3;   // 3: I, 2: II, 1: III
    const int bitRate = p[2] >> 4;
    const int rate = (p[2] >> 2) & 3;
    // Reserved values: bytes that only look like a frame's start (a payload
    // that begins inside a frame).
    if (version == 1 || layer == 0 || bitRate == 15 || rate == 3 || (p[3] & 3) == 2)
        return false;
    static const int kRates[] = {44100, 48000, 32000};
    out->codec = layer == 3 ? AV_CODEC_ID_MP1 : layer == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3;
    out->sampleRate = kRates[rate] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    out->channels = (p[3] >> 6) == 3 ? 1 : 2;
    return true;
}

bool Ac3Header(const uint8_t* p, int size, ZMEsParams* out)
{
    if (size < 8 || p[0] != 0x0b || p[1] != 0x77)
        return false;
    const int rate = p[4] >> 6;
    const int bsid = p[5] >> 3;
    if (rate == 3 || bsid > 10)
        return false; // E-AC-3 frames are told apart by their bsid
    static const int kRates[] = {48000, 44100, 32000};
    static const int kChannels[] = {2, 1, 2, 3, 3, 4, 4, 5};
    const std::vector<uint8_t> bytes(p + 6, p + 8);
    CZMBitReader b(bytes);
    const int acmod = static_cast<int>(b.U(3));
    if ((acmod & 1) && acmod != 1)
        b.U(2); // centre mix level
    if (acmod & 4)
        b.U(2); // surround mix level
    if (acmod == 2)
        b.U(2); // Dolby surround mode
    const int lfe = static_cast<int>(b.U(1));
    out->codec = AV_CODEC_ID_AC3;
    out->sampleRate = kRates[rate];
    out->channels = kChannels[acmod] + lfe;
    return true;
}

bool Mpeg2SequenceHeader(const uint8_t* p, int size, ZMEsParams* out)
{
    return EachStartCode(p, size, [&](int at) {
        if (at + 4 > size || p[at] < 0xb3)
            return at < size && p[at] <= 0xaf ? Look::kPast : Look::kOn; // a picture or its slices
        if (p[at] != 0xb3)
            return Look::kOn;
        const uint8_t* h = p + at + 1;
        out->codec = AV_CODEC_ID_MPEG2VIDEO;
        out->width = (h[0] << 4) | (h[1] >> 4);
        out->height = ((h[1] & 0x0f) << 8) | h[2];
        // MPEG-2 gives the display aspect: the pixels' follows from the size.
        static const int kDisplay[][2] = {{0, 0}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
        const int code = h[3] >> 4;
        if (code == 1) {
            out->aspectNum = out->aspectDen = 1;
        } else if (code >= 2 && code <= 4 && out->width > 0 && out->height > 0) {
            out->aspectNum = kDisplay[code][0] * out->height;
            out->aspectDen = kDisplay[code][1] * out->width;
            Reduce(&out->aspectNum, &out->aspectDen);
        }
        return Look::kFound;
    });
}

bool H264Sps(const std::vector<uint8_t>& bytes, ZMEsParams* out)
{
    CZMBitReader b(bytes);
    const ZMH264Sps sps = ZMReadH264Sps(b);
    if (!sps.sizeKnown)
        return false;
    out->codec = AV_CODEC_ID_H264;
    out->width = sps.width;
    out->height = sps.height;
    out->aspectNum = sps.aspectNum;
    out->aspectDen = sps.aspectDen;
    return true;
}

bool HevcSps(const std::vector<uint8_t>& bytes, ZMEsParams* out)
{
    CZMBitReader b(bytes);
    const ZMHevcSps sps = ZMReadHevcSps(b);
    // As with H.264, a set cut before its aspect gives nothing: the next one tells.
    if (!sps.sizeKnown || !sps.aspectRead)
        return false;
    out->codec = AV_CODEC_ID_HEVC;
    out->width = sps.width;
    out->height = sps.height;
    out->aspectNum = sps.aspectNum;
    out->aspectDen = sps.aspectDen;
    return true;
}

bool ParameterSet(const uint8_t* p, int size, bool hevc, ZMEsParams* out)
{
    return EachStartCode(p, size, [&](int at) {
        if (at >= size)
            return Look::kPast;
        const int type = hevc ? (p[at] >> 1) & 0x3f : p[at] & 0x1f;
        if (!hevc && type == 7 && !(p[at] & 0x80))
            return H264Sps(Unescaped(p, at + 1, size), out) ? Look::kFound : Look::kPast;
        if (hevc && type == 33 && at + 1 < size)
            return HevcSps(Unescaped(p, at + 2, size), out) ? Look::kFound : Look::kPast;
        // A picture's slices come after its parameter sets.
        const bool slice = hevc ? type < 32 : type >= 1 && type <= 5;
        return slice ? Look::kPast : Look::kOn;
    });
}

} // namespace

bool ZMPesPayload(const uint8_t* p, const uint8_t** payload, int* size)
{
    // Streams without the optional header (padding, private 2, ...) carry no media.
    int at = ZMTsPesHeaderAt(p);
    if (at < 0)
        return false;
    const uint8_t* pes = p + at;
    at += 9 + pes[8];
    if (at >= kPacket)
        return false;
    *payload = p + at;
    *size = kPacket - at;
    return true;
}

bool ZMReadEsParams(int type, const uint8_t* payload, int size, ZMEsParams* out)
{
    ZMEsParams read;
    bool found = false;
    switch (type) {
    case 0x0f:
        found = AdtsHeader(payload, size, &read);
        break;
    case 0x03:
    case 0x04:
        found = MpegAudioHeader(payload, size, &read);
        break;
    case 0x81:
    case 0x06:
        found = Ac3Header(payload, size, &read);
        break;
    case 0x01:
    case 0x02:
        found = Mpeg2SequenceHeader(payload, size, &read);
        break;
    case 0x1b:
        found = ParameterSet(payload, size, false, &read);
        break;
    case 0x24:
        found = ParameterSet(payload, size, true, &read);
        break;
    default:
        break;
    }
    if (found)
        *out = read;
    return found;
}
