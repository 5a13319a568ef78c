/* libTessaly through its flat C functions only. A plain C program: every
 * check prints its name on failure; the exit status is the failure count. */
#include "tessaly.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* Raised by CHECK on the main thread only; the callbacks that run elsewhere record results for the
   main thread to check. */
static int failures = 0;

#define CHECK(cond)                                                                 \
    do {                                                                            \
        if (!(cond)) {                                                              \
            fprintf(stderr, "%s:%d: %s: check failed: %s\n", __FILE__, __LINE__,  \
                    current, #cond);                                                \
            ++failures;                                                             \
        }                                                                           \
    } while (0)

/* Label that CHECK prints, so set it before the checks it should describe. */
static const char* current = "";

/* ---- null handles ---- */
static void test_null_handles(void)
{
    current = "null handles";
    /* The calls run while this table is initialised; the loop below only compares stored results.
       The long long fields hold both the unsigned results and the -1 of the status functions. */
    struct {
        const char* name;
        long long got;
        long long expected;
    } cases[] = {
        {"Mutex_Lock", Mutex_Lock(0), 0},
        {"Mutex_Trylock", Mutex_Trylock(0), 0},
        {"Mutex_Unlock", Mutex_Unlock(0), 0},
        {"Event_Set", Event_Set(0), 0},
        {"Event_Reset", Event_Reset(0), 0},
        {"Event_Check", Event_Check(0), 0},
        {"Event_WaitInfinite", Event_WaitInfinite(0), 0},
        {"Event_Wait", Event_Wait(0, 10), 0},
        {"Thread_Start", Thread_Start(0), 0},
        {"Thread_Pause", Thread_Pause(0), 0},
        {"Thread_Stop", Thread_Stop(0), 0},
        {"Thread_GetStatus", Thread_GetStatus(0), -1},
        {"Thread_GetStatusNolock", Thread_GetStatusNolock(0), -1},
        {"Thread_IsCompleted", Thread_IsCompleted(0), 0},
        {"Thread_WaitComplete", Thread_WaitComplete(0), 0},
        {"Thread_SetNextWaitTime", Thread_SetNextWaitTime(0, 5), 0},
        {"Thread_Command", Thread_Command(0, 0, 0), 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        current = cases[i].name;
        CHECK(cases[i].got == cases[i].expected);
    }
    /* These return nothing to compare: the test passes by getting through them without a crash. */
    current = "release of null";
    Mutex_Release(0);
    Event_Release(0);
    Thread_Release(0);
}

/* ---- events ---- */
static void test_event_table(void)
{
    /* wait0 is the expected result of a wait with limit 0, and checkAfter is what the event shows
       afterwards. The last row pins down that only the value 1 was taken as auto-reset here: 2
       leaves the event set after the wait. */
    struct {
        const char* name;
        unsigned autoReset;
        int set;
        unsigned wait0, checkAfter;
    } cases[] = {
        {"unset auto", 1, 0, 0, 0},
        {"unset manual", 0, 0, 0, 0},
        {"set auto clears", 1, 1, 1, 0},
        {"set manual stays", 0, 1, 1, 1},
        {"2 is manual", 2, 1, 1, 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        current = cases[i].name;
        void* e = Event_Create(cases[i].autoReset);
        CHECK(e != 0);
        if (cases[i].set)
            CHECK(Event_Set(e) == 1);
        CHECK(Event_Check(e) == (unsigned)cases[i].set); /* check never clears */
        CHECK(Event_Wait(e, 0) == cases[i].wait0);
        CHECK(Event_Check(e) == cases[i].checkAfter);
        CHECK(Event_Reset(e) == 1);
        CHECK(Event_Check(e) == 0);
        /* The event has just been reset, so this wait runs out after 1000 microseconds and reports
           0. */
        CHECK(Event_Wait(e, 1000) == 0);
        Event_Release(e);
    }
}

/* Shared by a test and its waiting thread without a lock: the test fills it before starting the
   thread and reads result only after joining it. */
struct waiter {
    void* event;
    unsigned long long limit;
    void* started;
    unsigned result;
};

static void* wait_thread(void* p)
{
    struct waiter* w = p;
    /* Announced just before the wait, so the test's Set may come before or after this thread
       really blocks. Both orders pass, because a set event stays set until a wait takes it. */
    Event_Set(w->started);
    w->result = Event_Wait(w->event, w->limit);
    return 0;
}

/* 4294967295 and every larger limit wait for the Set. */
static void test_unlimited_waits(void)
{
    /* The last limit catches overflow: 2^61 microseconds times 1000 is 125 * 2^64 nanoseconds,
       which wraps to 0 in 64 bits and would turn an endless wait into none. */
    unsigned long long limits[] = {TESSALY_WAIT_INFINITE, ~0ULL, 1ULL << 61};
    for (size_t i = 0; i < sizeof limits / sizeof limits[0]; ++i) {
        current = "unlimited wait";
        /* 99 is neither result of a wait, so an untouched field cannot pass as success. */
        struct waiter w = {Event_Create(1), limits[i], Event_Create(0), 99};
        pthread_t t;
        pthread_create(&t, 0, wait_thread, &w);
        Event_WaitInfinite(w.started);
        Event_Set(w.event);
        pthread_join(t, 0);
        CHECK(w.result == 1);
        Event_Release(w.event);
        Event_Release(w.started);
    }
}

static void test_manual_event_wakes_all(void)
{
    current = "manual event wakes every waiter";
    enum { N = 4 };
    /* Must be manual-reset: one Set has to release all four threads, while an auto-reset event
       would be used up by the first. */
    void* gate = Event_Create(0);
    struct waiter w[N];
    pthread_t t[N];
    for (int i = 0; i < N; ++i) {
        w[i].event = gate;
        w[i].limit = TESSALY_WAIT_INFINITE;
        w[i].started = Event_Create(0);
        w[i].result = 99;
        pthread_create(&t[i], 0, wait_thread, &w[i]);
        Event_WaitInfinite(w[i].started);
    }
    Event_Set(gate);
    for (int i = 0; i < N; ++i) {
        pthread_join(t[i], 0);
        CHECK(w[i].result == 1);
        /* Released only after the join, since the thread sets this event itself. */
        Event_Release(w[i].started);
    }
    Event_Release(gate);
}

/* ---- mutex ---- */
struct trylock {
    void* mutex;
    unsigned got;
};

static void* try_thread(void* p)
{
    struct trylock* t = p;
    t->got = Mutex_Trylock(t->mutex);
    /* A successful try is undone on the same thread, which owns the lock; otherwise the mutex
       would stay held after the thread ends. */
    if (t->got)
        Mutex_Unlock(t->mutex);
    return 0;
}

/* Asks whether the mutex is free as seen by a non-owner; a try on the calling thread would succeed
   through recursion. The join comes before the return because the thread writes into this stack
   frame. */
static unsigned try_from_other_thread(void* m)
{
    struct trylock t = {m, 99};
    pthread_t th;
    pthread_create(&th, 0, try_thread, &t);
    pthread_join(th, 0);
    return t.got;
}

static void test_mutex(void)
{
    current = "recursive mutex";
    void* m = Mutex_Create();
    CHECK(m != 0);
    CHECK(Mutex_Lock(m) == 1);
    CHECK(Mutex_Lock(m) == 1);
    /* Two locks give depth 2, so others are refused; the first unlock leaves depth 1 and they are
       still refused; the second reaches 0 and the try succeeds. */
    CHECK(try_from_other_thread(m) == 0);
    CHECK(Mutex_Unlock(m) == 1);
    CHECK(try_from_other_thread(m) == 0);
    CHECK(Mutex_Unlock(m) == 1);
    CHECK(try_from_other_thread(m) == 1);
    Mutex_Release(m);
}

/* ---- worker thread ---- */
struct work {
    void* turned; /* auto-reset, set after every turn */
    /* Counters raised by the callbacks under lock; tests read them through get(). */
    int inits, exits, turns, commands;
    /* What w_init returns; 0 makes Thread_Create fail. Set it before creating the thread. */
    unsigned initResult;
    int finishAfter; /* -1: never */
    pthread_mutex_t lock;
};

static unsigned w_init(void* u)
{
    struct work* w = u;
    pthread_mutex_lock(&w->lock);
    ++w->inits;
    pthread_mutex_unlock(&w->lock);
    return w->initResult;
}

static unsigned w_exit(void* u)
{
    struct work* w = u;
    pthread_mutex_lock(&w->lock);
    ++w->exits;
    pthread_mutex_unlock(&w->lock);
    return 1;
}

/* Counts the turn before signalling, so whoever wakes on turned sees at least that turn in the
   count. */
static unsigned w_loop(void* u)
{
    struct work* w = u;
    pthread_mutex_lock(&w->lock);
    int n = ++w->turns;
    int finish = w->finishAfter;
    pthread_mutex_unlock(&w->lock);
    Event_Set(w->turned);
    /* 0 finishes the loop and 1 keeps it going. With finishAfter 3, turns 1 and 2 return 1 and
       turn 3 returns 0. */
    return finish >= 0 && n >= finish ? 0 : 1;
}

/* Returns 1, the result that leaves the worker's loop running. */
static unsigned w_command(void* u)
{
    struct work* w = u;
    pthread_mutex_lock(&w->lock);
    ++w->commands;
    pthread_mutex_unlock(&w->lock);
    return 1;
}

/* A command function's other results end the loop, as a finished loop would. */
static unsigned w_failing_command(void* u)
{
    (void)u;
    return 5;
}

/* field must point into the same w, because only that struct's lock is taken. */
static int get(struct work* w, int* field)
{
    pthread_mutex_lock(&w->lock);
    int v = *field;
    pthread_mutex_unlock(&w->lock);
    return v;
}

static void work_init(struct work* w)
{
    memset(w, 0, sizeof *w);
    w->turned = Event_Create(1);
    w->initResult = 1;
    /* The zero left by memset would not do: with finishAfter 0, the first turn already satisfies n
       >= finish and ends the loop. */
    w->finishAfter = -1;
    pthread_mutex_init(&w->lock, 0);
}

/* Call only once the worker is released, since its callbacks use both the event and the lock. */
static void work_done(struct work* w)
{
    Event_Release(w->turned);
    pthread_mutex_destroy(&w->lock);
}

/* Each row must yield a null handle, so there is nothing to release. The inits column shows when
   the refusal happens: a bad priority or a missing loop is turned down before w_init runs, while
   an init returning 0 has been called once. */
static void test_thread_refusals(void)
{
    struct {
        const char* name;
        TessalyThreadFn loop;
        unsigned priority;
        unsigned initResult;
        int inits;
    } cases[] = {
        {"priority 5", w_loop, 5, 1, 0},
        {"null loop", 0, 2, 1, 0},
        {"init returns 0", w_loop, 2, 0, 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        current = cases[i].name;
        struct work w;
        work_init(&w);
        w.initResult = cases[i].initResult;
        CHECK(Thread_Create(cases[i].loop, w_init, w_exit, &w, cases[i].priority) == 0);
        CHECK(get(&w, &w.inits) == cases[i].inits);
        work_done(&w);
    }
}

static void test_thread_lifecycle(void)
{
    current = "thread lifecycle";
    struct work w;
    work_init(&w);
    void* t = Thread_Create(w_loop, w_init, w_exit, &w, 2);
    CHECK(t != 0);
    /* Init has already run when Thread_Create returns, before any Start. */
    CHECK(get(&w, &w.inits) == 1);
    CHECK(Thread_GetStatus(t) == TESSALY_CREATED);
    CHECK(Thread_Start(t) == 1);
    CHECK(Thread_GetStatus(t) == TESSALY_RUNNING);
    /* Makes sure at least one turn has happened before the pause. */
    Event_WaitInfinite(w.turned);
    CHECK(Thread_Pause(t) == 1);
    CHECK(Thread_GetStatus(t) == TESSALY_PAUSED);
    /* Taken once the thread is paused; the same count after the command proves that running a
       command does not let the loop take a turn. */
    int turns = get(&w, &w.turns);
    current = "command on a paused thread";
    CHECK(Thread_Command(t, w_command, &w) == 1);
    CHECK(get(&w, &w.commands) == 1);
    CHECK(Thread_GetStatusNolock(t) == TESSALY_PAUSED);
    CHECK(get(&w, &w.turns) == turns);
    current = "wait for a paused thread";
    CHECK(Thread_WaitComplete(t) == 0); /* returns, does not hang */
    CHECK(Thread_IsCompleted(t) == 0);
    current = "stop";
    CHECK(Thread_Stop(t) == 1);
    CHECK(Thread_GetStatus(t) == TESSALY_STOPPED);
    CHECK(get(&w, &w.exits) == 1);
    /* A stopped thread refuses the command: w_command would have returned 1, so 0 means it did not
       run. */
    CHECK(Thread_Command(t, w_command, &w) == 0);
    CHECK(Thread_WaitComplete(t) == 0);
    current = "start after stop";
    CHECK(Thread_Start(t) == 1);
    /* Each start after a stop runs init again, pairing it with the exit that the stop ran. */
    CHECK(get(&w, &w.inits) == 2);
    CHECK(Thread_GetStatus(t) == TESSALY_RUNNING);
    Thread_Release(t); /* stops and joins */
    /* The release ran exit a second time, so w has to outlive the handle. */
    CHECK(get(&w, &w.exits) == 2);
    work_done(&w);
}

static void test_thread_completion(void)
{
    current = "loop finishing";
    struct work w;
    work_init(&w);
    w.finishAfter = 3;
    /* Init and exit are optional: both are null here and creation succeeds. */
    void* t = Thread_Create(w_loop, 0, 0, &w, 3);
    CHECK(t != 0);
    CHECK(Thread_SetNextWaitTime(t, 1000) == 1);
    CHECK(Thread_Start(t) == 1);
    CHECK(Thread_WaitComplete(t) == 1);
    CHECK(Thread_IsCompleted(t) == 1);
    CHECK(get(&w, &w.turns) == 3);
    /* Finishing does not change the status: it reads running until Stop, and only
       Thread_IsCompleted and Thread_WaitComplete tell that the loop has ended. */
    CHECK(Thread_GetStatus(t) == TESSALY_RUNNING);
    CHECK(Thread_Pause(t) == 0);
    CHECK(Thread_Command(t, w_command, &w) == 0);
    /* Completion is not used up by the first wait; a second one reports it again. */
    CHECK(Thread_WaitComplete(t) == 1);
    CHECK(Thread_Stop(t) == 1);
    CHECK(Thread_GetStatus(t) == TESSALY_STOPPED);
    Thread_Release(t);

    current = "failing command function";
    /* The struct is reused with turns already at 3. Leaving finishAfter at 3 would end the new
       loop on its first turn, as 4 >= 3, before the command is tried. */
    w.finishAfter = -1;
    t = Thread_Create(w_loop, 0, 0, &w, 2);
    CHECK(Thread_Start(t) == 1);
    /* The command function's own result, 5, comes back to the caller, and the thread counts as
       completed from then on. */
    CHECK(Thread_Command(t, w_failing_command, 0) == 5);
    CHECK(Thread_IsCompleted(t) == 1);
    CHECK(Thread_Command(t, w_command, &w) == 0);
    CHECK(Thread_Stop(t) == 1);
    CHECK(Thread_GetStatus(t) == TESSALY_STOPPED);
    Thread_Release(t);
    work_done(&w);
}

int main(void)
{
    test_null_handles();
    test_event_table();
    test_unlimited_waits();
    test_manual_event_wakes_all();
    test_mutex();
    test_thread_refusals();
    test_thread_lifecycle();
    test_thread_completion();
    if (failures)
        fprintf(stderr, "%d check(s) failed\n", failures);
    else
        printf("all checks passed\n");
    /* Any number of failures gives status 1, so a large count cannot wrap to 0 in the exit code. */
    return failures != 0;
}
