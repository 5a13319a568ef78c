// The pipeline frame: settings carried to the worker, and the preview.
#include "base/izmsync.h"
#include "filter/izmvideofilter.h"
#include "pipeline/zmpipeline.h"
#include "render/izmrenderer.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// These tests drive ZMRunCommand against a live worker thread, then CZMPreview without a window.
// For the commands, a worker repeats CountingLoop, which counts its turns in a shared LoopState;
// the test thread reads that count through WaitTurns to tell whether the worker still runs after a
// command. The preview tests set a source first, then build the renderer through Alloc or SetView
// and check its size and whether a conversion filter came with it.
struct LoopState {
    std::atomic<int> turns{0};
};

uint32_t CountingLoop(void* user)
{
    // The count is atomic because the worker raises it while the test thread polls it.
    static_cast<LoopState*>(user)->turns++;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 1;
}

// A minute at most: only a stopped worker takes that long, however busy the machine.
bool WaitTurns(const LoopState& s, int atLeast)
{
    for (int i = 0; i < 60000 && s.turns < atLeast; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Compared once more, since the loop above also ends when its 60000 polls run out.
    return s.turns >= atLeast;
}

}  // namespace

// A setting that fails on the worker answers its own result, runs once, and
// the worker goes on with its steps.
TEST(PipelineCommand, FailingSettingRunsOnceAndKeepsWorkerRunning)
{
    // Declared before the worker, so it is destroyed after it: the loop holds a bare pointer to
    // this state.
    LoopState state;
    CZMRef<IZMThread> worker(CZMBase::NewThread(CountingLoop, nullptr, nullptr, &state, 2));
    ASSERT_TRUE(worker);
    ASSERT_EQ(worker->Start(), 1u);
    ASSERT_TRUE(WaitTurns(state, 3));

    struct Case {
        // 7 is neither of the usual 0 and 1, so it shows that the answer comes back unchanged and
        // not as a mere yes or no.
        uint32_t answer;
    } cases[] = {{0}, {1}, {7}};
    for (const Case& c : cases) {
        // Plain variables suffice only because ZMRunCommand returns after the setting has run; the
        // lambda also holds them by reference.
        int calls = 0;
        std::thread::id where;
        const uint32_t r = ZMRunCommand(worker.get(), [&] {
            ++calls;
            where = std::this_thread::get_id();
            return c.answer;
        });
        EXPECT_EQ(r, c.answer);
        EXPECT_EQ(calls, 1) << "answer " << c.answer;
        EXPECT_NE(where, std::this_thread::get_id()) << "ran on the caller's thread";
        // Read after the command, so earlier turns cannot satisfy the wait: at 12 turns it waits
        // for 15.
        const int before = state.turns;
        EXPECT_TRUE(WaitTurns(state, before + 3)) << "the worker stopped after answer " << c.answer;
        EXPECT_EQ(worker->IsCompleted(), 0u);
        EXPECT_EQ(worker->GetStatus(), 1u);
    }
    worker->Stop();
}

// Without a worker to take it (none, or one that has ended) the setting runs
// once, on the caller's thread.
TEST(PipelineCommand, WithoutWorkerRunsOnCallerOnce)
{
    LoopState state;
    CZMRef<IZMThread> ended(CZMBase::NewThread(CountingLoop, nullptr, nullptr, &state, 2));
    ASSERT_TRUE(ended);
    ended->Start();
    ended->Stop();
    IZMThread* workers[] = {nullptr, ended.get()};
    for (IZMThread* w : workers) {
        int calls = 0;
        std::thread::id where;
        EXPECT_EQ(ZMRunCommand(w, [&] {
                      ++calls;
                      where = std::this_thread::get_id();
                      return 0u;
                  }),
                  0u);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(where, std::this_thread::get_id());
    }
}

TEST(Preview, SizeCapAndConversionFilter)
{
    // The renderer's own format: what it answers for a BGRA request.
    CZMRef<IZMVideoRenderer> probe(CZMBase::NewVideoRenderer(AV_PIX_FMT_BGRA, 64, 64));
    ASSERT_TRUE(probe);
    const uint32_t own = probe->GetFormat();
    // Any format that differs from the renderer's own, so that a filter is needed even where the
    // size fits.
    const uint32_t other = own == AV_PIX_FMT_YUV420P ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;

    // Width is capped at 2048 and height at 1536, each by itself: 2000x2000 becomes 2000x1536. A
    // filter is expected when the format differs or a cap changed the size.
    struct Case {
        uint32_t format, width, height;
        uint32_t wantWidth, wantHeight;
        bool filter;
    } cases[] = {
        {other, 3840, 2160, 2048, 1536, true},
        {own, 3840, 2160, 2048, 1536, true},
        {own, 1280, 720, 1280, 720, false},
        {other, 1280, 720, 1280, 720, true},
        {own, 2048, 1536, 2048, 1536, false},
        {own, 2000, 2000, 2000, 1536, true},
    };
    for (const Case& c : cases) {
        CZMPreview preview;
        preview.SetSource(c.format, c.width, c.height);
        ASSERT_EQ(preview.Alloc(), 1u);
        ASSERT_NE(preview.Renderer(), nullptr);
        EXPECT_EQ(preview.Renderer()->GetWidth(), c.wantWidth) << c.width << "x" << c.height;
        EXPECT_EQ(preview.Renderer()->GetHeight(), c.wantHeight) << c.width << "x" << c.height;
        EXPECT_EQ(preview.Filter() != nullptr, c.filter) << c.width << "x" << c.height << " format " << c.format;
    }
}

TEST(Preview, NullViewReleasesAndNextViewRebuilds)
{
    CZMPreview preview;
    preview.SetSource(AV_PIX_FMT_YUV420P, 320, 240);
    int view = 0;
    preview.SetView(&view);
    // No Alloc came before: SetView with a view builds the renderer itself.
    ASSERT_NE(preview.Renderer(), nullptr);
    EXPECT_EQ(preview.SetView(nullptr), 1u);
    EXPECT_EQ(preview.Renderer(), nullptr);
    EXPECT_EQ(preview.Filter(), nullptr);
    // The source set at the start outlives the release, so no second SetSource is needed.
    preview.SetView(&view);
    EXPECT_NE(preview.Renderer(), nullptr);
}

TEST(Preview, NoSourceNoRenderer)
{
    CZMPreview preview;
    EXPECT_EQ(preview.Alloc(), 0u);
    EXPECT_EQ(preview.SetMaxRate(25), 0u);
    EXPECT_EQ(preview.Renderer(), nullptr);
}
