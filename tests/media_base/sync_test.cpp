// Mutex, event and scoped lock.
#include "base/izmsync.h"
#include "base/zmclock.h"
#include "thread_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct EventRelease {
    void operator()(IZMEvent* e) const { e->Release(); }
};
using EventPtr = std::unique_ptr<IZMEvent, EventRelease>;

EventPtr MakeEvent(uint32_t autoReset)
{
    return EventPtr(CZMBase::NewEvent(autoReset));
}

TEST(Event, WaitCheckAndResetTable)
{
    struct Case {
        const char* name;
        uint32_t autoReset;
        bool setFirst;
        uint32_t firstWait0;  // Wait(0)
        uint32_t checkAfter;  // Check() after the first wait
        uint32_t secondWait0; // Wait(0) again
    };
    const Case cases[] = {
        {"unset auto", 1, false, 0, 0, 0},
        {"unset manual", 0, false, 0, 0, 0},
        {"set auto clears on wait", 1, true, 1, 0, 0},
        {"set manual stays set", 0, true, 1, 1, 1},
        {"value 2 is manual", 2, true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventPtr e = MakeEvent(c.autoReset);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Check(), 0u);
        if (c.setFirst) {
            EXPECT_EQ(e->Set(), 1u);
        }
        EXPECT_EQ(e->Wait(0), c.firstWait0);
        EXPECT_EQ(e->Check(), c.checkAfter);
        EXPECT_EQ(e->Wait(0), c.secondWait0);
    }
}

TEST(Event, CheckDoesNotClearAutoReset)
{
    EventPtr e = MakeEvent(1);
    e->Set();
    EXPECT_EQ(e->Check(), 1u);
    EXPECT_EQ(e->Check(), 1u);
    EXPECT_EQ(e->Wait(0), 1u);
    EXPECT_EQ(e->Check(), 0u);
    e->Set();
    EXPECT_EQ(e->Reset(), 1u);
    EXPECT_EQ(e->Check(), 0u);
}

TEST(Event, TimedWaitOnUnsetEventTimesOut)
{
    for (uint32_t autoReset : {0u, 1u}) {
        EventPtr e = MakeEvent(autoReset);
        EXPECT_EQ(e->Wait(2000), 0u);
        EXPECT_EQ(e->Check(), 0u);
    }
}

// The unlimited values must wait for the Set, never read as an immediate
// time-out (a deadline of now + 2^64-1 used to wrap into the past).
TEST(Event, UnlimitedWaitsBlockUntilSet)
{
    const uint64_t limits[] = {ZM_WAIT_INFINITE, ~0ULL, 1ULL << 62, 0xFFFFFFFF00000000ULL};
    for (uint64_t limit : limits) {
        SCOPED_TRACE(limit);
        EventPtr e = MakeEvent(1);
        EventPtr started = MakeEvent(0);
        std::atomic<uint32_t> result{99};
        std::thread waiter([&] {
            started->Set();
            result = e->Wait(limit);
        });
        started->WaitInfinite();
        e->Set();
        waiter.join();
        EXPECT_EQ(result.load(), 1u);
    }
}

// A waiter woken by a Set whose signal another thread has already taken must
// go back to waiting: being woken is not being signalled. One Set of an
// automatic-reset event lets exactly one of the two waits through, the timed
// waiter times out with 0, and the event is left clear.
TEST(Event, WakeUpWithoutTheFlagIsNotASignal)
{
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        EventPtr e = MakeEvent(1);
        EventPtr started = MakeEvent(0);
        std::atomic<uint32_t> waiterResult{99};
        std::thread waiter([&] {
            started->Set();
            waiterResult = e->Wait(50000);
        });
        started->WaitInfinite();
        // Give the waiter the chance to block; the outcome must not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        e->Set();
        const uint32_t mine = e->Wait(0);
        waiter.join();
        EXPECT_EQ(mine + waiterResult.load(), 1u) << "mine " << mine << ", waiter " << waiterResult.load();
        EXPECT_EQ(e->Check(), 0u);
    }
}

TEST(Event, WaitInfiniteReturnsWhenSetFromAnotherThread)
{
    EventPtr e = MakeEvent(1);
    std::thread setter([&] { e->Set(); });
    EXPECT_EQ(e->WaitInfinite(), 1u);
    setter.join();
    EXPECT_EQ(e->Check(), 0u);
}

// A manual-reset event wakes every thread waiting on it.
TEST(Event, ManualResetSetWakesEveryWaiter)
{
    constexpr int kWaiters = 6;
    EventPtr gate = MakeEvent(0);
    EventPtr ready = MakeEvent(1);
    std::atomic<int> waiting{0}, woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            if (++waiting == kWaiters)
                ready->Set();
            if (gate->WaitInfinite() == 1)
                ++woken;
        });
    }
    ready->WaitInfinite();
    gate->Set();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(woken.load(), kWaiters);
}

// An automatic-reset event lets exactly one waiter through per Set.
TEST(Event, AutoResetSetReleasesOneWaiterEach)
{
    constexpr int kWaiters = 4;
    EventPtr gate = MakeEvent(1);
    EventPtr passed = MakeEvent(1);
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            gate->WaitInfinite();
            ++woken;
            passed->Set();
        });
    }
    for (int i = 1; i <= kWaiters; ++i) {
        gate->Set();
        passed->WaitInfinite();
        EXPECT_EQ(woken.load(), i);
    }
    for (std::thread& t : threads)
        t.join();
}

// Event deadlines are taken on the monotonic clock, never on the replaceable
// engine clock: with that clock far ahead a short timed wait still times out
// instead of hanging, and with it at zero a long one still waits for the Set
// instead of timing out at once. A wall-clock deadline against monotonic
// waits, or the reverse, fails the same two checks.
TEST(Event, TimedWaitsIgnoreTheEngineClock)
{
    for (const uint64_t engineNow : {uint64_t{0}, uint64_t{1} << 62}) {
        SCOPED_TRACE(engineNow);
        ZMManualClock clock(engineNow);
        ZMScopedClock use(&clock);
        EventPtr e = MakeEvent(1);
        EXPECT_EQ(e->Wait(20000), 0u);

        std::atomic<uint32_t> result{99};
        std::atomic<bool> entering{false};
        std::atomic<pid_t> waiterId{0};
        // 30 s: long enough to outlast any wait below, short enough that
        // "engine time zero plus the limit" lies before the monotonic
        // clock's present on any machine up for a minute.
        std::thread waiter([&] {
            waiterId = basetest::ThisThreadId();
            entering = true;
            result = e->Wait(30ULL * 1000000ULL);
        });
        // The waiter sleeps in its wait (a deadline in the past would have
        // ended it at once instead); only then comes the Set.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (result == 99 && !(entering && basetest::Asleep(waiterId)) && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        EXPECT_EQ(result.load(), 99u);
        e->Set();
        waiter.join();
        EXPECT_EQ(result.load(), 1u);
    }
}

TEST(Mutex, RecursiveLockNeedsEveryUnlock)
{
    IZMMutex* m = CZMBase::NewMutex();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Lock(), 1u);
    EXPECT_EQ(m->Lock(), 1u);
    EXPECT_EQ(m->Trylock(), 1u); // the owner may take it again

    auto otherTry = [m] {
        uint32_t got = 0;
        std::thread t([&] {
            got = m->Trylock();
            if (got)
                m->Unlock();
        });
        t.join();
        return got;
    };
    EXPECT_EQ(otherTry(), 0u);
    EXPECT_EQ(m->Unlock(), 1u);
    EXPECT_EQ(m->Unlock(), 1u);
    EXPECT_EQ(otherTry(), 0u); // still held once
    EXPECT_EQ(m->Unlock(), 1u);
    EXPECT_EQ(otherTry(), 1u);
    EXPECT_EQ(m->Release(), 0);
}

TEST(Mutex, AutoLockHoldsForItsScopeAndAcceptsNull)
{
    IZMMutex* m = CZMBase::NewMutex();
    auto otherTry = [m] {
        uint32_t got = 0;
        std::thread t([&] {
            got = m->Trylock();
            if (got)
                m->Unlock();
        });
        t.join();
        return got;
    };
    {
        CZMAutoLock lock(m);
        EXPECT_EQ(otherTry(), 0u);
    }
    EXPECT_EQ(otherTry(), 1u);
    { CZMAutoLock nothing(nullptr); }
    m->Release();
}

TEST(Mutex, ContendedCounterStaysExact)
{
    IZMMutex* m = CZMBase::NewMutex();
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CZMAutoLock lock(m);
                ++counter;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
    m->Release();
}

} // namespace
