// The command-driven worker thread.
#include "base/izmsync.h"
#include "base/zmclock.h"
#include "sync/zmthread.h"
#include "thread_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// What the worker's functions see and do; every field is touched from the
// worker and read by the test.
struct Work {
    std::atomic<int> inits{0};
    std::atomic<int> exits{0};
    std::atomic<int> turns{0};
    std::atomic<int> commands{0};
    std::atomic<uint32_t> initResult{1};
    std::atomic<uint32_t> exitResult{1};
    std::atomic<int> turnsBeforeFinish{-1}; // -1: never finish
    std::atomic<uint64_t> sleepEachTurn{0};
    std::atomic<pthread_t> workerThread{};
    std::atomic<int> niceSeen{1000};
    IZMEvent* turned = nullptr; // set after every turn
    IZMThread* self = nullptr;

    Work() : turned(CZMBase::NewEvent(1)) {}
    ~Work() { turned->Release(); }
};

uint32_t Init(void* u)
{
    Work* w = static_cast<Work*>(u);
    ++w->inits;
    w->workerThread = pthread_self();
    errno = 0;
    w->niceSeen = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return w->initResult;
}

uint32_t Exit(void* u)
{
    Work* w = static_cast<Work*>(u);
    ++w->exits;
    return w->exitResult;
}

uint32_t Loop(void* u)
{
    Work* w = static_cast<Work*>(u);
    const int n = ++w->turns;
    if (w->sleepEachTurn && w->self)
        w->self->SetNextWaitTime(w->sleepEachTurn);
    w->turned->Set();
    const int finish = w->turnsBeforeFinish;
    return finish >= 0 && n >= finish ? 0 : 1;
}

struct CommandProbe {
    Work* work;
    uint32_t result;
    bool onWorker = false;
};

uint32_t RunProbe(void* u)
{
    CommandProbe* p = static_cast<CommandProbe*>(u);
    ++p->work->commands;
    p->onWorker = pthread_equal(pthread_self(), p->work->workerThread.load());
    return p->result;
}

struct ThreadRelease {
    void operator()(IZMThread* t) const { t->Release(); }
};
using ThreadPtr = std::unique_ptr<IZMThread, ThreadRelease>;

ThreadPtr MakeThread(Work& w, uint32_t priority = 2)
{
    ThreadPtr t(CZMBase::NewThread(Loop, Init, Exit, &w, priority));
    w.self = t.get();
    return t;
}

// Runs a second worker that sleeps 1 ms a turn until it has taken `turns`
// turns: the time in which a loop that is not resting would have turned,
// measured by one that does. False when its turns do not come.
bool TwinHasTurned(int turns)
{
    Work twin;
    twin.sleepEachTurn = 1000;
    ThreadPtr t = MakeThread(twin);
    if (t->Start() != 1)
        return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (twin.turns < turns && std::chrono::steady_clock::now() < end)
        twin.turned->Wait(100000);
    t->Stop();
    return twin.turns >= turns;
}

TEST(WorkerThread, RefusedOpenings)
{
    Work w;
    struct Case {
        const char* name;
        ZMThreadFn loop;
        uint32_t priority;
        uint32_t initResult;
        int initsExpected;
    };
    const Case cases[] = {
        {"priority 5", Loop, 5, 1, 0},
        {"no loop", nullptr, 2, 1, 0},
        {"init fails", Loop, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.inits = 0;
        w.initResult = c.initResult;
        IZMThread* t = CZMBase::NewThread(c.loop, Init, Exit, &w, c.priority);
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(w.inits.load(), c.initsExpected);
    }
    EXPECT_EQ(w.exits.load(), 0);
}

TEST(WorkerThread, StatusFollowsCommands)
{
    Work w;
    ThreadPtr t = MakeThread(w);
    ASSERT_TRUE(t);
    EXPECT_EQ(w.inits.load(), 1);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_CREATED);
    EXPECT_EQ(t->Start(), 1u);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_RUNNING);
    w.turned->WaitInfinite();
    EXPECT_GE(w.turns.load(), 1);
    EXPECT_EQ(t->Pause(), 1u);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_PAUSED);
    const int turnsWhenPaused = w.turns;
    // A command while paused is served on the worker and leaves it paused.
    CommandProbe probe{&w, 7};
    EXPECT_EQ(t->Command(ZM_CMD_RUN, RunProbe, &probe), 7u);
    EXPECT_TRUE(probe.onWorker);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_PAUSED);
    EXPECT_EQ(w.turns.load(), turnsWhenPaused);
    EXPECT_EQ(t->Stop(), 1u);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_STOPPED);
    EXPECT_EQ(t->GetStatusNolock(), ZM_THREAD_STOPPED);
    EXPECT_EQ(w.exits.load(), 1);
    // An ended worker answers nothing...
    EXPECT_EQ(t->Command(ZM_CMD_RUN, RunProbe, &probe), 0u);
    EXPECT_EQ(t->Reset(), 0u);
    // ...until Start makes a new one, running init again.
    EXPECT_EQ(t->Start(), 1u);
    EXPECT_EQ(w.inits.load(), 2);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_RUNNING);
}

TEST(WorkerThread, PauseAfterStopReopensPaused)
{
    Work w;
    ThreadPtr t = MakeThread(w);
    EXPECT_EQ(t->Stop(), 1u);
    EXPECT_EQ(t->Pause(), 1u);
    EXPECT_EQ(w.inits.load(), 2);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_PAUSED);
}

TEST(WorkerThread, FinishedLoopAcceptsOnlyResetAndStop)
{
    Work w;
    w.turnsBeforeFinish = 1;
    ThreadPtr t = MakeThread(w);
    EXPECT_EQ(t->IsCompleted(), 0u);
    EXPECT_EQ(t->Start(), 1u);
    EXPECT_EQ(t->WaitComplete(), 1u);
    EXPECT_EQ(t->IsCompleted(), 1u);
    EXPECT_EQ(w.turns.load(), 1);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_RUNNING);

    CommandProbe probe{&w, 1};
    EXPECT_EQ(t->Pause(), 0u);
    EXPECT_EQ(t->Start(), 0u);
    EXPECT_EQ(t->Command(ZM_CMD_RUN, RunProbe, &probe), 0u);
    EXPECT_EQ(w.commands.load(), 0);

    // Reset while running runs the loop again (one more turn, then finished).
    w.turnsBeforeFinish = 2;
    EXPECT_EQ(t->Reset(), 1u);
    EXPECT_EQ(t->WaitComplete(), 1u);
    EXPECT_EQ(w.turns.load(), 2);
    EXPECT_EQ(t->Stop(), 1u);
}

TEST(WorkerThread, SetStartAndSetPauseOnlyAfterTheLoopFinished)
{
    Work w;
    ThreadPtr t = MakeThread(w);
    EXPECT_EQ(t->SetStart(), 0u);
    EXPECT_EQ(t->SetPause(), 0u);
    w.turnsBeforeFinish = 1;
    t->Start();
    t->WaitComplete();
    EXPECT_EQ(t->SetPause(), 1u);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_PAUSED);
    EXPECT_EQ(t->SetStart(), 1u);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_RUNNING);
}

TEST(WorkerThread, FailingCommandFunctionEndsTheLoop)
{
    Work w;
    ThreadPtr t = MakeThread(w);
    t->Start();
    CommandProbe failing{&w, 0};
    EXPECT_EQ(t->Command(ZM_CMD_RUN, RunProbe, &failing), 0u);
    EXPECT_EQ(t->IsCompleted(), 1u);
    CommandProbe ok{&w, 1};
    EXPECT_EQ(t->Command(ZM_CMD_RUN, RunProbe, &ok), 0u); // refused
    EXPECT_EQ(w.commands.load(), 1);
    EXPECT_EQ(t->Reset(), 1u);
    EXPECT_EQ(t->IsCompleted(), 0u);
    EXPECT_EQ(t->Command(ZM_CMD_RUN, RunProbe, &ok), 1u);
    EXPECT_EQ(w.commands.load(), 2);
}

// Waiting for a paused loop to finish must not hang: nobody could resume it
// while the wait holds the thread's lock.
TEST(WorkerThread, WaitCompleteTable)
{
    struct Case {
        const char* name;
        int finishAfter; // -1: never
        bool start, pause, stop;
        uint32_t expected;
    };
    const Case cases[] = {
        {"created", -1, false, false, false, 0},
        {"paused, loop alive", -1, true, true, false, 0},
        {"paused before start", -1, false, true, false, 0},
        {"stopped", -1, true, false, true, 0},
        {"running, loop finishes", 3, true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Work w;
        w.turnsBeforeFinish = c.finishAfter;
        ThreadPtr t = MakeThread(w);
        if (c.start)
            t->Start();
        if (c.pause)
            t->Pause();
        if (c.stop)
            t->Stop();
        EXPECT_EQ(t->WaitComplete(), c.expected);
    }
}

// A long sleep requested by the loop is cut short by the next command.
TEST(WorkerThread, CommandCutsTheLoopSleepShort)
{
    Work w;
    w.sleepEachTurn = 3600ULL * 1000000ULL;
    ThreadPtr t = MakeThread(w);
    t->Start();
    w.turned->WaitInfinite();
    CommandProbe probe{&w, 1};
    EXPECT_EQ(t->Command(ZM_CMD_RUN, RunProbe, &probe), 1u);
    EXPECT_TRUE(probe.onWorker);
    EXPECT_EQ(t->Pause(), 1u);
}

TEST(WorkerThread, StopReportsTheExitResult)
{
    Work w;
    w.exitResult = 0;
    ThreadPtr t = MakeThread(w);
    t->Start();
    EXPECT_EQ(t->Stop(), 0u);
    EXPECT_EQ(w.exits.load(), 1);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_STOPPED);
}

TEST(WorkerThread, NullInitAndExitCountAsSuccess)
{
    std::atomic<int> turns{0};
    IZMThread* t = CZMBase::NewThread(
        [](void* u) -> uint32_t {
            ++*static_cast<std::atomic<int>*>(u);
            return 0;
        },
        nullptr, nullptr, &turns, 2);
    ASSERT_NE(t, nullptr);
    t->Start();
    EXPECT_EQ(t->WaitComplete(), 1u);
    EXPECT_EQ(turns.load(), 1);
    EXPECT_EQ(t->Stop(), 1u);
    EXPECT_EQ(t->Release(), 0);
}

TEST(WorkerThread, CloseOfANeverOpenedThread)
{
    CZMThread* t = new CZMThread();
    EXPECT_EQ(t->Close(), 1u);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_CREATED);
    EXPECT_EQ(t->Start(), 0u);
    EXPECT_EQ(t->Release(), 0);
}

// Priorities 3 and 4 lower the worker by 10 and 20 nice steps (capped at 19);
// 2 keeps the creator's value.
TEST(WorkerThread, PriorityMovesTheNiceValue)
{
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    struct Case {
        uint32_t priority;
        int expected;
    };
    const Case cases[] = {{2, base}, {3, std::min(base + 10, 19)}, {4, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        Work w;
        ThreadPtr t = MakeThread(w, c.priority);
        ASSERT_TRUE(t);
        EXPECT_EQ(w.niceSeen.load(), c.expected);
    }
}

TEST(WorkerThread, ManyCommandersAreServedOneAtATime)
{
    Work w;
    ThreadPtr t = MakeThread(w);
    t->Start();
    std::atomic<int> inside{0}, maxInside{0};
    struct Probe {
        std::atomic<int>* inside;
        std::atomic<int>* maxInside;
    } probe{&inside, &maxInside};
    auto fn = [](void* u) -> uint32_t {
        Probe* p = static_cast<Probe*>(u);
        const int n = ++*p->inside;
        int m = p->maxInside->load();
        while (n > m && !p->maxInside->compare_exchange_weak(m, n)) {
        }
        --*p->inside;
        return 1;
    };
    std::vector<std::thread> commanders;
    for (int i = 0; i < 4; ++i)
        commanders.emplace_back([&] {
            for (int k = 0; k < 200; ++k)
                EXPECT_EQ(t->Command(ZM_CMD_RUN, fn, &probe), 1u);
        });
    for (std::thread& c : commanders)
        c.join();
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_EQ(t->GetStatus(), ZM_THREAD_RUNNING);
}

// The loop's sleep (SetNextWaitTime) runs on the monotonic clock like the
// event waits, never on the replaceable engine clock: with that clock far
// ahead a short sleep still ends, with it at zero a long one still lasts
// (the loop takes no further turn) until a command cuts it short.
TEST(WorkerThread, LoopSleepIgnoresTheEngineClock)
{
    for (const uint64_t engineNow : {uint64_t{0}, uint64_t{1} << 62}) {
        SCOPED_TRACE(engineNow);
        ZMManualClock clock(engineNow);
        ZMScopedClock use(&clock);
        Work w;
        w.sleepEachTurn = 1000;
        ThreadPtr t = MakeThread(w);
        ASSERT_EQ(t->Start(), 1u);
        while (w.turns < 3)
            w.turned->WaitInfinite();

        w.sleepEachTurn = 30ULL * 1000000ULL; // see Event.TimedWaitsIgnoreTheEngineClock
        const int sleeper = w.turns + 1; // the first turn sure to ask for the long sleep
        while (w.turns < sleeper)
            w.turned->WaitInfinite();
        ASSERT_TRUE(TwinHasTurned(50));
        EXPECT_EQ(w.turns.load(), sleeper);

        CommandProbe probe{&w, 1};
        EXPECT_EQ(t->Command(ZM_CMD_RUN, RunProbe, &probe), 1u);
        EXPECT_EQ(t->Stop(), 1u);
    }
}

// The last reference to a worker thread dropped by one of its own functions.
enum class DropFrom { Loop, Command, Exit };

struct Orphan {
    DropFrom from;
    IZMThread* thread = nullptr;
    IZMEvent* mayDrop = nullptr; // the test's own calls have all returned
    std::atomic<int> turns{0};
    std::atomic<int> exits{0};
    std::atomic<pid_t> workerTid{0};
    std::promise<void> exited;

    explicit Orphan(DropFrom f) : from(f), mayDrop(CZMBase::NewEvent(0)) {}
    ~Orphan() { mayDrop->Release(); }
};

uint32_t OrphanLoop(void* u)
{
    Orphan* o = static_cast<Orphan*>(u);
    if (++o->turns == 1 && o->from == DropFrom::Loop) {
        o->mayDrop->WaitInfinite();
        o->thread->Release();
    }
    return 1; // "go on": the worker must still end once its object is gone
}

uint32_t OrphanCommand(void* u)
{
    static_cast<Orphan*>(u)->thread->Release();
    return 1;
}

uint32_t OrphanExit(void* u)
{
    Orphan* o = static_cast<Orphan*>(u);
    o->workerTid = static_cast<pid_t>(syscall(SYS_gettid));
    if (o->from == DropFrom::Exit)
        o->thread->Release();
    ++o->exits;
    o->exited.set_value();
    return 1;
}

// Waits (a minute at most) for a thread of this process to be gone.
bool TaskEnds(pid_t tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid);
    for (int i = 0; i < 6000; ++i) {
        if (access(path.c_str(), F_OK) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The object goes away without a deadlock, the exit function runs once, the
// loop takes no turn after the release, and the worker ends without touching
// the freed object (the sanitizer builds watch the last part). A hang here
// is the failure the test guards against.
TEST(WorkerThread, LastReferenceDroppedByItsOwnFunctions)
{
    struct Case {
        const char* name;
        DropFrom from;
    };
    const Case cases[] = {
        {"loop function", DropFrom::Loop},
        {"command function", DropFrom::Command},
        {"exit function", DropFrom::Exit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = std::make_unique<Orphan>(c.from);
        std::future<void> exited = o->exited.get_future();
        o->thread = CZMBase::NewThread(OrphanLoop, nullptr, OrphanExit, o.get(), 2);
        ASSERT_NE(o->thread, nullptr);
        // The test's reference is the one the worker's function drops.
        if (c.from == DropFrom::Loop) {
            EXPECT_EQ(o->thread->Start(), 1u);
            o->mayDrop->Set(); // Start has returned: the loop's release is the last
        } else if (c.from == DropFrom::Command) {
            EXPECT_EQ(o->thread->Command(ZM_CMD_RUN, OrphanCommand, o.get()), 1u);
        } else {
            EXPECT_EQ(o->thread->Stop(), 1u);
        }
        ASSERT_EQ(exited.wait_for(std::chrono::minutes(1)), std::future_status::ready);
        if (!TaskEnds(o->workerTid)) {
            ADD_FAILURE() << "the worker did not end";
            o.release(); // still in use by the worker
            continue;
        }
        EXPECT_EQ(o->exits.load(), 1);
        if (c.from == DropFrom::Loop) {
            EXPECT_EQ(o->turns.load(), 1);
        }
    }
}

// A loop function that calls back into its own worker (as a frame callback
// calling its pipeline does) while another thread holds the worker's lock
// waiting for a reply: each call is carried out at once instead of waiting
// for a reply from itself. Stop is refused from inside.
struct SelfCalls {
    IZMThread* thread = nullptr;
    std::atomic<int> turns{0};
    std::atomic<uint32_t> runResult{0}, statusSeen{0}, stopResult{9}, pauseResult{0}, resetResult{0};
    std::atomic<bool> commanderWaiting{false};
    std::atomic<pid_t> commander{0};
};

uint32_t SelfLoop(void* u)
{
    auto* w = static_cast<SelfCalls*>(u);
    if (++w->turns == 3) {
        // The test's own command is in flight: its thread sleeps waiting for
        // the reply, holding the worker's lock.
        basetest::WaitAsleep([w] { return w->commanderWaiting.load(); }, w->commander);
        w->runResult = w->thread->Command(ZM_CMD_RUN, [](void*) -> uint32_t { return 7; }, nullptr);
        w->statusSeen = w->thread->GetStatus();
        w->stopResult = w->thread->Stop();
        w->resetResult = w->thread->Reset();
        w->pauseResult = w->thread->Pause();
    }
    return 1;
}

TEST(WorkerThread, CommandsFromTheWorkersOwnThreadRunAtOnce)
{
    SelfCalls w;
    w.thread = CZMBase::NewThread(SelfLoop, nullptr, nullptr, &w, 2);
    ASSERT_NE(w.thread, nullptr);
    ASSERT_EQ(w.thread->Start(), 1u);
    // This command waits (holding the worker's lock) while the loop calls back.
    std::atomic<int> ran{0};
    w.commander = basetest::ThisThreadId();
    w.commanderWaiting = true;
    EXPECT_EQ(w.thread->Command(ZM_CMD_RUN, [](void* u) -> uint32_t {
        ++*static_cast<std::atomic<int>*>(u);
        return 1;
    }, &ran), 1u);
    EXPECT_EQ(ran.load(), 1);
    // The loop paused itself after its third turn and took no further turn.
    // A minute at most: a loaded machine may take long to get there.
    for (int i = 0; i < 30000 && w.thread->GetStatus() != ZM_THREAD_PAUSED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(w.thread->GetStatus(), static_cast<uint32_t>(ZM_THREAD_PAUSED));
    const int turns = w.turns.load();
    ASSERT_TRUE(TwinHasTurned(20));
    EXPECT_EQ(w.turns.load(), turns);
    EXPECT_GE(turns, 3);
    EXPECT_EQ(w.runResult.load(), 7u);
    EXPECT_EQ(w.statusSeen.load(), static_cast<uint32_t>(ZM_THREAD_RUNNING));
    EXPECT_EQ(w.stopResult.load(), 0u);
    EXPECT_EQ(w.resetResult.load(), 1u);
    EXPECT_EQ(w.pauseResult.load(), 1u);
    EXPECT_EQ(w.thread->Stop(), 1u);
    w.thread->Release();
}

} // namespace
