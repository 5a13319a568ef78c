#pragma once
// How far apart a source's pictures come, smoothed over the last few. It
// tells a source markedly faster than an output's fixed rate (29.97 a second
// into 15 or 23.976), whose surplus pictures are let go, from one that only
// wobbles about the rate (a phone's pictures, 12 ms either way), whose early
// pictures move on to the next free tick.

#include <algorithm>
#include <cstdint>

class ZMPicturePace {
public:
    void Reset()
    {
        m_last = kNone;
        m_step = 0;
    }

    // A picture at t (microseconds). A step longer than `cap` counts as
    // `cap`, so a pause or a still period does not hide the rate after it.
    void Note(int64_t t, int64_t cap)
    {
        if (m_last != kNone && t > m_last) {
            const int64_t step = std::min(t - m_last, cap);
            m_step = m_step == 0 ? step : (7 * m_step + step) / 8;
        }
        if (m_last == kNone || t > m_last)
            m_last = t;
    }

    // Whether the pictures come less than seven eighths of `tick` apart.
    bool FasterThan(int64_t tick) const { return m_step > 0 && 8 * m_step < 7 * tick; }

private:
    static constexpr int64_t kNone = INT64_MIN;
    int64_t m_last = kNone;
    int64_t m_step = 0;
};
