#include "zmthread.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// What the worker keeps on its own stack, so that it can finish after its
// object was deleted under it by the loop function (see Close).
struct ZMWorkerState {
    CZMThread* owner;
    ZMThreadFn exit;
    void* user;
    bool orphaned;
};

namespace {
// The worker the calling thread is running, if any.
thread_local ZMWorkerState* t_worker = nullptr;

// Holds a reference for the length of a call that waits for the worker: a
// function run there may drop the caller's own reference meanwhile. Declared
// before the lock, so the object goes (if it must) after the lock is released.
class KeepAlive {
public:
    explicit KeepAlive(IZMBase* object) : m_object(object) { m_object->AddRef(); }
    ~KeepAlive() { m_object->Release(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    IZMBase* m_object;
};
} // namespace

IZMThread* CZMThread::NewInstance(ZMThreadFn loop, ZMThreadFn init, ZMThreadFn exit, void* user,
                                  uint32_t priority)
{
    return ZMNewOpened<CZMThread>(loop, init, exit, user, priority);
}

CZMThread::CZMThread() : m_mutex(CZMBase::NewMutex()) {}

CZMThread::~CZMThread()
{
    Close();
    if (m_mutex)
        m_mutex->Release();
}

uint32_t CZMThread::Open(ZMThreadFn loop, ZMThreadFn init, ZMThreadFn exit, void* user, uint32_t priority)
{
    if (!loop || priority > 4 || !m_mutex)
        return 0;
    CZMAutoLock lock(m_mutex);
    Close();
    m_request = CZMBase::NewEvent(0);
    m_reply = CZMBase::NewEvent(1);
    m_done = CZMBase::NewEvent(0);
    if (!m_request || !m_reply || !m_done) {
        Close();
        return 0;
    }
    m_loop = loop;
    m_init = init;
    m_exit = exit;
    m_user = user;
    m_priority = priority;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    const int rc = pthread_create(&m_thread, &attr, &CZMThread::ThreadEntry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        Close();
        return 0;
    }
    m_hasThread = true;
    if (CallCommand(ZM_CMD_INIT) != 1) {
        Close();
        return 0;
    }
    return 1;
}

uint32_t CZMThread::Close()
{
    CZMAutoLock lock(m_mutex);
    if (m_hasThread && t_worker && t_worker->owner == this) {
        // The worker's own loop function dropped the last reference: the
        // worker can be neither commanded nor joined from itself. It is let
        // go and ends by itself once the loop function returns.
        t_worker->orphaned = true;
        t_worker->owner = nullptr;
        pthread_detach(pthread_self());
    } else {
        StopWorker();
        if (m_hasThread)
            pthread_join(m_thread, nullptr);
    }
    m_hasThread = false;
    m_thread = pthread_t{};
    if (m_request)
        m_request->Release();
    if (m_reply)
        m_reply->Release();
    if (m_done)
        m_done->Release();
    m_request = m_reply = m_done = nullptr;
    m_loop = m_init = m_exit = m_commandFn = nullptr;
    m_commandUser = m_user = nullptr;
    m_priority = 2;
    m_status = ZM_THREAD_CREATED;
    m_command = 0;
    m_replyValue = 0;
    m_nextWait = 0;
    return 1;
}

bool CZMThread::OnOwnThread() const
{
    return t_worker && t_worker->owner == this;
}

// A command from the worker's own thread (a frame callback calling back into
// its pipeline, a command function) cannot wait for a reply from itself, and
// another thread may hold the object's lock while it waits for this worker:
// it is carried out at once, without the lock. Stopping cannot be done from
// inside the worker (it would have to join itself) and is refused.
uint32_t CZMThread::SelfCommand(uint32_t code, ZMThreadFn fn, void* user)
{
    switch (code) {
    case ZM_CMD_START:
        m_status = ZM_THREAD_RUNNING;
        return 1;
    case ZM_CMD_PAUSE:
        // The loop stops after the turn in progress (DoLoop looks at the status).
        m_status = ZM_THREAD_PAUSED;
        return 1;
    case ZM_CMD_INIT:
    case ZM_CMD_STOP:
    case ZM_CMD_EXIT:
        return 0;
    case ZM_CMD_RESET:
        return 1; // the worker is inside its loop or a command: nothing has finished
    default:
        return fn ? fn(user) : 1;
    }
}

uint32_t CZMThread::Start()
{
    if (OnOwnThread())
        return SelfCommand(ZM_CMD_START, nullptr, nullptr);
    KeepAlive alive(this);
    CZMAutoLock lock(m_mutex);
    if (m_status == ZM_THREAD_EXITED && !Open(m_loop, m_init, m_exit, m_user, m_priority))
        return 0;
    return Command(ZM_CMD_START, nullptr, nullptr);
}

uint32_t CZMThread::Pause()
{
    if (OnOwnThread())
        return SelfCommand(ZM_CMD_PAUSE, nullptr, nullptr);
    KeepAlive alive(this);
    CZMAutoLock lock(m_mutex);
    if (m_status == ZM_THREAD_EXITED && !Open(m_loop, m_init, m_exit, m_user, m_priority))
        return 0;
    return Command(ZM_CMD_PAUSE, nullptr, nullptr);
}

uint32_t CZMThread::Stop()
{
    if (OnOwnThread())
        return 0;
    KeepAlive alive(this);
    return StopWorker();
}

// Stop without holding a reference: Close runs it from the destructor.
uint32_t CZMThread::StopWorker()
{
    CZMAutoLock lock(m_mutex);
    m_commandFn = nullptr;
    m_commandUser = nullptr;
    CallCommand(ZM_CMD_STOP);
    return CallCommand(ZM_CMD_EXIT);
}

uint32_t CZMThread::Reset()
{
    return Command(ZM_CMD_RESET, nullptr, nullptr);
}

uint32_t CZMThread::SetStart()
{
    CZMAutoLock lock(OnOwnThread() ? nullptr : m_mutex);
    if (!IsCompleted())
        return 0;
    m_status = ZM_THREAD_RUNNING;
    return 1;
}

uint32_t CZMThread::SetPause()
{
    CZMAutoLock lock(OnOwnThread() ? nullptr : m_mutex);
    if (!IsCompleted())
        return 0;
    m_status = ZM_THREAD_PAUSED;
    return 1;
}

uint32_t CZMThread::GetStatus()
{
    CZMAutoLock lock(OnOwnThread() ? nullptr : m_mutex);
    return GetStatusNolock();
}

uint32_t CZMThread::GetStatusNolock()
{
    const uint32_t s = m_status.load();
    return s == ZM_THREAD_EXITED ? ZM_THREAD_STOPPED : s;
}

uint32_t CZMThread::IsCompleted()
{
    CZMAutoLock lock(OnOwnThread() ? nullptr : m_mutex);
    const uint32_t s = m_status;
    if ((s == ZM_THREAD_RUNNING || s == ZM_THREAD_PAUSED) && m_done)
        return m_done->Check();
    return 0;
}

// A paused loop cannot finish, and the lock held here would keep everybody
// from resuming it: a paused thread whose loop has not finished answers 0.
uint32_t CZMThread::WaitComplete()
{
    if (OnOwnThread())
        return 0; // the worker would wait for itself
    KeepAlive alive(this);
    CZMAutoLock lock(m_mutex);
    const uint32_t s = m_status;
    if (!m_done)
        return 0;
    if (s == ZM_THREAD_RUNNING)
        return m_done->WaitInfinite();
    if (s == ZM_THREAD_PAUSED)
        return m_done->Check();
    return 0;
}

uint32_t CZMThread::SetNextWaitTime(uint64_t us)
{
    m_nextWait = us;
    return 1;
}

uint32_t CZMThread::Command(uint32_t code, ZMThreadFn fn, void* user)
{
    if (OnOwnThread())
        return SelfCommand(code, fn, user);
    KeepAlive alive(this);
    CZMAutoLock lock(m_mutex);
    m_commandFn = fn;
    m_commandUser = user;
    return CallCommand(code);
}

uint32_t CZMThread::CallCommand(uint32_t code)
{
    CZMAutoLock lock(m_mutex);
    if (!m_hasThread || m_status == ZM_THREAD_EXITED)
        return 0;
    m_command = code;
    m_request->Set();
    m_reply->WaitInfinite();
    return m_replyValue;
}

uint32_t CZMThread::CheckRequest(uint32_t* code)
{
    const uint64_t wait = m_nextWait.exchange(0);
    if (!m_request || !m_request->Wait(wait))
        return 0;
    if (code)
        *code = m_command;
    return 1;
}

void* CZMThread::ThreadEntry(void* self)
{
    CZMThread* thread = static_cast<CZMThread*>(self);
    ZMWorkerState worker{thread, thread->m_exit, thread->m_user, false};
    t_worker = &worker;
    thread->ThreadProc(worker);
    t_worker = nullptr;
    // Orphaned: the object is gone, so the worker ends as a stop would have
    // ended it, with the functions it kept.
    if (worker.orphaned && worker.exit)
        worker.exit(worker.user);
    return nullptr;
}

// Priorities 0..4 move the worker's nice value by -20, -10, 0, +10, +20,
// clamped to the range the system allows; a refused raise leaves it as it is.
void CZMThread::ApplyPriority()
{
    static const int kDelta[5] = {-20, -10, 0, 10, 20};
    const int delta = kDelta[m_priority <= 4 ? m_priority : 2];
    if (delta == 0)
        return;
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, tid, std::clamp(current + delta, -20, 19));
}

uint32_t CZMThread::GetRequest()
{
    m_nextWait = 0;
    m_request->WaitInfinite();
    return m_command;
}

void CZMThread::Reply(uint32_t value)
{
    m_replyValue = value;
    m_request->Reset();
    m_reply->Set();
}

// After an orphaning loop turn nothing of the object may be touched: the
// callers look at worker.orphaned before anything else.
uint32_t CZMThread::DoLoop(const ZMWorkerState& worker)
{
    if (!m_loop)
        return 0;
    for (;;) {
        const uint64_t wait = m_nextWait.exchange(0);
        if (m_request->Wait(wait))
            return 1; // a command is pending; the worker serves it and resumes
        const uint32_t go = m_loop(m_user);
        if (worker.orphaned || go != 1)
            return 0;
        if (m_status != ZM_THREAD_RUNNING)
            return 1; // paused from inside the loop: wait for the next command
    }
}

// Runs the stored command function (none counts as success), replies with its
// result and resumes the loop when running. Returns the new "go" value. A
// failed function marks the loop finished before the reply, so the commander
// already sees IsCompleted() == 1.
uint32_t CZMThread::RunCommandFunction(const ZMWorkerState& worker)
{
    uint32_t go = m_commandFn ? m_commandFn(m_commandUser) : 1;
    if (go != 1)
        m_done->Set();
    Reply(go);
    if (go == 1 && m_status == ZM_THREAD_RUNNING) {
        go = DoLoop(worker);
        if (!worker.orphaned && go != 1)
            m_done->Set();
    }
    return go;
}

void CZMThread::ThreadProc(const ZMWorkerState& worker)
{
    ApplyPriority();
    uint32_t c = GetRequest();
    if (c != ZM_CMD_INIT || (m_init && m_init(m_user) != 1)) {
        m_status = ZM_THREAD_EXITED;
        Reply(0);
        return;
    }
    m_done->Reset();
    Reply(1);
    uint32_t go = 1;

    for (;;) {
        c = GetRequest();
        if (c == ZM_CMD_STOP) {
            m_status = ZM_THREAD_STOPPED;
            Reply(1);
            break;
        }
        if (c == ZM_CMD_RESET) {
            m_done->Reset();
            go = RunCommandFunction(worker);
            if (worker.orphaned)
                return;
            continue;
        }
        if (go != 1) {
            Reply(0); // the loop has finished: only stop and reset are served
            continue;
        }
        switch (c) {
        case ZM_CMD_START:
            m_status = ZM_THREAD_RUNNING;
            Reply(1);
            go = DoLoop(worker);
            if (worker.orphaned)
                return;
            if (go != 1)
                m_done->Set();
            break;
        case ZM_CMD_PAUSE:
            m_status = ZM_THREAD_PAUSED;
            Reply(1);
            go = 1;
            break;
        default:
            go = RunCommandFunction(worker);
            if (worker.orphaned)
                return;
            break;
        }
    }

    c = GetRequest();
    m_done->Set();
    const bool clean = !m_exit || m_exit(m_user) == 1;
    m_status = ZM_THREAD_EXITED;
    Reply(clean && c == ZM_CMD_EXIT ? 1 : 0);
}
