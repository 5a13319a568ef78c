/*
 * Keeps a count of audio effects under a mutex and hands sound back untouched: ProcessFrame
 * returns the very pointer it was given, whatever the count. Close, Reset and RemoveAllEffect set
 * the count back to zero. Close calls Reset and Uninit with the lock held, and both take it again,
 * so the mutex must let one thread lock it more than once.
 */
#include "zmaudioeffect.h"

IZMAudioEffect* CZMAudioEffect::NewInstance()
{
    return ZMNewOpened<CZMAudioEffect>();
}

CZMAudioEffect::CZMAudioEffect() : m_mutex(CZMBase::NewMutex()) {}

CZMAudioEffect::~CZMAudioEffect()
{
    // Close locks the mutex, so it has to run before the release.
    Close();
    if (m_mutex)
        m_mutex->Release();
}

uint32_t CZMAudioEffect::Open()
{
    Close();
    return 0;
}

uint32_t CZMAudioEffect::Close()
{
    CZMAutoLock lock(m_mutex);
    Reset();
    Uninit();
    m_count = 0;
    return 1;
}

uint32_t CZMAudioEffect::AddEffect(char*)
{
    CZMAutoLock lock(m_mutex);
    ++m_count;
    return 1;
}

uint32_t CZMAudioEffect::ChangeEffect(char*, char*)
{
    CZMAutoLock lock(m_mutex);
    return 1;
}

uint32_t CZMAudioEffect::RemoveEffect(char*)
{
    CZMAutoLock lock(m_mutex);
    --m_count;
    return 1;
}

uint32_t CZMAudioEffect::RemoveAllEffect()
{
    CZMAutoLock lock(m_mutex);
    m_count = 0;
    return 1;
}

uint32_t CZMAudioEffect::SetEffectParam(char*, void*)
{
    CZMAutoLock lock(m_mutex);
    return 1;
}

void* CZMAudioEffect::ProcessFrame(void* frame)
{
    CZMAutoLock lock(m_mutex);
    return frame;
}

uint32_t CZMAudioEffect::Reset()
{
    CZMAutoLock lock(m_mutex);
    m_count = 0;
    return 1;
}

uint32_t CZMAudioEffect::Init(uint32_t, uint32_t)
{
    CZMAutoLock lock(m_mutex);
    return 1;
}

uint32_t CZMAudioEffect::Uninit()
{
    CZMAutoLock lock(m_mutex);
    return 1;
}
