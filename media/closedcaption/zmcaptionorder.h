#pragma once
// Puts the caption bytes of pictures into the order the pictures are shown.
// Pictures arrive in decoding order; each one's caption pairs wait here
// under its time until no picture still to come can be shown before it,
// then leave in time order (pictures of one time in their arrival order).

#include "closedcaption/zmcaptionforms.h"

#include <cstdint>
#include <vector>

class CZMCaptionOrder {
public:
    struct Picture {
        int64_t time; // microseconds
        std::vector<ZMCaptionPair> pairs;
    };

    // Pictures held at most: more than any stream keeps in reorder (H.264
    // allows 16), so only a stream whose times never let them go reaches it,
    // and then the earliest leaves at once.
    static constexpr size_t kMaxHeld = 32;

    // A picture's pairs under its time. A time before one already let go
    // takes that time: what has left cannot be taken back, and the bytes
    // keep their order.
    void Add(int64_t time, std::vector<ZMCaptionPair> pairs);
    // A picture whose time is not known yet (a reference picture without a
    // presentation time, shown after the pictures decoded behind it): it
    // waits for the next Place, which gives it that time. One waits at most;
    // a second one places the first at the time of the latest picture.
    void AddUntimed(std::vector<ZMCaptionPair> pairs);
    void Place(int64_t time);
    // The pictures of time up to `time` (before it when inclusive is
    // false), in order; they leave the queue. The untimed one stays.
    std::vector<Picture> TakeUntil(int64_t time, bool inclusive = true);
    // Every picture, the untimed one last.
    std::vector<Picture> TakeAll();
    void Clear();
    bool Empty() const { return m_held.empty() && m_overflow.empty() && !m_hasUntimed; }

private:
    std::vector<Picture> m_held; // sorted by time, arrival order within a time
    std::vector<Picture> m_overflow; // pictures pushed out by kMaxHeld, taken first
    std::vector<ZMCaptionPair> m_untimed;
    bool m_hasUntimed = false;
    int64_t m_lastTaken = INT64_MIN;
};
