#pragma once
// How far a reading has gone with the times of both mapped streams running
// on: each stream's latest decoding time, the line known up to the earlier
// of the two less the interleaving a muxer leaves between them. Stricter
// than the line laying's own rule for a jump (any step back, a leap over a
// second), so where it says steady the map finds no piece either.

#include "timeline/zmlinelaying.h"

#include <algorithm>
#include <cstdint>

class CZMSteadyReading {
public:
    // exactTimes: the times read are the container's own decoding times,
    // one for each picture (a TS PES header's), never guessed: a picture's
    // that does not pass the one before is a join whose pieces overlap (by
    // a picture, say), which the line lays apart, so it ends the stretch too.
    explicit CZMSteadyReading(bool exactTimes = false) : m_exactTimes(exactTimes) {}

    // A packet of stream `s` (0 pictures, 1 sound) at its decoding time
    // `time` (µs, kUnknown when it has none): whether the steady stretch
    // reaches further now.
    bool Read(int s, int64_t time)
    {
        if (m_jumped || time == CZMLineLaying::kUnknown)
            return false;
        int64_t& last = m_last[s];
        // Sound frames may share a time (a PES split into frames).
        const bool stalls = m_exactTimes && s == 0 && time <= last;
        if (last != CZMLineLaying::kUnknown && (time < last - kStepBack || time > last + kLeap || stalls)) {
            m_jumped = true;
            return false;
        }
        last = std::max(last, time);
        int64_t reached = m_last[0] == CZMLineLaying::kUnknown ? m_last[1]
                          : m_last[1] == CZMLineLaying::kUnknown ? m_last[0]
                                                              : std::min(m_last[0], m_last[1]);
        reached -= kInterleave;
        if (reached <= m_to)
            return false;
        m_to = reached;
        return true;
    }
    int64_t To() const { return m_to; }
    // A step back or leap was met: the stretch ends there for good.
    bool Jumped() const { return m_jumped; }

private:
    static constexpr int64_t kStepBack = 100000;
    static constexpr int64_t kLeap = 1000000;
    static constexpr int64_t kInterleave = 1000000;
    int64_t m_last[2] = {CZMLineLaying::kUnknown, CZMLineLaying::kUnknown};
    int64_t m_to = CZMLineLaying::kUnknown;
    bool m_jumped = false;
    bool m_exactTimes;
};
