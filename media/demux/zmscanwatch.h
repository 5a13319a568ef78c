#pragma once
// What a scan of a file running beside its caller shares with it: a flag
// that stops the scan, how far the scan has read with the file's times
// running on steadily, and a wait for that to reach a time, which the scan
// wakes when it gets there instead of the waiter looking again and again.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

class ZMScanWatch {
public:
    static constexpr int64_t kUnknownTime = std::numeric_limits<int64_t>::min();

    // Ends the scan early (the map is then left unlaid).
    std::atomic<bool> stop{false};
    // The line time up to which the file has been read with its times running
    // on steadily: every packet before it has been read and none jumped, so
    // until there the line is the file's own times less its start. It stays
    // where the first jump was met; kUnknownTime before any packet. Written
    // through Reached alone.
    std::atomic<int64_t> steadyTo{kUnknownTime};

    // The scan's side, one thread: it has read steadily up to `line`. A later
    // reading of the same file may tell less; what was told stays.
    void Reached(int64_t line)
    {
        if (line <= steadyTo.load(std::memory_order_relaxed))
            return;
        steadyTo.store(line);
        // Paired with the waiter's store of m_wakeAt and load of steadyTo:
        // one of the two sees the other's store.
        if (line < m_wakeAt.load())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wakeAt.store(kNoWaiter);
        }
        m_moved.notify_all();
    }

    // Makes true what the waiters' `over` asks (the scan has ended), under
    // the watch's lock, and wakes them.
    template <typename End>
    void Finish(End end)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            end();
        }
        m_moved.notify_all();
    }

    // Waits until steadyTo reaches `line` or `over()` holds (asked under the
    // watch's lock; whatever makes it true goes through Finish).
    template <typename Over>
    void WaitFor(int64_t line, Over over)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (over())
                return;
            // Every waiter tells its time again after each wake-up; the
            // earliest is the one the scan wakes them all for.
            m_wakeAt.store(std::min(m_wakeAt.load(), line));
            const int64_t steady = steadyTo.load();
            if (steady != kUnknownTime && line <= steady)
                return;
            m_moved.wait(lock);
        }
    }

private:
    static constexpr int64_t kNoWaiter = std::numeric_limits<int64_t>::max();
    std::mutex m_mutex;
    std::condition_variable m_moved;
    // The earliest time a waiter waits for; kNoWaiter when none.
    std::atomic<int64_t> m_wakeAt{kNoWaiter};
};
