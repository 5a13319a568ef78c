/*
 * Keeps one process-wide atomic pointer to the clock in use, through which the engine's time reads
 * and sleeps go. It starts out at a static system clock, which also stands in when null is set.
 */
#include "zmclock.h"
#include "zmbase.h"

#include <cerrno>
#include <ctime>
#include <sys/time.h>

uint64_t ZMSystemClock::Now()
{
    timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return 0;
    return static_cast<uint64_t>(tv.tv_sec) * 1000000ULL + static_cast<uint64_t>(tv.tv_usec);
}

void ZMSystemClock::Sleep(uint64_t us)
{
    timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000ULL);
    ts.tv_nsec = static_cast<long>((us % 1000000ULL) * 1000ULL);
    // A signal ends nanosleep early with EINTR and leaves the unslept time in ts, so each retry
    // waits only for the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {
ZMSystemClock g_systemClock;
std::atomic<ZMClock*> g_clock{&g_systemClock};
} // namespace

ZMClock* ZMGetClock()
{
    return g_clock.load(std::memory_order_acquire);
}

ZMClock* ZMSetClock(ZMClock* clock)
{
    return g_clock.exchange(clock ? clock : &g_systemClock, std::memory_order_acq_rel);
}

uint64_t CZMBase::MDate()
{
    return ZMGetClock()->Now();
}

// Sleeps for the low 32 bits of the value (at most about 71 minutes).
void CZMBase::Sleep(uint64_t us)
{
    ZMGetClock()->Sleep(us & 0xFFFFFFFFULL);
}
