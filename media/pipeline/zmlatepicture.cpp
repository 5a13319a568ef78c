/*
 * Holds back a picture stamped far ahead until the next picture's time settles whether the stamp
 * was wrong. Offer() makes that test and may leave two pictures ready; the caller then takes the
 * second through Pending() before offering again, and calls Finish() when the input ends. m_last
 * and m_step carry the measure from one picture to the next.
 */
#include "zmlatepicture.h"

#include "base/zmbase.h"
#include "timeline/zmtimeline.h"

#include <algorithm>

namespace {

// Times before the source's start (a piece of a joined file) compare as such.
int64_t Signed(uint64_t t)
{
    return static_cast<int64_t>(t);
}

} // namespace

void CZMLatePicture::Reset()
{
    m_waiting = nullptr;
    m_pending = nullptr;
    m_out = nullptr;
    m_last = ZM_NOTIME;
    m_step = 0;
}

void CZMLatePicture::Passed(uint64_t time)
{
    if (time == ZM_NOTIME)
        return;
    if (m_last != ZM_NOTIME && Signed(time) > Signed(m_last))
        m_step = Signed(time) - Signed(m_last);
    m_last = time;
}

void* CZMLatePicture::Offer(void* frame)
{
    m_out = nullptr;
    if (!frame)
        return nullptr;
    const uint64_t t = CZMBase::GetFrameTime(frame);
    // A picture waits only after one was handed out (m_last is known).
    if (void* waiting = m_waiting) {
        const uint64_t stamp = CZMBase::GetFrameTime(waiting);
        bool keep = true;
        if (t != ZM_NOTIME && Signed(t) + CZMTimeLine::kBackTolerance < Signed(stamp) && Signed(t) > Signed(m_last)) {
            // With m_last 40000 and t 80000 the waiting picture moves to 60000; with t 40001 the
            // half is 0, no time lies between, and it is let go.
            const int64_t between = Signed(m_last) + (Signed(t) - Signed(m_last)) / 2;
            if (between == Signed(m_last)) {
                keep = false;
                if (m_letGo)
                    m_letGo(stamp);
            } else {
                CZMBase::SetFrameTime(waiting, static_cast<uint64_t>(between));
            }
        }
        if (keep)
            m_out = std::move(m_waiting);
        m_waiting = nullptr;
        Passed(CZMBase::GetFrameTime(m_out));
    }
    // Until two rising times have been seen m_step is 0, so 1000 serves as the smallest step.
    const int64_t step = std::max<int64_t>(m_step, 1000);
    if (t != ZM_NOTIME && m_last != ZM_NOTIME && Signed(t) > Signed(m_last) + step + CZMTimeLine::kBackTolerance) {
        m_waiting = frame;
        if (static_cast<void*>(m_waiting))
            return m_out;
    }
    Passed(t);
    if (void* out = m_out) {
        m_pending = frame;
        return out;
    }
    return frame;
}

void* CZMLatePicture::Pending()
{
    m_out = std::move(m_pending);
    m_pending = nullptr;
    return m_out;
}

void* CZMLatePicture::Finish()
{
    m_out = std::move(m_waiting);
    m_waiting = nullptr;
    Passed(CZMBase::GetFrameTime(m_out));
    return m_out;
}
