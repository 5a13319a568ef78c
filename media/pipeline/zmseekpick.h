#pragma once
// The picture an exact seek or a split start shows: the first at or after
// the target, unless that one comes more than a picture period later (a
// still period of a VFR source, a gap): then the picture on screen at the
// target, as playing through shows it, not the next one seconds later.
//
// Decoded pictures (on the time line) are offered in the order they are
// presented; the pick holds the latest candidate until a later picture, or
// the end, shows it was the one. A held picture that began before the
// target is handed out at the target, where showing it starts.

#include "pipeline/zmheldframe.h"

#include <cstdint>

class CZMSeekPick {
public:
    // A pick towards `target` (µs on the line); `period`: the source's
    // picture period (0: not known); `end`: the line's end, up to which the
    // last picture stays on screen (0: not known, for its own period only).
    void Start(uint64_t target, uint64_t period, uint64_t end = 0);
    // No pick: every picture passes unchanged.
    void Stop();
    bool Active() const { return m_active; }

    // A decoded picture (null: none). Returns the picture to go on with now
    // (valid until the next call), or null while a candidate is held. After
    // the pick, pictures pass unchanged; the one that ended the pick comes
    // from Pending().
    void* Offer(void* frame);
    // The picture that ended the pick, once, after the picked one.
    void* Pending();
    bool HasPending() const { return static_cast<void*>(m_pending) != nullptr; }
    // The input ended: the candidate held, the last picture, when the target
    // lies within the line (that picture stays on screen to its end).
    void* Finish();

private:
    void* HandOut(ZMHeldFrame& frame);

    bool m_active = false;
    uint64_t m_target = 0;
    uint64_t m_period = 0;
    uint64_t m_end = 0;
    ZMHeldFrame m_candidate;
    ZMHeldFrame m_pending;
    ZMHeldFrame m_out;
};
