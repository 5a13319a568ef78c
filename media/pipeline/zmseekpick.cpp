#include "zmseekpick.h"

#include "base/zmbase.h"

void CZMSeekPick::Start(uint64_t target, uint64_t period, uint64_t end)
{
    Stop();
    m_active = true;
    m_target = target;
    m_period = period;
    m_end = end;
}

void CZMSeekPick::Stop()
{
    m_active = false;
    m_candidate = nullptr;
    m_pending = nullptr;
    m_out = nullptr;
}

void* CZMSeekPick::HandOut(ZMHeldFrame& frame)
{
    m_out = std::move(frame);
    void* f = m_out;
    const uint64_t t = CZMBase::GetFrameTime(f);
    if (f && t != ZM_NOTIME && t < m_target)
        CZMBase::SetFrameTime(f, m_target);
    return f;
}

void* CZMSeekPick::Offer(void* frame)
{
    m_out = nullptr;
    if (!m_active || !frame)
        return frame;
    const uint64_t t = CZMBase::GetFrameTime(frame);
    if (t == ZM_NOTIME || t < m_target) {
        m_candidate = frame;
        return nullptr;
    }
    m_active = false;
    if (!static_cast<void*>(m_candidate) || t <= m_target + m_period) {
        m_candidate = nullptr;
        return frame;
    }
    m_pending = frame;
    return HandOut(m_candidate);
}

void* CZMSeekPick::Pending()
{
    m_out = nullptr;
    if (!static_cast<void*>(m_pending))
        return nullptr;
    return HandOut(m_pending);
}

void* CZMSeekPick::Finish()
{
    m_out = nullptr;
    if (!m_active)
        return nullptr;
    m_active = false;
    // The last picture stays on screen as long as the line goes on (its
    // sound outlasts it): every target up to the line's end shows it. Where
    // that end is not known, it lasts its own period.
    void* last = m_candidate;
    const uint64_t t = last ? CZMBase::GetFrameTime(last) : ZM_NOTIME;
    const bool shown = m_end != 0 ? m_target <= m_end : (t == ZM_NOTIME || t + m_period >= m_target);
    if (!last || !shown) {
        m_candidate = nullptr;
        return nullptr;
    }
    return HandOut(m_candidate);
}
