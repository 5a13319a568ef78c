/*
 * Keeps the bookkeeping that the audio outputs share: buffer memory, the queue, the volume and the
 * return of finished buffers. Enqueue puts a caller's buffer on the queue under m_mutex and wakes
 * whoever waits on m_cv. A derived output takes it off again and returns it through a delivery,
 * which lets go of the mutex around the callback so that the callback can call into the output.
 * Deliveries in flight are recorded, so that a reset can wait for callbacks on other threads. The
 * threaded output adds a thread that Launch starts and ShutDown ends.
 */
#include "audioout/zmaudiooutbase.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

// A result of 0 marks an unsupported format, planar ones included; Valid and Enqueue both rely on
// it. S16 with two channels gives 2 * 2 = 4 bytes a frame.
uint32_t ZMAudioOutFormat::BytesPerSample() const
{
    switch (sampleFormat) {
    case AV_SAMPLE_FMT_U8:
        return 1;
    case AV_SAMPLE_FMT_S16:
        return 2;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
        return 4;
    default:
        return 0;
    }
}

bool ZMAudioOutFormat::Valid() const
{
    return BytesPerSample() != 0 && sampleRate != 0 && (channels == 1 || channels == 2);
}

ZMAudioOutBase::ZMAudioOutBase(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser)
    : m_format(format), m_done(done), m_doneUser(doneUser)
{
}

ZMAudioOutBase::~ZMAudioOutBase() = default;

int ZMAudioOutBase::AllocateBuffer(uint32_t bytes, ZMAudioOutBuffer** out)
{
    if (!out || bytes == 0)
        return ZM_AOUT_EINVAL;
    std::unique_ptr<Owned> owned(new (std::nothrow) Owned());
    if (!owned)
        return ZM_AOUT_ENOMEM;
    owned->memory.reset(new (std::nothrow) uint8_t[bytes]);
    if (!owned->memory)
        return ZM_AOUT_ENOMEM;
    owned->buffer.data = owned->memory.get();
    owned->buffer.capacity = bytes;
    owned->buffer.used = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    *out = &owned->buffer;
    // Only the pointer moves into the list, so the address handed out stays good when the vector
    // grows.
    m_buffers.push_back(std::move(owned));
    return ZM_AOUT_OK;
}

int ZMAudioOutBase::FreeBuffer(ZMAudioOutBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A buffer counts as being delivered until its callback has returned, so freeing it from
    // inside that callback gives ZM_AOUT_ESTATE.
    if (IsQueuedLocked(buffer) || IsDeliveringLocked(buffer))
        return ZM_AOUT_ESTATE;
    for (auto it = m_buffers.begin(); it != m_buffers.end(); ++it) {
        if (&(*it)->buffer == buffer) {
            m_buffers.erase(it);
            return ZM_AOUT_OK;
        }
    }
    return ZM_AOUT_EINVAL;
}

int ZMAudioOutBase::SetVolume(float gain)
{
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(gain >= 0.0f && gain <= 1.0f))
        return ZM_AOUT_EINVAL;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_volume = gain;
    return ZM_AOUT_OK;
}

float ZMAudioOutBase::GetVolume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_volume;
}

int ZMAudioOutBase::Enqueue(ZMAudioOutBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool known = false;
    for (const auto& b : m_buffers)
        known = known || &b->buffer == buffer;
    // A buffer is played whole or refused: never cut to fit.
    const uint32_t frame = m_format.BytesPerFrame();
    // The known test comes first so that a foreign or null pointer is never dereferenced. With
    // 4-byte frames, used = 4096 passes and 4098 is refused, as 2 bytes are left over.
    if (!known || buffer->used == 0 || buffer->used > buffer->capacity || frame == 0 ||
        buffer->used % frame != 0)
        return ZM_AOUT_EINVAL;
    // Only the queue is checked, so a done callback may enqueue the very buffer it was given.
    if (IsQueuedLocked(buffer))
        return ZM_AOUT_EINVAL;
    m_queue.push_back(buffer);
    OnEnqueuedLocked();
    m_cv.notify_all();
    return ZM_AOUT_OK;
}

void ZMAudioOutBase::CallDone(const std::vector<ZMAudioOutBuffer*>& buffers)
{
    for (ZMAudioOutBuffer* b : buffers)
        if (m_done)
            m_done(m_doneUser, b);
}

void ZMAudioOutBase::BeginDeliveryLocked(const std::vector<ZMAudioOutBuffer*>& buffers)
{
    // Recorded before the mutex is released; otherwise a Reset on another thread could miss this
    // delivery and return too early.
    m_delivering.insert(m_delivering.end(), buffers.begin(), buffers.end());
    m_deliverers.push_back(std::this_thread::get_id());
}

void ZMAudioOutBase::EndDeliveryLocked(const std::vector<ZMAudioOutBuffer*>& buffers)
{
    // Takes out one entry for each buffer, not all that match: a callback that enqueues its buffer
    // again and then calls Reset has it listed twice, and the outer delivery still needs its own
    // entry.
    for (ZMAudioOutBuffer* b : buffers) {
        auto it = std::find(m_delivering.begin(), m_delivering.end(), b);
        if (it != m_delivering.end())
            m_delivering.erase(it);
    }
    auto me = std::find(m_deliverers.begin(), m_deliverers.end(), std::this_thread::get_id());
    if (me != m_deliverers.end())
        m_deliverers.erase(me);
    m_cv.notify_all();
}

void ZMAudioOutBase::DeliverLocked(std::unique_lock<std::mutex>& lock, const std::vector<ZMAudioOutBuffer*>& buffers)
{
    if (buffers.empty())
        return;
    BeginDeliveryLocked(buffers);
    lock.unlock();
    CallDone(buffers);
    lock.lock();
    EndDeliveryLocked(buffers);
}

void ZMAudioOutBase::AwaitDeliveriesLocked(std::unique_lock<std::mutex>& lock)
{
    // The calling thread's own entries are left out, since a callback that calls Reset would
    // otherwise wait for itself for good.
    const std::thread::id self = std::this_thread::get_id();
    auto othersDelivering = [this, self] {
        return std::any_of(m_deliverers.begin(), m_deliverers.end(),
                           [self](const std::thread::id& id) { return id != self; });
    };
    if (!othersDelivering())
        return;
    ++m_awaiting;
    m_cv.notify_all(); // lets a driver see the waiter
    m_cv.wait(lock, [&othersDelivering] { return !othersDelivering(); });
    --m_awaiting;
}

bool ZMAudioOutBase::IsDeliveringLocked(const ZMAudioOutBuffer* buffer) const
{
    return std::find(m_delivering.begin(), m_delivering.end(), buffer) != m_delivering.end();
}

std::vector<ZMAudioOutBuffer*> ZMAudioOutBase::TakeQueueLocked()
{
    std::vector<ZMAudioOutBuffer*> out(m_queue.begin(), m_queue.end());
    m_queue.clear();
    return out;
}

// The caller has already taken the dropped buffers off the queue under this same lock. Waiting
// lets go of the mutex, so a buffer enqueued meanwhile is not among them and stays queued.
void ZMAudioOutBase::FinishResetLocked(std::unique_lock<std::mutex>& lock,
                                       const std::vector<ZMAudioOutBuffer*>& dropped)
{
    m_cv.notify_all();
    // Buffers a driver took off the queue just before may still be on their
    // way back.
    AwaitDeliveriesLocked(lock);
    DeliverLocked(lock, dropped);
}

bool ZMAudioOutBase::IsQueuedLocked(const ZMAudioOutBuffer* buffer) const
{
    return std::find(m_queue.begin(), m_queue.end(), buffer) != m_queue.end();
}

IZMAudioOut* ZMThreadedAudioOut::Launch(ZMThreadedAudioOut* out)
{
    if (!out)
        return nullptr;
    try {
        // Started here and not in a constructor because Run is virtual and needs the finished
        // derived object.
        out->m_thread = std::thread([out] { out->Run(); });
    } catch (...) {
        delete out;
        return nullptr;
    }
    return out;
}

void ZMThreadedAudioOut::ShutDown()
{
    Stop(true);
    {
        // The flag is set under the mutex so that the thread cannot check it, miss the
        // notification and then sleep on.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_cv.notify_all();
    }
    // Not joinable when Launch failed to start the thread and is deleting the output.
    if (m_thread.joinable())
        m_thread.join();
}

int ZMThreadedAudioOut::Stop(bool immediate)
{
    if (!immediate) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The 5 ms limit has the condition checked again even when nothing notifies m_cv.
        while (m_running && !m_quit && PlayingOutLocked())
            m_cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    // Reset locks m_mutex itself, so the lock of the wait above must be gone by now.
    Reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    return ZM_AOUT_OK;
}

// Expects a gain from 0 to 1, as SetVolume enforces, so a scaled sample cannot leave its type's
// range. Bytes of a trailing part sample stay untouched.
void ZMScaleAudioSamples(uint8_t* data, uint32_t bytes, uint32_t sampleFormat, float gain)
{
    if (gain >= 1.0f)
        return;
    switch (sampleFormat) {
    case AV_SAMPLE_FMT_U8:
        // Silence is 128 in unsigned samples, so the distance from it is scaled: 228 at gain 0.5
        // becomes 100 * 0.5 + 128 = 178.
        for (uint32_t i = 0; i < bytes; ++i)
            data[i] = static_cast<uint8_t>(std::lround((data[i] - 128) * gain) + 128);
        break;
    case AV_SAMPLE_FMT_S16:
        for (uint32_t i = 0; i + 2 <= bytes; i += 2) {
            int16_t s;
            std::memcpy(&s, data + i, 2);
            s = static_cast<int16_t>(std::lround(s * gain));
            std::memcpy(data + i, &s, 2);
        }
        break;
    case AV_SAMPLE_FMT_S32:
        for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
            int32_t s;
            std::memcpy(&s, data + i, 4);
            // Goes through double because a float's 24-bit precision would lose the low bits of a
            // 32-bit sample.
            s = static_cast<int32_t>(std::llround(static_cast<double>(s) * gain));
            std::memcpy(data + i, &s, 4);
        }
        break;
    case AV_SAMPLE_FMT_FLT:
        for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
            float s;
            std::memcpy(&s, data + i, 4);
            s *= gain;
            std::memcpy(data + i, &s, 4);
        }
        break;
    default:
        break;
    }
}
