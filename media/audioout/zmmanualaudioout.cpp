#include "audioout/zmmanualaudioout.h"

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
    std::vector<ZMAudioOutBuffer*> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped = TakeQueueLocked();
        m_sampleTime = 0;
        ++m_resets;
    }
    CallDone(dropped);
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
    Reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    ++m_stops;
    return ZM_AOUT_OK;
}

bool ZMManualAudioOut::CompleteNext()
{
    ZMAudioOutBuffer* b = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty())
            return false;
        b = m_queue.front();
        m_queue.pop_front();
    }
    CallDone({b});
    return true;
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
    return n < m_queue.size() ? m_queue[n]->data : nullptr;
}

bool ZMManualAudioOut::Running()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}
