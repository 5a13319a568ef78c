/*
 * Holds pictures sorted by time and releases them from the front. m_lastTaken is the time of the
 * latest picture let go; Add lifts earlier times up to it, so until Clear the released times never
 * run backwards.
 */
#include "closedcaption/zmcaptionorder.h"

#include <algorithm>
#include <utility>

void CZMCaptionOrder::Add(int64_t time, std::vector<ZMCaptionPair> pairs)
{
    // After a picture of time 5000 has left, one arriving with 3000 is filed under 5000.
    time = std::max(time, m_lastTaken);
    // After every picture of the same or an earlier time.
    auto at = std::upper_bound(m_held.begin(), m_held.end(), time,
                               [](int64_t t, const Picture& p) { return t < p.time; });
    m_held.insert(at, Picture{time, std::move(pairs)});
    // The 33rd picture pushes out the earliest, which may be the one just added.
    if (m_held.size() > kMaxHeld) {
        m_lastTaken = m_held.front().time;
        m_overflow.push_back(std::move(m_held.front()));
        m_held.erase(m_held.begin());
    }
}

void CZMCaptionOrder::AddUntimed(std::vector<ZMCaptionPair> pairs)
{
    if (m_hasUntimed)
        Place(m_held.empty() ? m_lastTaken : m_held.back().time);
    m_untimed = std::move(pairs);
    m_hasUntimed = true;
}

void CZMCaptionOrder::Place(int64_t time)
{
    if (!m_hasUntimed)
        return;
    m_hasUntimed = false;
    Add(time, std::move(m_untimed));
    m_untimed.clear();
}

std::vector<CZMCaptionOrder::Picture> CZMCaptionOrder::TakeUntil(int64_t time, bool inclusive)
{
    // Overflowed pictures go first: nothing still held is earlier than they are.
    std::vector<Picture> out = std::move(m_overflow);
    m_overflow.clear();
    size_t n = 0;
    while (n < m_held.size() && (m_held[n].time < time || (inclusive && m_held[n].time == time)))
        ++n;
    for (size_t i = 0; i < n; ++i)
        out.push_back(std::move(m_held[i]));
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(n));
    if (!out.empty())
        m_lastTaken = std::max(m_lastTaken, out.back().time);
    return out;
}

std::vector<CZMCaptionOrder::Picture> CZMCaptionOrder::TakeAll()
{
    // Using the latest held time puts the untimed picture last, because Add inserts behind equal
    // times.
    Place(m_held.empty() ? m_lastTaken : m_held.back().time);
    return TakeUntil(INT64_MAX);
}

void CZMCaptionOrder::Clear()
{
    m_held.clear();
    m_overflow.clear();
    m_untimed.clear();
    m_hasUntimed = false;
    m_lastTaken = INT64_MIN;
}
