/*
 * Binds the CZMBase creators to the pthread-based classes, so callers such as CZMThread hold
 * interface pointers.
 */
#include "zmlnxevent.h"
#include "zmlnxmutex.h"
#include "zmthread.h"

IZMMutex* CZMBase::NewMutex()
{
    return CZMLNXMutex::NewInstance();
}

IZMEvent* CZMBase::NewEvent(uint32_t autoReset)
{
    // CZMThread passes 1 for its reply event and 0 for the others.
    return CZMLNXEvent::NewInstance(autoReset);
}

IZMThread* CZMBase::NewThread(ZMThreadFn loop, ZMThreadFn init, ZMThreadFn exit, void* user,
                              uint32_t priority)
{
    return CZMThread::NewInstance(loop, init, exit, user, priority);
}
