#pragma once
// What the player's source files share: the player mutex taken by the public
// calls and the hand-over of a command to the worker.
#include "zmplayer.h"

constexpr int kMaxScanTurns = 200000; // loop turns one pass of a backward step may take

// The player mutex, except on the player's own worker (see the class comment).
class CZMPlayer::Lock {
public:
    explicit Lock(const CZMPlayer* p) : m_mutex(p->OnWorker() ? nullptr : p->m_mutex)
    {
        if (m_mutex)
            m_mutex->Lock();
    }
    ~Lock()
    {
        if (m_mutex)
            m_mutex->Unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    IZMMutex* m_mutex;
};

// Runs fn on the worker between two loop turns, at once when called from the
// worker itself, or here when no worker takes it.
template <class Fn>
uint32_t CZMPlayer::RunCommand(Fn&& fn)
{
    if (OnWorker())
        return fn();
    return ZMRunCommand(m_worker, [&]() -> uint32_t {
        const bool worker = OnWorker();
        const bool was = m_inStep;
        if (worker)
            m_inStep = true;
        const uint32_t r = fn();
        if (worker)
            m_inStep = was;
        return r;
    });
}
