#include "zmtstimes.h"

#include "demux/zmtspestime.h"

#include "timeline/zmtimeline.h"

namespace {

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

} // namespace

CZMTsTimes::CZMTsTimes(int first, int second, bool firstIsPictures) : m_firstIsPictures(firstIsPictures)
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
    // Readable packets only: no transport error, not scrambled.
    if ((p[1] & 0x80) || (p[3] & 0xc0))
        return;
    const int pid = ((p[1] & 0x1f) << 8) | p[2];
    Stream* s = nullptr;
    for (Stream& candidate : m_streams) {
        if (candidate.pid >= 0 && candidate.pid == pid)
            s = &candidate;
    }
    // The decoding time where there is one, else the presented time: the
    // order the map reads a run in.
    int64_t ticks = 0;
    if (s && ZMTsPesDecodingTicks(p, &ticks))
        Next(*s, ticks);
}

bool CZMTsTimes::Jumps(const Stream& s, int64_t from, int64_t to) const
{
    const int64_t d = Between(from, to);
    if (m_firstIsPictures && &s == &m_streams[0] && d <= 0)
        return true;
    return d < -kBackTicks || d > kLeapTicks;
}

void CZMTsTimes::Next(Stream& s, int64_t t)
{
    if (s.first < 0) {
        s.first = s.last = t;
        return;
    }
    if (Jumps(s, s.last, t))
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
        } else if (Jumps(s, s.last, n.first)) {
            m_jumped = true;
        }
        s.last = n.last;
    }
}
