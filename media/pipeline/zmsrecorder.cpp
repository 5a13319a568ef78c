#include "zmsrecorder.h"

#include "base/izmeffect.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"

namespace {

template <class T>
void Drop(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

} // namespace

IZMRecorder* CZMSRecorder::NewInstance(uint32_t flags)
{
    return new (std::nothrow) CZMSRecorder(flags);
}

IZMRecorder* CZMBase::NewSRecorder(uint32_t flags)
{
    return CZMSRecorder::NewInstance(flags);
}

CZMSRecorder::CZMSRecorder(uint32_t flags) : m_flags(flags)
{
    CZMBase::RegisterAVLog(1);
    CZMBase::RegisterAVLock(1);
    m_mutex = CZMBase::NewMutex();
    if (flags & ZM_PIPE_VIDEO_EFFECT)
        m_videoEffect = CZMBase::NewVideoEffect();
    if (flags & ZM_PIPE_AUDIO_EFFECT)
        m_audioEffect = CZMBase::NewAudioEffect();
}

CZMSRecorder::~CZMSRecorder()
{
    Close();
    Drop(m_mutex);
    Drop(m_videoEffect);
    Drop(m_audioEffect);
    CZMBase::RegisterAVLog(0);
    CZMBase::RegisterAVLock(0);
}

IZMVideoEffect* CZMSRecorder::GetVideoEffect()
{
    CZMAutoLock lock(m_mutex);
    return m_videoEffect;
}

IZMAudioEffect* CZMSRecorder::GetAudioEffect()
{
    CZMAutoLock lock(m_mutex);
    return m_audioEffect;
}

uint32_t CZMSRecorder::Open(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                            ZMAudioSettings* audioCfg)
{
    CZMAutoLock lock(m_mutex);
    Close();
    if (!out || !formatName ||
        m_rec.Open(m_flags, out, formatName, videoCfg, audioCfg, m_videoEffect, m_audioEffect) != 1) {
        Close();
        return 0;
    }
    return 1;
}

uint32_t CZMSRecorder::Close()
{
    CZMAutoLock lock(m_mutex);
    const uint32_t result = Stop();
    m_rec.Close();
    m_state = kNew;
    m_videoDelay = m_audioDelay = 0;
    m_startTime = m_pauseTime = 0;
    return result;
}

// A new run: the header (the output reopened after a Stop) and a fresh time line.
uint32_t CZMSRecorder::BeginRun(uint64_t now, bool pausing)
{
    if (m_state == kStopped && m_rec.Reopen() != 1)
        return 0;
    if (m_rec.WriteHeader() != 1)
        return 0;
    m_rec.ResetTimes(0);
    m_startTime = now;
    if (pausing)
        m_pauseTime = now;
    return 1;
}

uint32_t CZMSRecorder::Start()
{
    CZMAutoLock lock(m_mutex);
    if (m_rec.HasVideo() != 1 && m_rec.HasAudio() != 1)
        return 0;
    const uint64_t now = CZMBase::MDate();
    if (m_state == kNew || m_state == kStopped) {
        if (BeginRun(now, false) != 1)
            return 0;
    } else if (m_state == kPaused) {
        CZMEncodingChain& chain = m_rec.Chain();
        m_rec.Preview().ResetTime(m_savedVideoTime);
        chain.ResetVideoFilterTimes(m_savedVideoTime);
        chain.ResetAudioFilterTimes(m_savedAudioTime);
        // The pause does not count on the wall clock of untimed frames.
        m_startTime += now - m_pauseTime;
    }
    m_state = kRecording;
    return 1;
}

uint32_t CZMSRecorder::Pause()
{
    CZMAutoLock lock(m_mutex);
    if (m_rec.HasVideo() != 1 && m_rec.HasAudio() != 1)
        return 0;
    const uint64_t now = CZMBase::MDate();
    if (m_state == kNew || m_state == kStopped) {
        if (BeginRun(now, true) != 1)
            return 0;
    } else if (m_state == kRecording) {
        IZMVideoFilter* v = m_rec.Chain().FirstVideoFilter();
        IZMAudioFilter* a = m_rec.Chain().FirstAudioFilter();
        m_savedVideoTime = v ? v->GetNextTime() : 0;
        m_savedAudioTime = a ? a->GetNextTime() : 0;
        m_pauseTime = now;
    }
    m_state = kPaused;
    return 1;
}

uint32_t CZMSRecorder::Stop()
{
    CZMAutoLock lock(m_mutex);
    if (m_videoEffect && m_rec.HasVideo() == 1)
        m_videoEffect->Uninit();
    if (m_audioEffect && m_rec.HasAudio() == 1)
        m_audioEffect->Uninit();
    const uint32_t result = m_rec.Finish();
    if (m_videoEffect)
        m_videoEffect->Reset();
    if (m_audioEffect)
        m_audioEffect->Reset();
    m_videoSlot.reset();
    m_audioSlot.reset();
    m_videoEffectReady = m_audioEffectReady = false;
    m_recordTime = 0;
    m_savedVideoTime = m_savedAudioTime = 0;
    if (m_state != kNew)
        m_state = kStopped;
    return result;
}

uint32_t CZMSRecorder::SetVideoDelay(uint64_t delay)
{
    CZMAutoLock lock(m_mutex);
    m_videoDelay = delay;
    return 1;
}

uint32_t CZMSRecorder::SetAudioDelay(uint64_t delay)
{
    CZMAutoLock lock(m_mutex);
    m_audioDelay = delay;
    return 1;
}

uint32_t CZMSRecorder::WriteVideoFrame(void* frame)
{
    CZMAutoLock lock(m_mutex);
    if (!frame || m_rec.HasVideo() != 1 || (m_state != kRecording && m_state != kPaused))
        return 0;
    const uint64_t t = CZMRecording::Stamp(frame, m_startTime, m_videoDelay);
    if (t == ZM_NOTIME)
        return 1; // earlier than the delay
    if (!m_videoSlot && !(m_videoSlot = ZMMakeFrame()))
        return 0;
    if (m_rec.TakeVideo(m_videoSlot.get(), static_cast<const AVFrame*>(frame), t) != 1)
        return 0;
    if (m_videoEffect && !m_videoEffectReady) {
        m_videoEffect->Init(static_cast<uint32_t>(m_videoSlot->width), static_cast<uint32_t>(m_videoSlot->height));
        m_videoEffectReady = true;
    }
    // Paused: filtered and previewed, not recorded.
    const uint64_t encoded = m_rec.ProcessVideo(m_videoSlot.get(), m_state == kRecording);
    if (encoded != ZM_NOTIME)
        m_recordTime = encoded;
    return 1;
}

uint32_t CZMSRecorder::WriteAudioFrame(void* frame)
{
    CZMAutoLock lock(m_mutex);
    if (!frame || m_rec.HasAudio() != 1 || (m_state != kRecording && m_state != kPaused))
        return 0;
    const uint64_t t = CZMRecording::Stamp(frame, m_startTime, m_audioDelay);
    if (t == ZM_NOTIME)
        return 1;
    if (!m_audioSlot && !(m_audioSlot = ZMMakeFrame()))
        return 0;
    if (m_rec.TakeAudio(m_audioSlot.get(), static_cast<const AVFrame*>(frame), t) != 1)
        return 0;
    if (m_audioEffect && !m_audioEffectReady) {
        m_audioEffect->Init(static_cast<uint32_t>(m_audioSlot->sample_rate),
                            static_cast<uint32_t>(m_audioSlot->ch_layout.nb_channels));
        m_audioEffectReady = true;
    }
    const uint64_t encoded = m_rec.ProcessAudio(m_audioSlot.get(), m_state == kRecording);
    if (encoded != ZM_NOTIME && m_rec.HasVideo() != 1)
        m_recordTime = encoded;
    return 1;
}

uint64_t CZMSRecorder::GetRecordTime()
{
    CZMAutoLock lock(m_mutex);
    return m_state == kNew ? 0 : m_recordTime;
}

uint32_t CZMSRecorder::HasVideo()
{
    CZMAutoLock lock(m_mutex);
    return m_rec.HasVideo();
}

uint32_t CZMSRecorder::HasAudio()
{
    CZMAutoLock lock(m_mutex);
    return m_rec.HasAudio();
}

uint32_t CZMSRecorder::SetVideoView(void* view)
{
    CZMAutoLock lock(m_mutex);
    return m_rec.HasVideo() == 1 ? m_rec.Preview().SetView(view) : 0;
}

uint32_t CZMSRecorder::SetVideoMaxShowRate(uint32_t fps)
{
    CZMAutoLock lock(m_mutex);
    return m_rec.HasVideo() == 1 ? m_rec.Preview().SetMaxRate(fps) : 0;
}

uint32_t CZMSRecorder::SetVideoFrameHandle(ZMFrameCallback fn, void* user)
{
    CZMAutoLock lock(m_mutex);
    return m_rec.HasVideo() == 1 ? m_rec.Preview().SetFrameHandle(fn, user) : 0;
}

uint32_t CZMSRecorder::SetAudioFrameHandle(ZMFrameCallback, void*)
{
    CZMAutoLock lock(m_mutex);
    return m_rec.HasAudio(); // there is no audio preview
}

uint32_t CZMSRecorder::ShowVideoFrame()
{
    CZMAutoLock lock(m_mutex);
    if (m_rec.HasVideo() != 1 || !m_rec.Preview().Renderer())
        return 0;
    return m_rec.ShowFrame(m_videoEffect);
}
