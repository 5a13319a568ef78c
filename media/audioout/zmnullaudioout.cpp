#include "audioout/zmnullaudioout.h"

#include "base/zmbase.h"

#include <algorithm>
#include <chrono>

IZMAudioOut* ZMNullAudioOut::Open(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser)
{
    if (!format.Valid())
        return nullptr;
    ZMNullAudioOut* out = new (std::nothrow) ZMNullAudioOut(format, done, doneUser);
    if (!out)
        return nullptr;
    try {
        out->m_thread = std::thread([out] { out->Run(); });
    } catch (...) {
        delete out;
        return nullptr;
    }
    return out;
}

ZMNullAudioOut::ZMNullAudioOut(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser)
    : ZMAudioOutBase(format, done, doneUser)
{
}

ZMNullAudioOut::~ZMNullAudioOut()
{
    Stop(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_cv.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

uint64_t ZMNullAudioOut::QueuedFramesLocked() const
{
    uint64_t bytes = 0;
    for (const ZMAudioOutBuffer* b : m_queue)
        bytes += b->used;
    return bytes / m_format.BytesPerFrame();
}

uint64_t ZMNullAudioOut::PositionLocked(uint64_t now) const
{
    if (!ActiveLocked())
        return m_consumed;
    const uint64_t elapsed = now > m_mark ? now - m_mark : 0;
    const uint64_t moved = static_cast<uint64_t>(
        static_cast<unsigned __int128>(elapsed) * m_format.sampleRate / 1000000u);
    return std::min(m_consumed + moved, m_played + QueuedFramesLocked());
}

void ZMNullAudioOut::CheckpointLocked(uint64_t now)
{
    m_consumed = PositionLocked(now);
    m_mark = now;
}

void ZMNullAudioOut::OnEnqueuedLocked()
{
    // A buffer arriving at an idle output starts playing now.
    if (m_queue.size() == 1) {
        m_consumed = m_played;
        m_mark = CZMBase::MDate();
    }
}

void ZMNullAudioOut::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (!ActiveLocked()) {
            m_cv.wait(lock);
            continue;
        }
        const uint64_t now = CZMBase::MDate();
        const uint64_t pos = PositionLocked(now);
        std::vector<ZMAudioOutBuffer*> done;
        const uint32_t frame = m_format.BytesPerFrame();
        while (!m_queue.empty() && pos >= m_played + m_queue.front()->used / frame) {
            m_played += m_queue.front()->used / frame;
            done.push_back(m_queue.front());
            m_queue.pop_front();
        }
        if (!done.empty()) {
            if (m_queue.empty()) {
                // Starved: the position waits for the next buffer.
                m_consumed = m_played;
                m_mark = now;
            }
            DeliverLocked(lock, done);
            continue;
        }
        const uint64_t left = m_played + m_queue.front()->used / frame - pos;
        uint64_t waitUs = left * 1000000u / m_format.sampleRate + 1;
        waitUs = std::min<uint64_t>(waitUs, 10000);
        m_cv.wait_for(lock, std::chrono::microseconds(waitUs));
    }
}

int ZMNullAudioOut::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
        m_running = true;
        m_mark = CZMBase::MDate();
        m_cv.notify_all();
    }
    return ZM_AOUT_OK;
}

int ZMNullAudioOut::Pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) {
        CheckpointLocked(CZMBase::MDate());
        m_running = false;
    }
    return ZM_AOUT_OK;
}

int ZMNullAudioOut::GetCurrentTime(uint64_t* sampleTime)
{
    if (!sampleTime)
        return ZM_AOUT_EINVAL;
    std::lock_guard<std::mutex> lock(m_mutex);
    *sampleTime = PositionLocked(CZMBase::MDate());
    return ZM_AOUT_OK;
}

int ZMNullAudioOut::Reset()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::vector<ZMAudioOutBuffer*> dropped = TakeQueueLocked();
    m_played = m_consumed = 0;
    m_mark = CZMBase::MDate();
    m_cv.notify_all();
    // A buffer the consuming thread took off the queue just before may still
    // be on its way back: the owner may reuse or free it once this returns.
    AwaitDeliveriesLocked(lock);
    DeliverLocked(lock, dropped);
    return ZM_AOUT_OK;
}

int ZMNullAudioOut::Flush()
{
    return ZM_AOUT_OK;
}

int ZMNullAudioOut::Stop(bool immediate)
{
    if (!immediate) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Playing out needs a running output; a paused one is stopped at once.
        while (m_running && !m_queue.empty() && !m_quit)
            m_cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    Reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    return ZM_AOUT_OK;
}
