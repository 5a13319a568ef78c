#include "zmpsspan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int64_t kWrap = int64_t(1) << 33;

// `t` (33 bits) as the nearer way round from `near` (unwrapped).
int64_t Unwrap(int64_t near, int64_t t)
{
    int64_t d = (t - near % kWrap) % kWrap;
    if (d >= kWrap / 2)
        d -= kWrap;
    else if (d < -kWrap / 2)
        d += kWrap;
    return near + d;
}

constexpr uint8_t kPicture = 0x00;
constexpr uint8_t kSequence = 0xb3;
constexpr uint8_t kGroup = 0xb8;
constexpr uint8_t kExtension = 0xb5;
// The bytes looked at from a start code's own on: a sequence extension's
// rate extension lies in its seventh.
constexpr size_t kCodeLooked = 7;

} // namespace

CZMPsSpan::CZMPsSpan(int pictures, int sound, int64_t soundFrame, int64_t soundBitRate)
{
    m_pictures.id = pictures;
    m_sound.id = sound;
    if (sound >= 0 && soundFrame > 0 && soundBitRate > 0) {
        m_sound.frameBytes = double(soundBitRate) * double(soundFrame) / 8e6;
        m_sound.frame = soundFrame * 9 / 100;
    }
}

void CZMPsSpan::See(int id, const uint8_t* payload, size_t size, int64_t pts, int64_t dts)
{
    if (id < 0)
        return;
    if (id == m_pictures.id)
        SeePictures(payload, size, pts, dts);
    else if (id == m_sound.id)
        SeeSound(size, pts);
}

void CZMPsSpan::SeeCode(const uint8_t* code)
{
    Pictures& p = m_pictures;
    if (code[0] == kPicture) {
        ++p.count;
    } else if (code[0] == kSequence) {
        // The rate's code, after 24 bits of size and 4 of aspect.
        static const int kRates[][2] = {{0, 0},  {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                        {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
        const int rate = code[4] & 0x0f;
        if (rate == 0 || rate > 8) {
            p.irregular = true;
            return;
        }
        const int64_t num = int64_t(90000) * kRates[rate][1];
        const int64_t den = kRates[rate][0];
        if (p.stepDen != 0 && (p.stepNum != num || p.stepDen != den))
            p.irregular = true;
        p.stepNum = num;
        p.stepDen = den;
    } else if (code[0] == kExtension) {
        const int kind = code[1] >> 4;
        // A sequence extension's rate extension, a picture coding
        // extension's fields and repeated fields: pictures not a frame's
        // step each.
        if (kind == 1 && (code[6] & 0x7f) != 0)
            p.irregular = true;
        if (kind == 8 && ((code[3] & 0x03) != 0x03 || (code[4] & 0x02) != 0))
            p.irregular = true;
    }
}

void CZMPsSpan::SeePictures(const uint8_t* payload, size_t size, int64_t pts, int64_t dts)
{
    Pictures& p = m_pictures;
    p.begunHere = false;
    // The start code cut at the PES before's end, then this payload.
    std::vector<uint8_t> bytes(p.carry);
    const size_t carried = bytes.size();
    bytes.insert(bytes.end(), payload, payload + size);
    int64_t firstHere = -1; // pictures before the first that begins here
    size_t j = 0;
    // Where what is not looked at yet begins: a start code cut short, else
    // the last two bytes (a start code's first).
    size_t cut = bytes.size() - std::min<size_t>(bytes.size(), 2);
    while (j + 3 <= bytes.size()) {
        const void* one = std::memchr(bytes.data() + j + 2, 1, bytes.size() - j - 2);
        if (!one)
            break;
        const size_t at = size_t(static_cast<const uint8_t*>(one) - bytes.data()) - 2;
        if (bytes[at] != 0 || bytes[at + 1] != 0) {
            j = at + 1;
            continue;
        }
        // The code's bytes it needs: a sequence header's rate, an
        // extension's flags.
        const size_t held = bytes.size() - at - 3;
        const uint8_t code = held > 0 ? bytes[at + 3] : kPicture;
        const size_t wanted = code == kSequence || code == kExtension ? kCodeLooked : 1;
        if (held < wanted) {
            cut = at;
            break;
        }
        // A picture begins with the sequence or group header before it,
        // which may lie in the PES before.
        if ((code == kSequence || code == kGroup) && !p.begun) {
            p.begun = true;
            p.begunHere = at >= carried;
        }
        if (code == kPicture) {
            const bool here = p.begun ? p.begunHere : at >= carried;
            if (here && firstHere < 0)
                firstHere = p.count;
            p.begun = false;
        }
        SeeCode(bytes.data() + at + 3);
        j = at + 3;
    }
    p.carry.assign(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end());
    // A time is that of the first picture that begins in the payload (its
    // headers' first byte).
    if (pts < 0 || firstHere < 0)
        return;
    Timed t;
    t.pts = p.any ? Unwrap(p.last.pts, pts) : pts;
    t.dts = dts >= 0 ? Unwrap(t.pts, dts) : t.pts;
    t.index = firstHere;
    if (!p.any)
        p.first = t;
    p.last = t;
    p.any = true;
}

void CZMPsSpan::SeeSound(size_t size, int64_t pts)
{
    Sound& s = m_sound;
    if (pts >= 0 && s.frameBytes > 0) {
        Timed t;
        t.pts = s.any ? Unwrap(s.last.pts, pts) : pts;
        // The first frame that begins at or after the payload's start.
        t.index = int64_t(std::ceil(double(s.bytes) / s.frameBytes - 1e-6));
        if (!s.any)
            s.first = t;
        s.last = t;
        s.any = true;
    }
    s.bytes += int64_t(size);
}

int64_t CZMPsSpan::Span() const
{
    bool any = false;
    int64_t start = 0, end = 0;
    const auto take = [&](int64_t from, int64_t to) {
        start = any ? std::min(start, from) : from;
        end = any ? std::max(end, to) : to;
        any = true;
    };
    const Pictures& p = m_pictures;
    if (p.id >= 0) {
        if (!p.any || p.irregular || p.stepDen == 0 || p.count < 1)
            return 0;
        const auto steps = [&](int64_t n) { return n * p.stepNum / p.stepDen; };
        // Shown in the order decoded, as late as the first one is shown
        // after it is decoded (the reordering delay).
        const int64_t from = p.first.pts - steps(p.first.index);
        const int64_t lastDecoded = p.last.dts + steps(p.count - 1 - p.last.index);
        take(from, lastDecoded + (p.first.pts - p.first.dts) + steps(1));
    }
    const Sound& s = m_sound;
    if (s.id >= 0) {
        if (!s.any || s.frameBytes <= 0)
            return 0;
        const int64_t frames = int64_t(std::floor(double(s.bytes) / s.frameBytes + 0.5));
        take(s.first.pts - s.first.index * s.frame, s.last.pts + (frames - s.last.index) * s.frame);
    }
    if (!any || end <= start)
        return 0;
    return (end - start) * 100 / 9;
}
