// libTessaly seen from C++: the classes behind the handles are exported with
// their factories, and a handle is the object's interface pointer.
#include "base/izmsync.h"
#include "sync/zmthread.h"
#include "tessaly.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(TessalyClasses, HandlesAreTheInterfacePointers)
{
    void* e = Event_Create(1);
    ASSERT_NE(e, nullptr);
    IZMEvent* event = static_cast<IZMEvent*>(e);
    EXPECT_EQ(event->Set(), 1u);
    EXPECT_EQ(Event_Check(e), 1u);
    EXPECT_EQ(Event_Wait(e, 0), 1u);
    // The event was created auto-reset, so the successful wait above used up the signal.
    EXPECT_EQ(event->Check(), 0u);
    // One reference count serves both views: AddRef raises it to 2, the flat release drops it to
    // 1, and the last Release returns 0.
    EXPECT_EQ(event->AddRef(), 2);
    Event_Release(e);
    EXPECT_EQ(event->Release(), 0);

    IZMMutex* m = CZMBase::NewMutex();
    ASSERT_NE(m, nullptr);
    {
        CZMAutoLock lock(m);
        // Starts at 1, so the 0 expected below can only come from the trylock. Another thread must
        // try, because the mutex is recursive and would let its owner in again.
        uint32_t got = 1;
        std::thread other([&] { got = Mutex_Trylock(m); });
        other.join();
        EXPECT_EQ(got, 0u);
    }
    EXPECT_EQ(Mutex_Trylock(m), 1u);
    EXPECT_EQ(Mutex_Unlock(m), 1u);
    Mutex_Release(m);
    EXPECT_NE(CZMBase::MDate(), 0u);
}

TEST(TessalyClasses, WorkerMadeByTheClassAnswersTheFlatFunctions)
{
    std::atomic<int> turns{0};
    // The loop returns 0 on its first turn, which finishes it; hence exactly one turn is counted.
    IZMThread* t = CZMThread::NewInstance(
        [](void* u) -> uint32_t {
            ++*static_cast<std::atomic<int>*>(u);
            return 0;
        },
        nullptr, nullptr, &turns, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Thread_GetStatus(t), TESSALY_CREATED);
    EXPECT_EQ(Thread_Start(t), 1u);
    EXPECT_EQ(Thread_WaitComplete(t), 1u);
    EXPECT_EQ(turns.load(), 1);
    EXPECT_EQ(t->IsCompleted(), 1u);
    // A finished worker still takes a Stop before its status reads stopped.
    EXPECT_EQ(Thread_Stop(t), 1u);
    EXPECT_EQ(t->GetStatus(), static_cast<uint32_t>(TESSALY_STOPPED));
    Thread_Release(t);
}

} // namespace
