/*
 * Passes audio frames to the callback and then anchors a simulated playback clock on each accepted
 * one. Render stores the frame's end time, a base 100 ms before it and the wall time of the call.
 * GetTime and IsEmpty extrapolate from those three values. Open must succeed before the first
 * Render, which divides by the sample rate.
 */
#include "render/zmcbkaudiorenderer.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmframeconfig.h"

#include <algorithm>

namespace {
constexpr int64_t kInFlightUs = 100000;
}

IZMAudioRenderer* CZMCBKAudioRenderer::NewInstance(uint32_t format, uint32_t sampleRate, uint32_t channels)
{
    return ZMNewOpened<CZMCBKAudioRenderer>(format, sampleRate, channels);
}

CZMCBKAudioRenderer::~CZMCBKAudioRenderer()
{
    Close();
}

uint32_t CZMCBKAudioRenderer::Open(uint32_t format, uint32_t sampleRate, uint32_t channels)
{
    // Refused before anything changes, so a failed Open leaves the earlier state in place.
    if (sampleRate == 0 || channels == 0)
        return 0;
    Close();
    m_fn = nullptr;
    m_user = nullptr;
    m_speed = 100;
    m_clockBase = m_clockEnd = m_renderTime = 0;
    m_format = format;
    m_sampleRate = sampleRate;
    m_channels = channels;
    return 1;
}

uint32_t CZMCBKAudioRenderer::Close()
{
    if (m_frameObject) {
        m_frameObject->Release();
        m_frameObject = nullptr;
    }
    return 1;
}

uint32_t CZMCBKAudioRenderer::Render(void* frame)
{
    if (!frame)
        return 0;
    if (m_fn) {
        if (!m_frameObject)
            m_frameObject = CZMBase::NewFrameConfig();
        if (m_frameObject) {
            m_frameObject->SetFrameConfig(frame);
            // Any result but 1 goes straight back to the caller and leaves the clock untouched.
            const uint32_t r = m_fn(m_user, m_frameObject);
            if (r != 1)
                return r;
        }
    }
    const AVFrame* f = static_cast<const AVFrame*>(frame);
    const uint64_t samples = f->nb_samples > 0 ? static_cast<uint64_t>(f->nb_samples) : 0;
    // 1024 samples at 48000 Hz last 21333 us, so a frame stamped 1000000 ends at 1021333 and the
    // base becomes 921333.
    const uint64_t end = CZMBase::GetFrameTime(frame) + samples * 1000000u / m_sampleRate;
    m_clockEnd = static_cast<int64_t>(end);
    m_clockBase = m_clockEnd < kInFlightUs ? 0 : m_clockEnd - kInFlightUs;
    m_renderTime = static_cast<int64_t>(CZMBase::MDate());
    return 1;
}

uint32_t CZMCBKAudioRenderer::Reset()
{
    m_clockBase = m_clockEnd = m_renderTime = 0;
    return 1;
}

uint32_t CZMCBKAudioRenderer::Pause() { return 1; }
uint32_t CZMCBKAudioRenderer::Restart() { return 1; }

uint32_t CZMCBKAudioRenderer::IsEmpty()
{
    const int64_t now = static_cast<int64_t>(CZMBase::MDate());
    // With nothing rendered both clock marks are 0, so this reports empty at once.
    return m_clockBase + (now - m_renderTime) >= m_clockEnd ? 1 : 0;
}

uint64_t CZMCBKAudioRenderer::GetTime()
{
    // A zero base stands for no time yet: after Open or Reset, and while frames end within the
    // first 100 ms.
    if (m_clockBase == 0)
        return 0;
    int64_t elapsed = static_cast<int64_t>(CZMBase::MDate()) - m_renderTime;
    // At speed 200, 30000 us of wall time count as 60000 us of media time.
    if (m_speed != 100)
        elapsed = elapsed * static_cast<int64_t>(m_speed) / 100;
    // Capped at the end of the last frame, so time stands still there when frames stop coming.
    return static_cast<uint64_t>(std::min(m_clockBase + elapsed, m_clockEnd));
}

uint32_t CZMCBKAudioRenderer::SetSpeed(uint32_t percent)
{
    m_speed = percent;
    return 1;
}

uint32_t CZMCBKAudioRenderer::SetFrameHandle(ZMFrameCallback fn, void* user)
{
    m_fn = fn;
    m_user = user;
    return 1;
}

uint32_t CZMCBKAudioRenderer::GetFormat() { return m_format; }
uint32_t CZMCBKAudioRenderer::GetSampleRate() { return m_sampleRate; }
uint32_t CZMCBKAudioRenderer::GetChannels() { return m_channels; }
