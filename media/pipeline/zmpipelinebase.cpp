#include "zmpipelinebase.h"

#include "base/izmeffect.h"
#include "zmpipeline.h"

namespace {

template <class T>
void Drop(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

} // namespace

CZMPipelineBase::CZMPipelineBase(uint32_t flags, uint32_t parts) : m_flags(flags)
{
    CZMBase::RegisterAVLog(1);
    CZMBase::RegisterAVLock(1);
    m_mutex = CZMBase::NewMutex();
    if (parts & kTimeMutex)
        m_timeMutex = CZMBase::NewMutex();
    if (parts & kEffects) {
        if (flags & ZM_PIPE_VIDEO_EFFECT)
            m_videoEffect = CZMBase::NewVideoEffect();
        if (flags & ZM_PIPE_AUDIO_EFFECT)
            m_audioEffect = CZMBase::NewAudioEffect();
    }
}

CZMPipelineBase::~CZMPipelineBase()
{
    Drop(m_mutex);
    Drop(m_timeMutex);
    Drop(m_videoEffect);
    Drop(m_audioEffect);
    CZMBase::RegisterAVLog(0);
    CZMBase::RegisterAVLock(0);
}

IZMVideoEffect* CZMPipelineBase::LockedVideoEffect() const
{
    CZMAutoLock lock(m_mutex);
    return m_videoEffect;
}

IZMAudioEffect* CZMPipelineBase::LockedAudioEffect() const
{
    CZMAutoLock lock(m_mutex);
    return m_audioEffect;
}
