/*
 * Keeps the time line of a recording and guards the calls around it. The public setters and
 * queries take m_mutex themselves, while the time line functions, Stamp and FinishRun take no
 * lock, and CZMRecorder calls them with the mutex already held. Preview settings go through
 * ZMRunCommand to the thread that PreviewThread names.
 */
#include "zmrecorderbase.h"

#include "base/izmeffect.h"

CZMRecorderBase::CZMRecorderBase(uint32_t flags, uint32_t parts) : CZMPipelineBase(flags, parts | kEffects) {}

IZMVideoEffect* CZMRecorderBase::GetVideoEffect() { return LockedVideoEffect(); }
IZMAudioEffect* CZMRecorderBase::GetAudioEffect() { return LockedAudioEffect(); }

uint32_t CZMRecorderBase::OpenRecording(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                                        ZMAudioSettings* audioCfg)
{
    // Virtual, so the derived Close runs. In CZMRecorder it locks m_mutex again inside Open's own
    // lock and clears the delays, so a delay has to be set after Open.
    Close();
    if (!out || !formatName ||
        m_rec.Open(m_flags, out, formatName, videoCfg, audioCfg, m_videoEffect, m_audioEffect) != 1) {
        Close();
        return 0;
    }
    return 1;
}

uint32_t CZMRecorderBase::SetVideoDelay(uint64_t delay)
{
    CZMAutoLock lock(m_mutex);
    m_videoDelay = delay;
    return 1;
}

uint32_t CZMRecorderBase::SetAudioDelay(uint64_t delay)
{
    CZMAutoLock lock(m_mutex);
    m_audioDelay = delay;
    return 1;
}

void CZMRecorderBase::BeginTimeLine(uint64_t now, bool pausing)
{
    m_startTime = now;
    // A run that begins paused needs a pause start too: with now = 1000 here and
    // ResumeTimeLine(1500) next, the start moves to 1500.
    if (pausing)
        m_pauseTime = now;
}

void CZMRecorderBase::ClearTimeLine()
{
    m_videoDelay = m_audioDelay = 0;
    m_startTime = m_pauseTime = 0;
}

uint64_t CZMRecorderBase::Stamp(void* frame, bool video) const
{
    return CZMRecording::Stamp(frame, m_startTime, video ? m_videoDelay : m_audioDelay);
}

uint32_t CZMRecorderBase::FinishRun()
{
    const uint32_t result = m_rec.Finish();
    if (m_videoEffect)
        m_videoEffect->Reset();
    if (m_audioEffect)
        m_audioEffect->Reset();
    return result;
}

uint32_t CZMRecorderBase::HasVideo()
{
    CZMAutoLock lock(m_mutex);
    return m_rec.HasVideo();
}

uint32_t CZMRecorderBase::HasAudio()
{
    CZMAutoLock lock(m_mutex);
    return m_rec.HasAudio();
}

uint32_t CZMRecorderBase::SetVideoView(void* view)
{
    CZMAutoLock lock(m_mutex);
    if (m_rec.HasVideo() != 1)
        return 0;
    // The lambda refers to this call's own argument, so it has to finish before ZMRunCommand
    // returns.
    return ZMRunCommand(PreviewThread(), [&] { return m_rec.Preview().SetView(view); });
}

uint32_t CZMRecorderBase::SetVideoMaxShowRate(uint32_t fps)
{
    CZMAutoLock lock(m_mutex);
    if (m_rec.HasVideo() != 1)
        return 0;
    return ZMRunCommand(PreviewThread(), [&] { return m_rec.Preview().SetMaxRate(fps); });
}

uint32_t CZMRecorderBase::SetVideoFrameHandle(ZMFrameCallback fn, void* user)
{
    CZMAutoLock lock(m_mutex);
    if (m_rec.HasVideo() != 1)
        return 0;
    return ZMRunCommand(PreviewThread(), [&] { return m_rec.Preview().SetFrameHandle(fn, user); });
}

uint32_t CZMRecorderBase::SetAudioFrameHandle(ZMFrameCallback, void*)
{
    CZMAutoLock lock(m_mutex);
    return m_rec.HasAudio(); // there is no audio preview
}
