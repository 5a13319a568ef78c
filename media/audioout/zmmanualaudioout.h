#pragma once
// An output driven by hand, for tests: nothing plays until the driver says
// so. CompleteNext hands the oldest queued buffer back through the done
// callback on the driver's thread; SetSampleTime sets the reported clock.
// With HoldDeliveries on, CompleteNext stops between taking the buffer off
// the queue and calling back, as a device thread can, until ReleaseHeld.

#include "audioout/zmaudiooutbase.h"

#include <chrono>

class ZMManualAudioOut : public ZMAudioOutBase {
public:
    ZMManualAudioOut(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser)
        : ZMAudioOutBase(format, done, doneUser)
    {
    }
    ~ZMManualAudioOut() override;

    int AllocateBuffer(uint32_t bytes, ZMAudioOutBuffer** out) override;
    int Start() override;
    int Pause() override;
    int GetCurrentTime(uint64_t* sampleTime) override;
    int Reset() override;
    int Flush() override;
    int Stop(bool immediate) override;
    const char* Name() const override { return "manual"; }
    uint32_t PreferredBufferFrames() const override { return m_preferredFrames; }

    // --- the driver's side ---
    // Hands the oldest queued buffer back; false when none is queued.
    bool CompleteNext();
    void SetSampleTime(uint64_t frames);
    void SetPreferredBufferFrames(uint32_t frames) { m_preferredFrames = frames; } // before use
    void FailClock(bool fail); // GetCurrentTime then reports an error
    void FailAllocations(bool fail); // AllocateBuffer then reports no memory
    void HoldDeliveries(bool hold);
    // Wait until `count` CompleteNext calls are held in flight, or until
    // `count` threads wait in Reset, Stop or disposal for held deliveries;
    // false when that does not happen within a generous bound (a test fails
    // instead of hanging).
    bool WaitHeld(int count);
    bool WaitAwaiting(int count);
    void ReleaseHeld();
    size_t QueuedCount();
    // Bytes of the n-th queued buffer (0 = oldest), 0 when there is none.
    uint32_t QueuedBytes(size_t n);
    const uint8_t* QueuedData(size_t n);
    bool Running();
    int Starts() { return Counted(m_starts); }
    int Resets() { return Counted(m_resets); }
    int Flushes() { return Counted(m_flushes); }
    int Stops() { return Counted(m_stops); }

private:
    static constexpr std::chrono::seconds kDriverPatience{20};

    // The counts change on the renderer's thread; read them under the lock.
    int Counted(const int& count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return count;
    }

    bool m_running = false;
    bool m_failClock = false;
    bool m_hold = false;
    bool m_failAlloc = false;
    int m_held = 0;
    uint64_t m_sampleTime = 0;
    uint32_t m_preferredFrames = 0;
    int m_starts = 0, m_resets = 0, m_flushes = 0, m_stops = 0;
};
