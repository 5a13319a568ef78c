#include "zmpestimes.h"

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

CZMPesTimes::CZMPesTimes(int first, int second, bool firstIsPictures) : m_firstIsPictures(firstIsPictures)
{
    m_streams[0].id = first;
    m_streams[1].id = second;
}

bool CZMPesTimes::AnyTime() const
{
    return m_streams[0].first >= 0 || m_streams[1].first >= 0;
}

void CZMPesTimes::See(int id, int64_t ticks)
{
    for (Stream& s : m_streams) {
        if (s.id >= 0 && s.id == id) {
            Next(s, ticks);
            return;
        }
    }
}

bool CZMPesTimes::Jumps(const Stream& s, int64_t from, int64_t to) const
{
    const int64_t d = Between(from, to);
    if (m_firstIsPictures && &s == &m_streams[0] && d <= 0)
        return true;
    return d < -kBackTicks || d > kLeapTicks;
}

void CZMPesTimes::Next(Stream& s, int64_t t)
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

void CZMPesTimes::Join(const CZMPesTimes& next)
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
