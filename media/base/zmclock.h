#pragma once
// The engine clock. CZMBase::MDate and CZMBase::Sleep read it; renderers,
// filters and pipelines take media time from those two calls only, so a test
// can put a ZMManualClock in place and step time by hand.
// Waits of the synchronisation classes (events, worker threads) use the
// real monotonic clock and are not affected.

#include <atomic>
#include <cstdint>

class ZMClock {
public:
    virtual ~ZMClock() = default;
    virtual uint64_t Now() = 0;            // microseconds
    virtual void Sleep(uint64_t us) = 0;   // returns after us have passed on this clock
};

// Wall-clock microseconds since the epoch (gettimeofday), real sleeping.
class ZMSystemClock : public ZMClock {
public:
    uint64_t Now() override;
    void Sleep(uint64_t us) override;
};

// Time that moves only when told to: Sleep advances it at once.
class ZMManualClock : public ZMClock {
public:
    explicit ZMManualClock(uint64_t start = 0) : m_now(start) {}
    uint64_t Now() override { return m_now.load(); }
    void Sleep(uint64_t us) override { m_now.fetch_add(us); }
    void Set(uint64_t us) { m_now.store(us); }
    void Advance(uint64_t us) { m_now.fetch_add(us); }

private:
    std::atomic<uint64_t> m_now;
};

// The clock in use; never null.
ZMClock* ZMGetClock();
// Puts a clock in place (null: the system clock again) and returns the one
// it replaces. The caller keeps ownership and must restore before the clock dies.
ZMClock* ZMSetClock(ZMClock* clock);

// Puts a clock in place for one scope.
class ZMScopedClock {
public:
    explicit ZMScopedClock(ZMClock* clock) : m_previous(ZMSetClock(clock)) {}
    ~ZMScopedClock() { ZMSetClock(m_previous); }
    ZMScopedClock(const ZMScopedClock&) = delete;
    ZMScopedClock& operator=(const ZMScopedClock&) = delete;

private:
    ZMClock* m_previous;
};
