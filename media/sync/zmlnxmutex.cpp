/*
 * Wraps one pthread mutex that lives exactly as long as its object.
 */
#include "zmlnxmutex.h"

IZMMutex* CZMLNXMutex::NewInstance()
{
    return new (std::nothrow) CZMLNXMutex();
}

CZMLNXMutex::CZMLNXMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // CZMThread::Open holds this lock while Close and CallCommand take it again; a plain mutex
    // would deadlock there.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CZMLNXMutex::~CZMLNXMutex()
{
    pthread_mutex_destroy(&m_mutex);
}

uint32_t CZMLNXMutex::Lock()
{
    pthread_mutex_lock(&m_mutex);
    return 1;
}

uint32_t CZMLNXMutex::Trylock()
{
    // A lock held by another thread gives 0 at once.
    return pthread_mutex_trylock(&m_mutex) == 0 ? 1 : 0;
}

uint32_t CZMLNXMutex::Unlock()
{
    pthread_mutex_unlock(&m_mutex);
    return 1;
}
