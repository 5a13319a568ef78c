#pragma once
#include "base/izmsync.h"

#include <pthread.h>

// Event with automatic (autoReset == 1) or manual reset. Waits run on the
// monotonic clock and loop on the flag, so a spurious wake-up is never taken
// for a signal. A manual-reset Set wakes every waiter, an automatic one a
// single waiter.
class CZMLNXEvent : public CZMObject<IZMEvent> {
public:
    static IZMEvent* NewInstance(uint32_t autoReset);

    explicit CZMLNXEvent(uint32_t autoReset);
    uint32_t Set() override;
    uint32_t Reset() override;
    uint32_t Check() override;
    uint32_t WaitInfinite() override;
    uint32_t Wait(uint64_t us) override;

    // Limits at or above this many microseconds (about 36 000 years) wait
    // without limit, like ZM_WAIT_INFINITE.
    static constexpr uint64_t kUnlimited = 1ULL << 60;

protected:
    ~CZMLNXEvent() override;

private:
    uint32_t m_autoReset;
    uint32_t m_signalled = 0;
    pthread_cond_t m_cond;
    pthread_mutex_t m_mutex;
};
