// Reference counting, construct-then-Open, shared process-wide objects.
#include "base/izmsync.h"
#include "base/zmbase.h"
#include "services/zmsharedinstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts the living CTestThing instances: the constructor adds one and the destructor takes one
// away, so a leak leaves it above 0. The tests share it, so each has to bring it back to 0 before
// it ends. It is atomic because instances are also made on worker threads.
std::atomic<int> g_alive{0};

class ITestThing : public IZMBase {
public:
    virtual int Value() = 0;
};

class CTestThing : public CZMObject<ITestThing> {
public:
    CTestThing() { ++g_alive; }
    // Allocates first and then returns the result the test asked for, so a refused open happens
    // while the object already holds memory.
    uint32_t Open(int value, uint32_t result)
    {
        m_value = value;
        m_buffer = new char[64]; // released by Close: a failed Open must not leak it
        return result;
    }
    int Value() override { return m_value; }

protected:
    // Protected, so outside code cannot delete an instance and has to go through Release. Deleting
    // m_buffer is fine without an Open too, as it is then null.
    ~CTestThing() override
    {
        delete[] m_buffer;
        --g_alive;
    }

private:
    int m_value = 0;
    char* m_buffer = nullptr;
};

TEST(ObjectModel, ReleaseTable)
{
    struct Case {
        // Release returns the count that is left. With 3 extra references the object holds 4, so
        // the first Release returns 3 and the object lives on.
        int extraRefs;
        int32_t firstRelease;
        bool aliveAfter;
    };
    const Case cases[] = {{0, 0, false}, {1, 1, true}, {3, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extraRefs);
        ITestThing* t = ZMNewOpened<CTestThing>(5, 1u);
        ASSERT_NE(t, nullptr);
        // A new object starts with one reference, so the first AddRef returns 2.
        for (int i = 0; i < c.extraRefs; ++i)
            EXPECT_EQ(t->AddRef(), i + 2);
        EXPECT_EQ(t->Release(), c.firstRelease);
        EXPECT_EQ(g_alive.load() == 1, c.aliveAfter);
        for (int i = 0; i < c.extraRefs; ++i)
            t->Release();
        EXPECT_EQ(g_alive.load(), 0);
    }
}

TEST(ObjectModel, OpenResultDecidesTheInstance)
{
    // Only a result of exactly 1 keeps the instance. Other nonzero values such as 2 count as
    // failure, and the half-opened object must be gone at once.
    for (uint32_t result : {0u, 2u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ZMNewOpened<CTestThing>(1, result), nullptr);
        EXPECT_EQ(g_alive.load(), 0);
    }
    ITestThing* t = ZMNewOpened<CTestThing>(42, 1u);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Value(), 42);
    t->Release();
}

TEST(ObjectModel, CountsSurviveConcurrentAddRefAndRelease)
{
    ITestThing* t = ZMNewOpened<CTestThing>(1, 1u);
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([t] {
            // Each pair is balanced, so after 160000 of them only the first reference is left. A
            // lost update would destroy the object early or leave the count too high.
            for (int i = 0; i < 20000; ++i) {
                t->AddRef();
                t->Release();
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(g_alive.load(), 1);
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(g_alive.load(), 0);
}

TEST(ObjectModel, RefHolderReleasesOnce)
{
    {
        CZMRef<ITestThing> a(ZMNewOpened<CTestThing>(1, 1u));
        CZMRef<ITestThing> b = a;
        // The count goes 1 for a, which takes over the new object's reference, 2 for the copy b,
        // and 3 for c, because Share adds one to a raw pointer. The AddRef below therefore returns
        // 4.
        CZMRef<ITestThing> c = CZMRef<ITestThing>::Share(a.get());
        EXPECT_EQ(a->AddRef(), 4);
        a->Release();
        // After detach, c no longer releases anything, so its reference has to be dropped by hand
        // through raw. The end of the scope drops those of a and b.
        ITestThing* raw = c.detach();
        raw->Release();
    }
    EXPECT_EQ(g_alive.load(), 0);
}

// Many threads asking at once get one object, each with a reference of its own.
TEST(SharedInstance, MadeOnceUnderConcurrentFirstUse)
{
    std::atomic<int> made{0};
    std::vector<ITestThing*> got(16, nullptr);
    {
        ZMSharedInstance<ITestThing> shared;
        std::vector<std::thread> threads;
        for (size_t i = 0; i < got.size(); ++i)
            threads.emplace_back([&, i] {
                // Each thread writes only its own element of got, and the vector is not resized,
                // so no lock is needed. The elements are read after the joins.
                got[i] = shared.Get([&]() -> ITestThing* {
                    ++made;
                    return ZMNewOpened<CTestThing>(7, 1u);
                });
            });
        for (std::thread& th : threads)
            th.join();
        EXPECT_EQ(made.load(), 1);
        for (ITestThing* p : got) {
            EXPECT_EQ(p, got[0]);
            p->Release();
        }
        EXPECT_EQ(g_alive.load(), 1); // the process's own reference
    }
    EXPECT_EQ(g_alive.load(), 0);     // dropped with the holder
}

TEST(SharedInstance, FailedMakeIsTriedAgainAndFreeForgets)
{
    ZMSharedInstance<ITestThing> shared;
    // A null result is not remembered, so the next Get calls its maker again.
    EXPECT_EQ(shared.Get([] { return static_cast<ITestThing*>(nullptr); }), nullptr);
    ITestThing* a = shared.Get([] { return ZMNewOpened<CTestThing>(1, 1u); });
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(shared.Free(), 1u);
    EXPECT_EQ(g_alive.load(), 1); // the caller's reference keeps it
    ITestThing* b = shared.Get([] { return ZMNewOpened<CTestThing>(2, 1u); });
    // The addresses are sure to differ only because a is still held here; a freed object's address
    // could be used again.
    EXPECT_NE(a, b);
    EXPECT_EQ(b->Value(), 2);
    a->Release();
    b->Release();
    shared.Free();
    EXPECT_EQ(g_alive.load(), 0);
}

} // namespace
