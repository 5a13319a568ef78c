#include "zmoutputclock.h"

#include "encode/izmencoder.h"
#include "mux/izmmuxer.h"
#include "timeline/zmtimeline.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>

namespace {
constexpr AVRational kMicro{1, 1000000};
} // namespace

AVRational CZMOutputClock::ClockOf(IZMVideoEncoder* encoder, IZMMuxer* muxer)
{
    AVRational clock{0, 1};
    if (encoder)
        encoder->GetClock(&clock.num, &clock.den);
    AVRational stream{0, 1};
    if (muxer)
        muxer->GetVideoClock(&stream.num, &stream.den);
    if (stream.num > 0 && stream.den > 0 && (clock.num <= 0 || av_cmp_q(stream, clock) > 0))
        clock = stream;
    return clock;
}

void CZMOutputClock::Reset()
{
    m_clock = AVRational{0, 1};
    m_nextSlot = m_gapFrom = kNoSlot;
    m_lastPictureTime = m_firstEarlyBy = ZM_NOTIME;
    m_sourcePace.Reset();
    m_picturesLetGo = m_picturesLost = 0;
    m_heldPicture = nullptr;
    m_surplusPicture = nullptr;
    m_surplusEnd = 0;
    m_lastSourceOut = ZM_NOTIME;
    m_lostTimes.clear();
    ForgetEnd();
}

bool CZMOutputClock::CountsPictures() const
{
    return m_clock.num > 0 && m_clock.den > 0 && av_cmp_q(m_clock, AVRational{1, 1000}) > 0;
}

bool CZMOutputClock::Place(void* frame, uint64_t inputTime, uint64_t* out)
{
    const uint64_t lost = m_picturesLost;
    m_gapFrom = m_nextSlot;
    const uint64_t sourceOut = *out;
    const uint64_t sourceStep = sourceOut != ZM_NOTIME && m_lastSourceOut != ZM_NOTIME && sourceOut > m_lastSourceOut
                                    ? sourceOut - m_lastSourceOut
                                    : 0;
    if (sourceOut != ZM_NOTIME)
        m_lastSourceOut = sourceOut;
    if (!PlaceOnClock(out)) {
        if (m_picturesLost != lost) {
            if (m_lostTimes.size() < kLostTimesKept)
                m_lostTimes.push_back(inputTime);
        } else if (sourceOut != ZM_NOTIME && sourceStep > 0) {
            // On screen after the last picture placed, until the next one.
            m_surplusPicture = frame;
            m_surplusEnd = sourceOut + sourceStep;
        }
        return false;
    }
    m_surplusPicture = nullptr;
    return true;
}

// A picture's place on the output's clock (times in microseconds). On a
// fine clock (milliseconds or finer: the codec and container take any time)
// the tick nearest its time, or none when that is taken. On a clock that
// counts pictures (a fixed rate) the last tick not after its time, so that a
// source a little faster than the rate, or late by a random delay, still
// finds a free tick for each picture; when that tick is taken, the next free
// one, as long as the picture is not earlier than the last tick taken and
// the source's pictures do not come markedly faster than the ticks.
// A picture without a place is let go:
// the source holds more pictures there than the output's rate has ticks
// for, or the picture goes back before the one before it; by more than a
// tenth of a second, the output could have held it had its time been right.
bool CZMOutputClock::PlaceOnClock(uint64_t* outTime)
{
    if (m_clock.num <= 0 && m_source)
        m_clock = m_source();
    const AVRational clock = m_clock;
    const int64_t t = static_cast<int64_t>(*outTime);
    if (clock.num <= 0 || clock.den <= 0 || *outTime == ZM_NOTIME)
        return true;
    const bool countsPictures = CountsPictures();
    const int64_t own = av_rescale_q_rnd(t, kMicro, clock, countsPictures ? AV_ROUND_DOWN : AV_ROUND_NEAR_INF);
    const int64_t tick = av_rescale_q(1, clock, kMicro);
    m_sourcePace.Note(t, 2 * tick);
    int64_t slot = own;
    if (m_nextSlot != kNoSlot && own < m_nextSlot) {
        // On a fine clock each picture keeps its own time: a second one on
        // a tick (stamped alike) is not moved next to it. Nor is one of a
        // source markedly faster than the clock: the ticks it leaves free
        // are the next pictures' own, and a picture moved onto one would
        // put every later picture a tick behind its time.
        if (!countsPictures || m_sourcePace.FasterThan(tick) || t < av_rescale_q(m_nextSlot - 1, clock, kMicro)) {
            // A picture a little before the one before it (by no more than
            // the time line takes for the source's own jitter: a decoder's
            // guess at a time, rounding) is a glitch of the source's; one
            // further back is lost.
            ++m_picturesLetGo;
            if (m_lastPictureTime != ZM_NOTIME && *outTime + CZMTimeLine::kBackTolerance < m_lastPictureTime)
                ++m_picturesLost;
            return false;
        }
        slot = m_nextSlot;
    }
    m_nextSlot = slot + 1;
    m_lastPictureTime = *outTime;
    // A picture on a clock that counts pictures is shown at its tick's time,
    // as a constant-rate output shows it; on a finer clock it keeps its own
    // time unless it was moved.
    if (slot != own || countsPictures)
        *outTime = static_cast<uint64_t>(av_rescale_q(slot, clock, kMicro));
    if (m_firstEarlyBy == ZM_NOTIME)
        m_firstEarlyBy = *outTime < static_cast<uint64_t>(t) ? static_cast<uint64_t>(t) - *outTime : 0;
    return true;
}

uint64_t CZMOutputClock::FirstShownEarlyBy(uint64_t first)
{
    if (m_firstEarlyBy != ZM_NOTIME)
        return m_firstEarlyBy;
    if (m_clock.num <= 0 && m_source)
        m_clock = m_source();
    if (first == ZM_NOTIME || !CountsPictures())
        return 0;
    const int64_t tick = av_rescale_q_rnd(static_cast<int64_t>(first), kMicro, m_clock, AV_ROUND_DOWN);
    return first - static_cast<uint64_t>(av_rescale_q(tick, m_clock, kMicro));
}

// An output of one picture rate shows every tick: the ticks between the last
// picture and the next one, a still period of the source, repeat the last.
bool CZMOutputClock::HoldOverGap(const Submit& submit)
{
    void* held = m_heldPicture;
    bool ok = true;
    if (held && m_gapFrom != kNoSlot && CountsPictures()) {
        for (int64_t slot = m_gapFrom; slot < m_nextSlot - 1; ++slot) {
            CZMBase::SetFrameTime(held, static_cast<uint64_t>(av_rescale_q(slot, m_clock, kMicro)));
            if (!submit(held)) {
                ok = false;
                break;
            }
        }
    }
    m_heldPicture = nullptr;
    return ok;
}

// The last pictures of a source faster than the output's rate may all have
// been let go, their ticks taken, while the line still covers a tick after
// the last picture placed: that tick shows the picture on screen there.
bool CZMOutputClock::ShowLastTicks(uint64_t limit, const Submit& submit)
{
    void* surplus = m_surplusPicture;
    bool ok = true;
    if (surplus && m_nextSlot != kNoSlot && CountsPictures()) {
        uint64_t end = m_surplusEnd;
        if (limit != ZM_NOTIME)
            end = std::min(end, limit);
        // A millisecond for the rounding of the source's times.
        while (static_cast<uint64_t>(av_rescale_q(m_nextSlot, m_clock, kMicro)) + 1000 < end) {
            CZMBase::SetFrameTime(surplus, static_cast<uint64_t>(av_rescale_q(m_nextSlot, m_clock, kMicro)));
            ++m_nextSlot;
            if (!submit(surplus)) {
                ok = false;
                break;
            }
        }
    }
    m_surplusPicture = nullptr;
    return ok;
}

void CZMOutputClock::NotePictureEnd(uint64_t rel)
{
    if (m_lastPictureRel != ZM_NOTIME && rel > m_lastPictureRel)
        m_pictureStep = rel - m_lastPictureRel;
    m_lastPictureRel = rel;
}

uint64_t CZMOutputClock::PicturesEnd() const
{
    return m_lastPictureRel == ZM_NOTIME ? ZM_NOTIME : m_lastPictureRel + m_pictureStep;
}

void CZMOutputClock::ForgetEnd()
{
    m_lastPictureRel = ZM_NOTIME;
    m_pictureStep = 0;
}

// A picture let go because the source put it out of time order: the output
// could have held it had its stamp been right.
void CZMOutputClock::NoteMisstamped(uint64_t inputTime)
{
    ++m_picturesLetGo;
    NoteLost(inputTime);
}

void CZMOutputClock::NoteLost(uint64_t inputTime)
{
    ++m_picturesLost;
    if (m_lostTimes.size() < kLostTimesKept)
        m_lostTimes.push_back(inputTime);
}
