#pragma once
// Synchronisation interfaces: recursive mutex, event, command-driven worker thread.

#include "zmbase.h"

class IZMMutex : public IZMBase {
public:
    virtual uint32_t Lock() = 0;
    virtual uint32_t Trylock() = 0;
    virtual uint32_t Unlock() = 0;
};

// Wait(us): 1 when the event was or became set, 0 on time-out.
// 0xFFFFFFFF (ZM_WAIT_INFINITE) and very large values wait without limit.
class IZMEvent : public IZMBase {
public:
    virtual uint32_t Set() = 0;
    virtual uint32_t Reset() = 0;
    virtual uint32_t Check() = 0;
    virtual uint32_t WaitInfinite() = 0;
    virtual uint32_t Wait(uint64_t us) = 0;
};

constexpr uint64_t ZM_WAIT_INFINITE = 0x00000000FFFFFFFFULL;

// Worker statuses and command codes.
enum : uint32_t {
    ZM_THREAD_CREATED = 0,
    ZM_THREAD_RUNNING = 1,
    ZM_THREAD_PAUSED = 2,
    ZM_THREAD_STOPPED = 3,
    ZM_THREAD_EXITED = 4, // reported as ZM_THREAD_STOPPED
};
enum : uint32_t {
    ZM_CMD_INIT = 0,
    ZM_CMD_START = 1,
    ZM_CMD_PAUSE = 2,
    ZM_CMD_STOP = 3,
    ZM_CMD_EXIT = 4,
    ZM_CMD_RESET = 5,
    ZM_CMD_RUN = 6, // any code above 5 runs the command function
};

class IZMThread : public IZMBase {
public:
    virtual uint32_t Start() = 0;
    virtual uint32_t Pause() = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t Reset() = 0;
    virtual uint32_t SetStart() = 0;
    virtual uint32_t SetPause() = 0;
    virtual uint32_t GetStatus() = 0;
    virtual uint32_t GetStatusNolock() = 0;
    virtual uint32_t IsCompleted() = 0;
    virtual uint32_t WaitComplete() = 0;
    virtual uint32_t SetNextWaitTime(uint64_t us) = 0;
    virtual uint32_t Command(uint32_t code, ZMThreadFn fn, void* user) = 0;
};

// Scoped lock; a null mutex is allowed and does nothing.
class CZMAutoLock {
public:
    explicit CZMAutoLock(IZMMutex* m) : m_mutex(m) { if (m_mutex) m_mutex->Lock(); }
    ~CZMAutoLock() { if (m_mutex) m_mutex->Unlock(); m_mutex = nullptr; }
    CZMAutoLock(const CZMAutoLock&) = delete;
    CZMAutoLock& operator=(const CZMAutoLock&) = delete;

private:
    IZMMutex* m_mutex;
};
