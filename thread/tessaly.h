#ifndef TESSALY_H
#define TESSALY_H
/* libTessaly: recursive mutexes, events and a command-driven worker thread
 * behind opaque handles. Every function given a null handle returns 0 (the
 * status functions -1; the release functions do nothing). Times are
 * microseconds; 4294967295 waits without limit. */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TESSALY_API __attribute__((visibility("default")))
#else
#define TESSALY_API
#endif

typedef unsigned (*TessalyThreadFn)(void* user);

#define TESSALY_WAIT_INFINITE 4294967295ULL

/* Thread statuses. */
#define TESSALY_CREATED 0
#define TESSALY_RUNNING 1
#define TESSALY_PAUSED 2
#define TESSALY_STOPPED 3

TESSALY_API void* Mutex_Create(void);
TESSALY_API void Mutex_Release(void* h);
TESSALY_API unsigned Mutex_Lock(void* h);
TESSALY_API unsigned Mutex_Trylock(void* h);
TESSALY_API unsigned Mutex_Unlock(void* h);

TESSALY_API void* Event_Create(unsigned autoReset);
TESSALY_API void Event_Release(void* h);
TESSALY_API unsigned Event_Set(void* h);
TESSALY_API unsigned Event_Reset(void* h);
TESSALY_API unsigned Event_Check(void* h);
TESSALY_API unsigned Event_WaitInfinite(void* h);
TESSALY_API unsigned Event_Wait(void* h, unsigned long long us);

TESSALY_API void* Thread_Create(TessalyThreadFn loop, TessalyThreadFn init, TessalyThreadFn exit,
                                void* user, unsigned priority);
TESSALY_API void Thread_Release(void* h);
TESSALY_API unsigned Thread_Start(void* h);
TESSALY_API unsigned Thread_Pause(void* h);
TESSALY_API unsigned Thread_Stop(void* h);
TESSALY_API int Thread_GetStatus(void* h);
TESSALY_API int Thread_GetStatusNolock(void* h);
TESSALY_API unsigned Thread_IsCompleted(void* h);
TESSALY_API unsigned Thread_WaitComplete(void* h);
TESSALY_API unsigned Thread_SetNextWaitTime(void* h, unsigned long long us);
TESSALY_API unsigned Thread_Command(void* h, TessalyThreadFn fn, void* user);

#ifdef __cplusplus
}
#endif

#endif
