// The flat functions of libTessaly over the engine's synchronisation classes.
#include "tessaly.h"

#include "base/izmsync.h"

namespace {
// These casts are unchecked: a void* turns back into a valid pointer only when it was made from
// the same interface type, so an event handle passed to a mutex function goes unnoticed.
IZMMutex* M(void* h) { return static_cast<IZMMutex*>(h); }
IZMEvent* E(void* h) { return static_cast<IZMEvent*>(h); }
IZMThread* T(void* h) { return static_cast<IZMThread*>(h); }
} // namespace

void* Mutex_Create(void) { return CZMBase::NewMutex(); }
void Mutex_Release(void* h) { if (h) M(h)->Release(); }
unsigned Mutex_Lock(void* h) { return h ? M(h)->Lock() : 0; }
unsigned Mutex_Trylock(void* h) { return h ? M(h)->Trylock() : 0; }
unsigned Mutex_Unlock(void* h) { return h ? M(h)->Unlock() : 0; }

void* Event_Create(unsigned autoReset) { return CZMBase::NewEvent(autoReset); }
// Gives up one reference; an event that C++ code has also called AddRef on lives until its last
// Release.
void Event_Release(void* h) { if (h) E(h)->Release(); }
unsigned Event_Set(void* h) { return h ? E(h)->Set() : 0; }
unsigned Event_Reset(void* h) { return h ? E(h)->Reset() : 0; }
unsigned Event_Check(void* h) { return h ? E(h)->Check() : 0; }
unsigned Event_WaitInfinite(void* h) { return h ? E(h)->WaitInfinite() : 0; }
// The limit is passed on unchanged, unlimited values included; the class interprets them.
unsigned Event_Wait(void* h, unsigned long long us) { return h ? E(h)->Wait(us) : 0; }

void* Thread_Create(TessalyThreadFn loop, TessalyThreadFn init, TessalyThreadFn exit, void* user,
                    unsigned priority)
{
    // Null when the worker is refused, for example for priority 5, a null loop or an init that
    // returns 0.
    return CZMBase::NewThread(loop, init, exit, user, priority);
}
void Thread_Release(void* h) { if (h) T(h)->Release(); }
unsigned Thread_Start(void* h) { return h ? T(h)->Start() : 0; }
unsigned Thread_Pause(void* h) { return h ? T(h)->Pause() : 0; }
unsigned Thread_Stop(void* h) { return h ? T(h)->Stop() : 0; }
// Null gives -1 because 0 is a real status, TESSALY_CREATED.
int Thread_GetStatus(void* h) { return h ? static_cast<int>(T(h)->GetStatus()) : -1; }
int Thread_GetStatusNolock(void* h) { return h ? static_cast<int>(T(h)->GetStatusNolock()) : -1; }
unsigned Thread_IsCompleted(void* h) { return h ? T(h)->IsCompleted() : 0; }
unsigned Thread_WaitComplete(void* h) { return h ? T(h)->WaitComplete() : 0; }
unsigned Thread_SetNextWaitTime(void* h, unsigned long long us) { return h ? T(h)->SetNextWaitTime(us) : 0; }
unsigned Thread_Command(void* h, TessalyThreadFn fn, void* user)
{
    // Callers get fn's own result, such as 5, or 0 when the thread is stopped or finished.
    return h ? T(h)->Command(ZM_CMD_RUN, fn, user) : 0;
}
