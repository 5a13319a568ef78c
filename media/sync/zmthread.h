#pragma once
#include "base/izmsync.h"

#include <atomic>
#include <pthread.h>

struct ZMWorkerState; // what the worker keeps on its own stack

// Runs a loop function on a dedicated POSIX thread and lets other threads
// command it synchronously (start, pause, stop, reset, or run a function on
// the worker between two turns of the loop). One command is in flight at a
// time: the commanding thread holds the object's mutex until the reply.
// Commands from the worker's own thread run at once (stop is refused).
// The last reference may be dropped by the thread's own loop function: the
// worker then finishes by itself (exit function included) after the object
// is gone. Calls that wait for the worker keep the object alive meanwhile,
// so a command or exit function may drop its caller's reference too.
class CZMThread : public CZMObject<IZMThread> {
public:
    static IZMThread* NewInstance(ZMThreadFn loop, ZMThreadFn init, ZMThreadFn exit, void* user,
                                  uint32_t priority);

    CZMThread();
    uint32_t Open(ZMThreadFn loop, ZMThreadFn init, ZMThreadFn exit, void* user, uint32_t priority);
    uint32_t Close();

    uint32_t Start() override;
    uint32_t Pause() override;
    uint32_t Stop() override;
    uint32_t Reset() override;
    uint32_t SetStart() override;
    uint32_t SetPause() override;
    uint32_t GetStatus() override;
    uint32_t GetStatusNolock() override;
    uint32_t IsCompleted() override;
    uint32_t WaitComplete() override;
    uint32_t SetNextWaitTime(uint64_t us) override;
    uint32_t Command(uint32_t code, ZMThreadFn fn, void* user) override;

    // For loop functions that poll for a pending command: 1 and the code when
    // one is waiting (after the wait set by SetNextWaitTime), else 0.
    uint32_t CheckRequest(uint32_t* code);

protected:
    ~CZMThread() override;

private:
    static void* ThreadEntry(void* self);
    uint32_t StopWorker();
    bool OnOwnThread() const;
    uint32_t SelfCommand(uint32_t code, ZMThreadFn fn, void* user);
    uint32_t CallCommand(uint32_t code);
    void ThreadProc(const ZMWorkerState& worker);
    uint32_t GetRequest();
    void Reply(uint32_t value);
    uint32_t DoLoop(const ZMWorkerState& worker);
    uint32_t RunCommandFunction(const ZMWorkerState& worker);
    void ApplyPriority();

    IZMMutex* m_mutex = nullptr;
    IZMEvent* m_request = nullptr; // manual reset: set by the commander
    IZMEvent* m_reply = nullptr;   // automatic reset: set by the worker
    IZMEvent* m_done = nullptr;    // manual reset: the loop has finished
    pthread_t m_thread{};
    bool m_hasThread = false;
    ZMThreadFn m_loop = nullptr;
    ZMThreadFn m_init = nullptr;
    ZMThreadFn m_exit = nullptr;
    ZMThreadFn m_commandFn = nullptr;
    void* m_commandUser = nullptr;
    void* m_user = nullptr;
    uint32_t m_priority = 2;
    std::atomic<uint32_t> m_status{ZM_THREAD_CREATED};
    std::atomic<uint32_t> m_command{0};
    std::atomic<uint32_t> m_replyValue{0};
    std::atomic<uint64_t> m_nextWait{0};
};
