#include "render/zmcaqaudiorenderer.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmframeconfig.h"
#include "base/izmsync.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

IZMAudioRenderer* CZMCAQAudioRenderer::NewInstance(uint32_t format, uint32_t sampleRate, uint32_t channels)
{
    CZMCAQAudioRenderer* r = new (std::nothrow) CZMCAQAudioRenderer();
    if (!r)
        return nullptr;
    if (!r->m_lock || r->Open(format, sampleRate, channels) != 1) {
        r->Release();
        return nullptr;
    }
    return r;
}

CZMCAQAudioRenderer::CZMCAQAudioRenderer() : m_lock(CZMBase::NewMutex()) {}

CZMCAQAudioRenderer::~CZMCAQAudioRenderer()
{
    Close();
    if (m_lock)
        m_lock->Release();
}

uint32_t CZMCAQAudioRenderer::BytesPerFrame() const
{
    return static_cast<uint32_t>(av_get_bytes_per_sample(static_cast<AVSampleFormat>(m_format))) * m_channels;
}

uint32_t CZMCAQAudioRenderer::Open(uint32_t format, uint32_t sampleRate, uint32_t channels)
{
    if (sampleRate == 0 || channels == 0)
        return 0;
    Close();
    if (format > AV_SAMPLE_FMT_FLT || channels > 2)
        return 0;
    ZMAudioOutFormat desc;
    desc.sampleFormat = format;
    desc.sampleRate = sampleRate;
    desc.channels = channels;
    IZMAudioOut* out = ZMOpenAudioOut(desc, &CZMCAQAudioRenderer::BufferDone, this);
    if (!out)
        return 0;
    const uint32_t bytesPerFrame = desc.BytesPerFrame();
    const uint32_t capacityFrames = std::max(sampleRate, kMinFrames);
    const uint32_t capacity = capacityFrames * bytesPerFrame;
    // An output that must ride out stalls (a sound server on a busy desktop)
    // asks for more than 576 frames a buffer, so that the four buffers keep
    // enough sound ahead of it.
    const uint32_t queueFrames = std::min(capacityFrames, std::max(kMinFrames, out->PreferredBufferFrames()));
    for (int i = 0; i < kBuffers; ++i) {
        if (out->AllocateBuffer(capacity, &m_buffers[i]) != ZM_AOUT_OK) {
            delete out;
            std::fill(std::begin(m_buffers), std::end(m_buffers), nullptr);
            return 0;
        }
        m_buffers[i]->used = 0;
    }
    CZMAutoLock lock(m_lock);
    m_out = out;
    m_capacity = capacity;
    m_queueFrames = queueFrames;
    std::fill(std::begin(m_startTime), std::end(m_startTime), 0);
    std::fill(std::begin(m_byteCount), std::end(m_byteCount), 0);
    m_playedBytes = 0;
    m_fillIndex = 0;
    m_freeBuffers = kBuffers;
    m_format = format;
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_speed = 100;
    m_bytesPerSecond = sampleRate * bytesPerFrame;
    m_out->SetVolume(1.0f);
    m_out->Start();
    return 1;
}

uint32_t CZMCAQAudioRenderer::Close()
{
    IZMAudioOut* out = nullptr;
    {
        CZMAutoLock lock(m_lock);
        out = m_out;
    }
    if (out) {
        out->Flush();
        out->Reset();
        // Waits for a buffer-done callback in flight on the output's thread.
        out->Stop(true);
        // Disposing joins the output's thread and frees the buffers with it:
        // no callback can reach them after this.
        delete out;
    }
    CZMAutoLock lock(m_lock);
    m_out = nullptr;
    std::fill(std::begin(m_buffers), std::end(m_buffers), nullptr);
    std::fill(std::begin(m_startTime), std::end(m_startTime), 0);
    std::fill(std::begin(m_byteCount), std::end(m_byteCount), 0);
    m_playedBytes = 0;
    m_capacity = 0;
    m_queueFrames = kMinFrames;
    m_fillIndex = 0;
    m_freeBuffers = kBuffers;
    if (m_frameObject) {
        m_frameObject->Release();
        m_frameObject = nullptr;
    }
    m_fn = nullptr;
    m_user = nullptr;
    m_format = m_sampleRate = m_channels = 0;
    m_bytesPerSecond = 0;
    m_speed = 100;
    return 1;
}

ZMAudioOutBuffer* CZMCAQAudioRenderer::QueueFillLocked()
{
    ZMAudioOutBuffer* b = m_buffers[m_fillIndex];
    m_byteCount[m_fillIndex] = b->used;
    m_fillIndex = (m_fillIndex + 1) % kBuffers;
    --m_freeBuffers;
    return b;
}

bool CZMCAQAudioRenderer::GrowFillLocked(uint64_t bytes)
{
    ZMAudioOutBuffer* fill = m_buffers[m_fillIndex];
    ZMAudioOutBuffer* bigger = nullptr;
    if (bytes > UINT32_MAX || m_out->AllocateBuffer(static_cast<uint32_t>(bytes), &bigger) != ZM_AOUT_OK)
        return false;
    std::memcpy(bigger->data, fill->data, fill->used);
    bigger->used = fill->used;
    // The output still hands this buffer back for a moment after its
    // callback ran; the frame is then offered again.
    if (m_out->FreeBuffer(fill) != ZM_AOUT_OK) {
        m_out->FreeBuffer(bigger);
        return false;
    }
    m_buffers[m_fillIndex] = bigger;
    return true;
}

uint32_t CZMCAQAudioRenderer::Render(void* frame)
{
    if (!frame)
        return 0;
    const AVFrame* f = static_cast<const AVFrame*>(frame);
    ZMAudioOutBuffer* toQueue = nullptr;
    {
        CZMAutoLock lock(m_lock);
        if (!m_out || m_freeBuffers == 0)
            return 0;
        const int size = av_samples_get_buffer_size(nullptr, static_cast<int>(m_channels), f->nb_samples,
                                                    static_cast<AVSampleFormat>(m_format), 1);
        const uint32_t n = size > 0 && f->data[0] ? static_cast<uint32_t>(size) : 0;
        // A frame goes in whole. The fill buffer holds less than the queue
        // size here (576 frames, at most a quarter second where the output
        // asks for more), so only a long frame can miss the room left; cutting it to fit would lose its end, so the fill buffer grows
        // to take it (and stays that size). Failing that, nothing is taken.
        if (n > m_buffers[m_fillIndex]->capacity - m_buffers[m_fillIndex]->used &&
            !GrowFillLocked(static_cast<uint64_t>(m_buffers[m_fillIndex]->used) + n))
            return 0;
        // The frame is accepted: only now does the callback see it, so that a
        // frame offered again is reported once.
        if (m_fn) {
            if (!m_frameObject)
                m_frameObject = CZMBase::NewFrameConfig();
            if (m_frameObject) {
                m_frameObject->SetFrameConfig(frame);
                m_fn(m_user, m_frameObject);
            }
        }
        ZMAudioOutBuffer* fill = m_buffers[m_fillIndex];
        if (n != 0) {
            if (fill->used == 0)
                m_startTime[m_fillIndex] = static_cast<int64_t>(CZMBase::GetFrameTime(frame));
            std::memcpy(fill->data + fill->used, f->data[0], n);
            fill->used += n;
        }
        if (fill->used >= m_queueFrames * BytesPerFrame())
            toQueue = QueueFillLocked();
    }
    if (toQueue)
        EnqueueOrReturn(toQueue);
    return 1;
}

void CZMCAQAudioRenderer::EnqueueOrReturn(ZMAudioOutBuffer* buffer)
{
    // The output refused it: take the buffer back as played so that the
    // bookkeeping does not wait for it.
    if (m_out->Enqueue(buffer) != ZM_AOUT_OK)
        OnBufferDone(buffer);
}

void CZMCAQAudioRenderer::BufferDone(void* user, ZMAudioOutBuffer* buffer)
{
    static_cast<CZMCAQAudioRenderer*>(user)->OnBufferDone(buffer);
}

void CZMCAQAudioRenderer::OnBufferDone(ZMAudioOutBuffer* buffer)
{
    CZMAutoLock lock(m_lock);
    m_playedBytes += buffer->used;
    buffer->used = 0;
    if (m_freeBuffers < kBuffers)
        ++m_freeBuffers;
    uint64_t sampleTime = 0;
    if (m_out && m_out->GetCurrentTime(&sampleTime) == ZM_AOUT_OK && m_sampleRate != 0)
        m_playedBytes = static_cast<uint64_t>(m_bytesPerSecond / m_sampleRate) * sampleTime;
}

uint64_t CZMCAQAudioRenderer::Scaled(uint64_t bytes) const
{
    if (m_bytesPerSecond == 0)
        return 0;
    uint64_t us = bytes * 1000000u / m_bytesPerSecond;
    if (m_speed != 100)
        us = us * m_speed / 100;
    return us;
}

uint64_t CZMCAQAudioRenderer::GetTime()
{
    IZMAudioOut* out = m_out;
    uint64_t sampleTime = 0;
    if (!out || out->GetCurrentTime(&sampleTime) != ZM_AOUT_OK)
        return 0;
    CZMAutoLock lock(m_lock);
    const uint64_t position = static_cast<uint64_t>(BytesPerFrame()) * sampleTime;
    if (m_freeBuffers == kBuffers) {
        const uint32_t last = (m_fillIndex + kBuffers - 1) % kBuffers;
        return static_cast<uint64_t>(m_startTime[last]) + Scaled(static_cast<uint64_t>(m_byteCount[last]));
    }
    // Before the first buffer comes back the clock runs from the oldest
    // queued buffer too: buffers of a large output would otherwise hold it
    // at 0 for their whole length, and the pictures with it.
    if (m_playedBytes == 0 && position == 0)
        return 0;
    const uint64_t pos = std::max(position, m_playedBytes);
    const uint32_t oldest = (m_fillIndex + m_freeBuffers) % kBuffers;
    return static_cast<uint64_t>(m_startTime[oldest]) + Scaled(pos - m_playedBytes);
}

uint32_t CZMCAQAudioRenderer::Reset()
{
    if (!m_out || m_out->Reset() != ZM_AOUT_OK)
        return 0;
    CZMAutoLock lock(m_lock);
    for (ZMAudioOutBuffer* b : m_buffers)
        if (b)
            b->used = 0;
    std::fill(std::begin(m_startTime), std::end(m_startTime), 0);
    std::fill(std::begin(m_byteCount), std::end(m_byteCount), 0);
    m_playedBytes = 0;
    m_fillIndex = 0;
    m_freeBuffers = kBuffers;
    return 1;
}

uint32_t CZMCAQAudioRenderer::Pause()
{
    return m_out && m_out->Pause() == ZM_AOUT_OK ? 1 : 0;
}

uint32_t CZMCAQAudioRenderer::Restart()
{
    return m_out && m_out->Start() == ZM_AOUT_OK ? 1 : 0;
}

uint32_t CZMCAQAudioRenderer::IsEmpty()
{
    ZMAudioOutBuffer* tail = nullptr;
    {
        CZMAutoLock lock(m_lock);
        // Pipelines ask this once their input has ended and wait for 1. A fill
        // buffer still under the queue size would never be queued, and its samples
        // never played: it goes out now, whatever its length.
        if (!m_out || m_freeBuffers == 0 || m_buffers[m_fillIndex]->used == 0)
            return m_freeBuffers == kBuffers ? 1 : 0;
        tail = QueueFillLocked();
    }
    EnqueueOrReturn(tail);
    CZMAutoLock lock(m_lock);
    return m_freeBuffers == kBuffers ? 1 : 0;
}

uint32_t CZMCAQAudioRenderer::SetSpeed(uint32_t percent)
{
    CZMAutoLock lock(m_lock);
    m_speed = percent;
    return 1;
}

uint32_t CZMCAQAudioRenderer::SetFrameHandle(ZMFrameCallback fn, void* user)
{
    CZMAutoLock lock(m_lock);
    m_fn = fn;
    m_user = user;
    return 1;
}

uint32_t CZMCAQAudioRenderer::GetFormat() { return m_format; }
uint32_t CZMCAQAudioRenderer::GetSampleRate() { return m_sampleRate; }
uint32_t CZMCAQAudioRenderer::GetChannels() { return m_channels; }
