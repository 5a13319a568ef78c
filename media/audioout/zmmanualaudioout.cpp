/*
 * An output without a thread or a clock: the caller completes buffers one at a time with
 * CompleteNext and sets the sample time by hand. Switches make allocations or the clock fail, and
 * counters record starts, flushes, resets and stops. A delivery can be held just before its
 * callback, which lets a caller on another thread see how Reset behaves while a buffer is on its
 * way back. State is shared under m_mutex, and m_cv signals changes to the hold and the waiters.
 */
#include "audioout/zmmanualaudioout.h"

ZMManualAudioOut::~ZMManualAudioOut()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The hold is lifted first; a thread kept in CompleteNext would otherwise never end its
    // delivery and the wait below would not return.
    m_hold = false;
    m_cv.notify_all();
    AwaitDeliveriesLocked(lock);
}

int ZMManualAudioOut::AllocateBuffer(uint32_t bytes, ZMAudioOutBuffer** out)
{
    {
        // The lock ends with this block because the base method takes m_mutex again.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failAlloc)
            return ZM_AOUT_ENOMEM;
    }
    return ZMAudioOutBase::AllocateBuffer(bytes, out);
}

int ZMManualAudioOut::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
    ++m_starts;
    return ZM_AOUT_OK;
}

int ZMManualAudioOut::Pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    return ZM_AOUT_OK;
}

int ZMManualAudioOut::GetCurrentTime(uint64_t* sampleTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!sampleTime)
        return ZM_AOUT_EINVAL;
    if (m_failClock)
        return ZM_AOUT_ENOTIME;
    *sampleTime = m_sampleTime;
    return ZM_AOUT_OK;
}

int ZMManualAudioOut::Reset()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::vector<ZMAudioOutBuffer*> dropped = TakeQueueLocked();
    m_sampleTime = 0;
    ++m_resets;
    FinishResetLocked(lock, dropped);
    return ZM_AOUT_OK;
}

int ZMManualAudioOut::Flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_flushes;
    return ZM_AOUT_OK;
}

int ZMManualAudioOut::Stop(bool immediate)
{
    (void)immediate;
    // Also counts in m_resets, so a Stop raises both counters.
    Reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    ++m_stops;
    return ZM_AOUT_OK;
}

bool ZMManualAudioOut::CompleteNext()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_queue.empty())
        return false;
    const std::vector<ZMAudioOutBuffer*> done{m_queue.front()};
    m_queue.pop_front();
    // Begun before the hold, so a held buffer already counts as being delivered and a Reset on
    // another thread waits for it.
    BeginDeliveryLocked(done);
    if (m_hold) {
        ++m_held;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return !m_hold; });
        --m_held;
    }
    lock.unlock();
    CallDone(done);
    lock.lock();
    EndDeliveryLocked(done);
    return true;
}

void ZMManualAudioOut::FailAllocations(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failAlloc = fail;
}

void ZMManualAudioOut::HoldDeliveries(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = hold;
    m_cv.notify_all();
}

void ZMManualAudioOut::ReleaseHeld()
{
    HoldDeliveries(false);
}

bool ZMManualAudioOut::WaitHeld(int count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // False when the count was not reached within kDriverPatience.
    return m_cv.wait_for(lock, kDriverPatience, [this, count] { return m_held >= count; });
}

bool ZMManualAudioOut::WaitAwaiting(int count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, kDriverPatience, [this, count] { return m_awaiting >= count; });
}

void ZMManualAudioOut::SetSampleTime(uint64_t frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sampleTime = frames;
}

void ZMManualAudioOut::FailClock(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failClock = fail;
}

size_t ZMManualAudioOut::QueuedCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

uint32_t ZMManualAudioOut::QueuedBytes(size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return n < m_queue.size() ? m_queue[n]->used : 0;
}

const uint8_t* ZMManualAudioOut::QueuedData(size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pointer leads into the output's own buffer and is good only until that buffer is freed.
    return n < m_queue.size() ? m_queue[n]->data : nullptr;
}

bool ZMManualAudioOut::Running()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}
