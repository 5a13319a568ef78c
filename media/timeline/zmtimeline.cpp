#include "zmtimeline.h"

#include "base/zmbase.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>

void CZMTimeLine::Reset(bool jumpsAllowed, int64_t offset, const std::vector<int64_t>& following)
{
    m_jumpsAllowed = jumpsAllowed;
    m_pieces.assign(1, jumpsAllowed ? offset : 0);
    if (jumpsAllowed)
        m_pieces.insert(m_pieces.end(), following.begin(), following.end());
    m_reached = 0;
    for (Stream& s : m_streams)
        s = Stream();
}

uint64_t CZMTimeLine::Carry(uint64_t time, uint64_t length, Kind kind)
{
    if (time == ZM_NOTIME || !m_jumpsAllowed || (kind != kVideo && kind != kAudio))
        return time;
    Stream& s = m_streams[kind];
    const Stream& other = m_streams[kind == kVideo ? kAudio : kVideo];
    const int64_t raw = static_cast<int64_t>(time);
    if (!s.seen) {
        // A stream that begins late begins in the piece the other one is in.
        s.piece = other.seen ? other.piece : 0;
        s.seen = true;
        s.last = std::max<int64_t>(raw + m_pieces[s.piece], 0);
        s.step = static_cast<int64_t>(length);
        return static_cast<uint64_t>(s.last);
    }
    int64_t t = raw + m_pieces[s.piece];
    const int64_t next = s.last + s.step;
    if (t + kBackTolerance < s.last || t > next + kLeapLimit) {
        // The other stream met this jump first: the same piece keeps both
        // where they were to each other in the source.
        const size_t following = s.piece + 1;
        const int64_t there = following < m_pieces.size() ? raw + m_pieces[following] : 0;
        if (following < m_pieces.size() && there > next - kLeapLimit && there < next + kLeapLimit) {
            s.piece = following;
            t = there;
        } else {
            // A piece nobody expected here: it goes before those still
            // expected.
            m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(following), next - raw);
            s.piece = following;
            t = next;
        }
        m_reached = std::max(m_reached, s.piece);
        t = std::max<int64_t>(t, 0);
        s.last = t;
    } else {
        // A step back within the tolerance is the source's own jitter.
        t = std::max<int64_t>(t, 0);
        if (length == 0 && t > s.last)
            s.step = t - s.last;
        s.last = std::max(s.last, t);
    }
    if (length > 0)
        s.step = static_cast<int64_t>(length);
    return static_cast<uint64_t>(t);
}

void CZMTimeLine::CarryFrame(void* frame, Kind kind)
{
    AVFrame* f = static_cast<AVFrame*>(frame);
    if (!f)
        return;
    uint64_t length = 0;
    if (kind == kAudio && f->nb_samples > 0 && f->sample_rate > 0)
        length = static_cast<uint64_t>(f->nb_samples) * 1000000u / static_cast<uint64_t>(f->sample_rate);
    const uint64_t time = CZMBase::GetFrameTime(f);
    const uint64_t carried = Carry(time, length, kind);
    if (carried != time)
        CZMBase::SetFrameTime(f, carried);
}

int64_t CZMTimeLine::Offset(Kind kind) const
{
    if (kind != kVideo && kind != kAudio)
        return 0;
    return m_pieces[m_streams[kind].piece];
}

uint64_t CZMTimeLine::OnLine(uint64_t time, Kind kind) const
{
    if (time == ZM_NOTIME || !m_jumpsAllowed)
        return time;
    return static_cast<uint64_t>(std::max<int64_t>(static_cast<int64_t>(time) + Offset(kind), 0));
}
