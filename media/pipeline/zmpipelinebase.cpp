/*
 * Sets up what pipelines share and takes it down again: the log and lock registrations come before
 * the mutexes and effects and go after them.
 */
#include "zmpipelinebase.h"

#include "base/izmeffect.h"
#include "zmpipeline.h"

CZMPipelineBase::CZMPipelineBase(uint32_t flags, uint32_t parts) : m_flags(flags)
{
    CZMBase::RegisterAVLog(1);
    CZMBase::RegisterAVLock(1);
    m_mutex = CZMBase::NewMutex();
    if (parts & kTimeMutex)
        m_timeMutex = CZMBase::NewMutex();
    // An effect needs both kEffects and its own stage flag; otherwise its pointer stays null.
    if (parts & kEffects) {
        if (flags & ZM_PIPE_VIDEO_EFFECT)
            m_videoEffect = CZMBase::NewVideoEffect();
        if (flags & ZM_PIPE_AUDIO_EFFECT)
            m_audioEffect = CZMBase::NewAudioEffect();
    }
}

CZMPipelineBase::~CZMPipelineBase()
{
    ZMDrop(m_mutex);
    ZMDrop(m_timeMutex);
    ZMDrop(m_videoEffect);
    ZMDrop(m_audioEffect);
    CZMBase::RegisterAVLog(0);
    CZMBase::RegisterAVLock(0);
}

IZMVideoEffect* CZMPipelineBase::LockedVideoEffect() const
{
    // The lock covers only reading the pointer; no reference is added for the caller.
    CZMAutoLock lock(m_mutex);
    return m_videoEffect;
}

IZMAudioEffect* CZMPipelineBase::LockedAudioEffect() const
{
    CZMAutoLock lock(m_mutex);
    return m_audioEffect;
}
