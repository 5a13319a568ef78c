/*
 * Plays nothing, yet hands buffers back as a sound card would, by turning elapsed engine time into
 * frames. The position is m_consumed plus the time since m_mark at the sample rate; enqueue,
 * start, pause and reset move that pair under m_mutex. Run, on the output's thread, compares the
 * position with the end of the front buffer and delivers those it has passed.
 */
#include "audioout/zmnullaudioout.h"

#include "base/zmbase.h"

#include <algorithm>
#include <chrono>

IZMAudioOut* ZMNullAudioOut::Open(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser)
{
    if (!format.Valid())
        return nullptr;
    return Launch(new (std::nothrow) ZMNullAudioOut(format, done, doneUser));
}

ZMNullAudioOut::ZMNullAudioOut(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser)
    : ZMThreadedAudioOut(format, done, doneUser)
{
}

ZMNullAudioOut::~ZMNullAudioOut()
{
    // Called here and not left to a base destructor: Run and the position fields belong to this
    // class and would be gone by then.
    ShutDown();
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
    // The product is taken in 128 bits so it cannot overflow; 10000 us at 48000 Hz gives 480
    // frames.
    const uint64_t moved = static_cast<uint64_t>(
        static_cast<unsigned __int128>(elapsed) * m_format.sampleRate / 1000000u);
    // Never beyond the last queued frame, however late the thread wakes.
    return std::min(m_consumed + moved, m_played + QueuedFramesLocked());
}

void ZMNullAudioOut::CheckpointLocked(uint64_t now)
{
    // Must precede the new mark, as the position is measured from the old one.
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
        // The front buffer exists here: the queue was not empty and nothing was popped.
        const uint64_t left = m_played + m_queue.front()->used / frame - pos;
        // The added microsecond rounds up: 100 frames at 48000 Hz wait 2084 us, as after 2083 only
        // 99 have passed.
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
        // Taken while m_running is still true; once it is false, PositionLocked returns the old
        // m_consumed and the time played since is lost.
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
    FinishResetLocked(lock, dropped);
    return ZM_AOUT_OK;
}
