#include "zmtstimes.h"

#include "timeline/zmtimeline.h"

namespace {

constexpr int kPacket = 188;
constexpr uint8_t kSync = 0x47;
constexpr int64_t kTicksPerSecond = 90000;
constexpr int64_t kWrap = int64_t(1) << 33;
// Times are told apart modulo the field's wrap, as libavformat unwraps them.
constexpr int64_t kHalfWrap = kWrap / 2;
constexpr int64_t kBackTicks = CZMTimeLine::kBackTolerance * kTicksPerSecond / 1000000;
// The map measures a leap between presented times from the end of the
// picture or sound frame before; PES times step by whole PES and may be
// reordered by up to a few pictures: a second's margin keeps this side of
// every leap it takes for a jump.
constexpr int64_t kLeapTicks = (CZMTimeLine::kLeapLimit - 1000000) * kTicksPerSecond / 1000000;

// From a to b on the 33-bit clock: the nearer way round.
int64_t Between(int64_t a, int64_t b)
{
    int64_t d = (b - a) % kWrap;
    if (d >= kHalfWrap)
        d -= kWrap;
    else if (d < -kHalfWrap)
        d += kWrap;
    return d;
}

bool Jumps(int64_t from, int64_t to)
{
    const int64_t d = Between(from, to);
    return d < -kBackTicks || d > kLeapTicks;
}

} // namespace

int64_t ZMPesTimeField(const uint8_t* p)
{
    return (int64_t(p[0] >> 1 & 0x07) << 30) | (int64_t((p[1] << 8 | p[2]) >> 1) << 15) | ((p[3] << 8 | p[4]) >> 1);
}

bool ZMPesCarriesNoTimes(uint8_t streamId)
{
    switch (streamId) {
    case 0xbc: case 0xbe: case 0xbf: case 0xf0: case 0xf1: case 0xf2: case 0xf8: case 0xff:
        return true;
    default:
        return false;
    }
}

CZMTsTimes::CZMTsTimes(int first, int second)
{
    m_streams[0].pid = first;
    m_streams[1].pid = second;
}

bool CZMTsTimes::AnyTime() const
{
    return m_streams[0].first >= 0 || m_streams[1].first >= 0;
}

void CZMTsTimes::See(const uint8_t* p)
{
    // The start of a PES, readable: no transport error, not scrambled.
    if (p[0] != kSync || (p[1] & 0xc0) != 0x40 || (p[3] & 0xc0))
        return;
    const int pid = ((p[1] & 0x1f) << 8) | p[2];
    Stream* s = nullptr;
    for (Stream& candidate : m_streams) {
        if (candidate.pid >= 0 && candidate.pid == pid)
            s = &candidate;
    }
    if (!s)
        return;
    const int control = (p[3] >> 4) & 3;
    int at = 4;
    if (control & 2)
        at += 1 + p[4];
    if (!(control & 1) || at + 9 > kPacket)
        return;
    const uint8_t* q = p + at;
    if (q[0] != 0 || q[1] != 0 || q[2] != 1 || ZMPesCarriesNoTimes(q[3]))
        return;
    // The decoding time where there is one, else the presented time: the
    // order the map reads a run in.
    const int flags = q[7] & 0xc0;
    if (flags != 0x80 && flags != 0xc0)
        return;
    const int field = flags == 0xc0 ? 14 : 9;
    if (at + field + 5 > kPacket || q[8] + 9 < field + 5)
        return;
    Next(*s, ZMPesTimeField(q + field));
}

void CZMTsTimes::Next(Stream& s, int64_t t)
{
    if (s.first < 0) {
        s.first = s.last = t;
        return;
    }
    if (Jumps(s.last, t))
        m_jumped = true;
    // A step back within the tolerance is the source's own jitter.
    if (Between(s.last, t) > 0 || m_jumped)
        s.last = t;
}

void CZMTsTimes::Join(const CZMTsTimes& next)
{
    m_jumped = m_jumped || next.m_jumped;
    for (int k = 0; k < 2; ++k) {
        Stream& s = m_streams[k];
        const Stream& n = next.m_streams[k];
        if (n.first < 0)
            continue;
        if (s.first < 0) {
            s.first = n.first;
        } else if (Jumps(s.last, n.first)) {
            m_jumped = true;
        }
        s.last = n.last;
    }
}
