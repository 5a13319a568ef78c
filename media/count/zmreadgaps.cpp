#include "zmreadgaps.h"

#include <algorithm>
#include <cmath>

namespace {

// Bytes no packet covers beyond a container's own headers, at the least.
constexpr int64_t kGapBytes = 512;
// A leap is the bytes' where they stand for at least this share of it (a
// stretch's bytes may be fewer than the file's pace gives its time).
constexpr double kLeapShare = 0.25;
// The time the packets before a stretch must span for the file's pace.
constexpr int64_t kPaceKnownUs = 1000000;
// A leap of fewer steps is a picture a writer dropped, or the rounding of
// its times: no more than a decoder may rightly not give.
constexpr int64_t kLeastLeapSteps = 4;
// Timed packets of a stream after such bytes in which its leap is theirs.
constexpr int kLookAhead = 4;
// A unit's length is taken from the steps between times under this.
constexpr int64_t kLongestStepUs = 1000000;

} // namespace

void CZMReadGaps::See(int64_t pos, int64_t size, unsigned stream, AVMediaType kind, int64_t time, int64_t length)
{
    if (stream >= m_streams.size())
        m_streams.resize(stream + 1);
    Stream& s = m_streams[stream];
    if (pos < 0)
        m_unplaced += std::max<int64_t>(size, 0);
    if (pos >= 0) {
        const int64_t unplaced = m_unplaced;
        m_unplaced = 0;
        if (m_covered >= 0 && pos > m_covered + unplaced + kGapBytes) {
            Gap gap;
            gap.held.from = m_covered;
            gap.held.to = pos;
            gap.held.unreadable = true;
            // The file's pace is known once its packets span a while.
            if (m_firstTime != kNoTime && m_lastTime - m_firstTime >= kPaceKnownUs && m_covered > 0)
                gap.spans =
                    double(pos - m_covered - unplaced) * double(m_lastTime - m_firstTime) / double(m_covered);
            m_gaps.push_back(gap);
            for (Stream& other : m_streams) {
                if (other.latest == kNoTime)
                    continue;
                if (other.looking == 0) {
                    other.stretch = m_gaps.size() - 1;
                    other.spans = 0;
                }
                other.looking = kLookAhead;
                other.spans += gap.spans;
            }
        }
        m_covered = std::max(m_covered, pos + std::max<int64_t>(size, 0));
    }
    if (time == kNoTime)
        return;
    if (m_firstTime == kNoTime || time < m_firstTime)
        m_firstTime = time;
    if (m_lastTime == kNoTime || time > m_lastTime)
        m_lastTime = time;
    if (s.looking > 0) {
        --s.looking;
        const int64_t leap = s.latest != kNoTime ? time - s.latest : 0;
        Gap& gap = m_gaps[s.stretch];
        if (s.step > 0 && leap >= kLeastLeapSteps * s.step && s.spans >= kLeapShare * double(leap)) {
            s.looking = 0;
            const double units = std::round(double(leap) / double(s.step)) - 1;
            gap.lost = true;
            if (kind == AVMEDIA_TYPE_VIDEO)
                gap.held.pictures += uint64_t(units);
            else if (kind == AVMEDIA_TYPE_AUDIO)
                gap.soundUs += int64_t(units) * s.step;
        }
    }
    // A picture's step is the one between times (its packet's own length
    // can be a field's); a sound packet's is its own length (two may carry
    // times a few ticks apart), else the one between times.
    const bool timed = s.latest != kNoTime && time > s.latest && time - s.latest < kLongestStepUs;
    const bool lengthy = length > 0 && length < kLongestStepUs;
    if (kind == AVMEDIA_TYPE_VIDEO ? timed : timed && !lengthy)
        s.step = time - s.latest;
    else if (lengthy && (kind != AVMEDIA_TYPE_VIDEO || s.step == 0))
        s.step = length;
    if (s.latest == kNoTime || time > s.latest)
        s.latest = time;
}

void CZMReadGaps::AddTo(ZMInputHolding* holding) const
{
    for (const Gap& gap : m_gaps) {
        if (!gap.lost)
            continue;
        holding->unreadableBytes += uint64_t(gap.held.to - gap.held.from);
        holding->unreadablePictures += gap.held.pictures;
        holding->unreadableSoundUs += uint64_t(gap.soundUs);
        holding->stretches.push_back(gap.held);
    }
}
