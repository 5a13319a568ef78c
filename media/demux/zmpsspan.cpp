#include "zmpsspan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int64_t kWrap = int64_t(1) << 33;

// `t` (33 bits) as the nearer way round from `near` (unwrapped; -1: none).
int64_t Unwrap(int64_t near, int64_t t)
{
    if (near < 0 || t < 0)
        return t;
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

void CZMPsSpan::Scan::Code(const uint8_t* code)
{
    if (code[0] == kPicture) {
        ++count;
    } else if (code[0] == kSequence) {
        // The rate's code, after 24 bits of size and 4 of aspect.
        static const int kRates[][2] = {{0, 0},  {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                        {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
        const int rate = code[4] & 0x0f;
        if (rate == 0 || rate > 8) {
            irregular = true;
            return;
        }
        const int64_t num = int64_t(90000) * kRates[rate][1];
        const int64_t den = kRates[rate][0];
        if (stepDen != 0 && (stepNum != num || stepDen != den))
            irregular = true;
        stepNum = num;
        stepDen = den;
    } else if (code[0] == kExtension) {
        const int kind = code[1] >> 4;
        // A sequence extension's rate extension, a picture coding
        // extension's fields and repeated fields: pictures not a frame's
        // step each.
        if (kind == 1 && (code[6] & 0x7f) != 0)
            irregular = true;
        if (kind == 8 && ((code[3] & 0x03) != 0x03 || (code[4] & 0x02) != 0))
            irregular = true;
    }
}

int64_t CZMPsSpan::Scan::Payload(const uint8_t* payload, size_t size)
{
    begunHere = false;
    bytes.assign(carry.begin(), carry.end());
    const size_t carried = bytes.size();
    bytes.insert(bytes.end(), payload, payload + size);
    int64_t firstHere = -1;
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
        const size_t held = bytes.size() - at - 3;
        const uint8_t code = held > 0 ? bytes[at + 3] : kPicture;
        const size_t wanted = code == kSequence || code == kExtension ? kCodeLooked : 1;
        if (held < wanted) {
            cut = at;
            break;
        }
        // A picture begins with the sequence or group header before it,
        // which may lie in the PES before.
        if ((code == kSequence || code == kGroup) && !begun) {
            begun = true;
            begunHere = at >= carried;
        }
        if (code == kPicture) {
            const bool here = begun ? begunHere : at >= carried;
            if (here && firstHere < 0)
                firstHere = count;
            begun = false;
        }
        Code(bytes.data() + at + 3);
        j = at + 3;
    }
    carry.assign(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end());
    return firstHere;
}

CZMPsSpan::CZMPsSpan(int pictures, int sound, int64_t soundFrame, int64_t soundBitRate) : m_pictures(pictures)
{
    m_sound.id = sound;
    if (sound >= 0 && soundFrame > 0 && soundBitRate > 0) {
        m_sound.frameBytes = double(soundBitRate) * double(soundFrame) / 8e6;
        m_sound.frame = soundFrame * 9 / 100;
    }
}

void CZMPsSpan::See(int id, int64_t pos, int64_t size, int64_t pts, int64_t dts, const Bytes& bytes)
{
    if (id < 0 || size < 0)
        return;
    if (id == m_pictures) {
        Pes p;
        p.pos = pos;
        p.size = size;
        p.pts = Unwrap(m_lastTicks, pts);
        p.dts = Unwrap(p.pts, dts);
        if (!m_headDone && !m_headUnread) {
            const uint8_t* payload = size > 0 ? bytes(pos, size_t(size)) : nullptr;
            if (size > 0 && !payload) {
                m_headUnread = true;
            } else {
                const int64_t here = m_head.Payload(payload, size_t(size));
                if (p.pts >= 0) {
                    m_headDone = true;
                    m_first = p;
                    m_firstIndex = here;
                }
            }
        }
        if (p.pts >= 0) {
            m_lastTicks = p.pts;
            // The PES before stays: the picture's headers may begin there.
            if (!m_tail.empty())
                m_tail.erase(m_tail.begin(), m_tail.end() - 1);
            m_tail.push_back(p);
            m_tailTimed = m_tail.size() - 1;
        } else if (m_headDone) {
            m_tail.push_back(p);
        } else {
            m_tail.assign(1, p);
        }
        return;
    }
    if (id != m_sound.id)
        return;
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
    s.bytes += size;
}

int64_t CZMPsSpan::PictureTicks(const Bytes& bytes, int64_t* from) const
{
    if (!m_headDone || m_firstIndex < 0 || m_tail.empty())
        return 0;
    Scan tail;
    int64_t tailIndex = -1;
    for (size_t k = 0; k < m_tail.size(); ++k) {
        const Pes& pes = m_tail[k];
        const uint8_t* p = pes.size > 0 ? bytes(pes.pos, size_t(pes.size)) : nullptr;
        if (pes.size > 0 && !p)
            return 0;
        const int64_t here = tail.Payload(p, size_t(pes.size));
        if (k == m_tailTimed)
            tailIndex = here;
    }
    const Scan& head = m_head;
    if (tailIndex < 0 || head.irregular || tail.irregular || head.stepDen == 0 ||
        (tail.stepDen != 0 && (tail.stepNum != head.stepNum || tail.stepDen != head.stepDen)))
        return 0;
    const Pes& first = m_first;
    const Pes& last = m_tail[m_tailTimed];
    const int64_t firstDts = first.dts >= 0 ? first.dts : first.pts;
    const int64_t lastDts = last.dts >= 0 ? last.dts : last.pts;
    const auto steps = [&](int64_t n) { return n * head.stepNum / head.stepDen; };
    // Shown in the order decoded, as late as the first one is shown after
    // it is decoded (the reordering delay); the last lasts a step.
    const int64_t after = tail.count - tailIndex; // the last timed one's on
    *from = first.pts - steps(m_firstIndex);
    return lastDts - firstDts + steps(after + m_firstIndex);
}

void CZMPsSpan::Finish(const Bytes& bytes)
{
    m_span = 0;
    bool any = false;
    int64_t start = 0, end = 0;
    const auto take = [&](int64_t from, int64_t to) {
        start = any ? std::min(start, from) : from;
        end = any ? std::max(end, to) : to;
        any = true;
    };
    if (m_pictures >= 0) {
        int64_t from = 0;
        const int64_t ticks = PictureTicks(bytes, &from);
        if (ticks <= 0)
            return;
        take(from, from + ticks);
    }
    const Sound& s = m_sound;
    if (s.id >= 0) {
        if (!s.any || s.frameBytes <= 0)
            return;
        const int64_t frames = int64_t(std::floor(double(s.bytes) / s.frameBytes + 0.5));
        take(s.first.pts - s.first.index * s.frame, s.last.pts + (frames - s.last.index) * s.frame);
    }
    if (any && end > start)
        m_span = (end - start) * 100 / 9;
}
