#pragma once
// One picture stamped far later than it is shown (a source's own fault)
// would otherwise be shown at its stamp, leaving its neighbours' gap for a
// still period, and an encoder would let every picture up to that stamp go
// as out of order. A picture far ahead of the one before it therefore waits
// for the next one: when that one comes back before it, the waiting picture
// lies ahead of both neighbours and is the one whose stamp is wrong, so it
// alone is moved between them (or let go where no time lies between).
//
// Pictures are offered in the order they are presented, with the source's
// own times (before the time line carries them: a late stamp in a container
// whose times may jump is not a jump).

#include "base/zmbase.h"
#include "pipeline/zmheldframe.h"

#include <cstdint>
#include <functional>

class CZMLatePicture {
public:
    // A new run (its start, after a stop or a seek): nothing waits.
    void Reset();
    // Told the source time of each picture let go.
    void OnLetGo(std::function<void(uint64_t)> handler) { m_letGo = std::move(handler); }

    // A decoded picture. Returns the picture to go on with now (valid until
    // the next call), or null while it waits. When a waiting picture is
    // handed out, the one offered comes from Pending() after it.
    void* Offer(void* frame);
    void* Pending();
    bool HasPending() const { return static_cast<void*>(m_pending) != nullptr; }
    // The input ended: the waiting picture, as it is.
    void* Finish();

private:
    void Passed(uint64_t time);

    ZMHeldFrame m_waiting;
    ZMHeldFrame m_pending;
    ZMHeldFrame m_out;
    uint64_t m_last = ZM_NOTIME; // time of the latest picture handed out
    int64_t m_step = 0;          // the distance between the last two
    std::function<void(uint64_t)> m_letGo;
};
