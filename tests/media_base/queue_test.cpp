// The packet queue.
#include "base/ffmpeg_ptr.h"
#include "base/izmqueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a packet the caller owns until a successful Put hands it to the queue. Size 0 leaves it
// without a payload. The times come in unsigned so that ZM_NOTIME can be passed like any other
// value.
AVPacket* Packet(int size, uint64_t pts, uint64_t dts)
{
    AVPacket* p = av_packet_alloc();
    if (size > 0)
        av_new_packet(p, size);
    p->pts = static_cast<int64_t>(pts);
    p->dts = static_cast<int64_t>(dts);
    return p;
}

// The queue is reference counted, so the smart pointer has to call Release instead of delete.
struct QueueRelease {
    void operator()(IZMQueue* q) const { q->Release(); }
};
using QueuePtr = std::unique_ptr<IZMQueue, QueueRelease>;

TEST(PacketQueue, DurationTable)
{
    constexpr uint64_t N = ZM_NOTIME;
    struct P {
        uint64_t pts, dts;
    };
    struct Case {
        const char* name;
        std::vector<P> packets;
        uint64_t expected;
    };
    // The duration is the tail's time minus the head's, each being the pts or, without one, the
    // dts. In "mixed" the head falls back to 2000 and the tail uses 12000, not its dts of 500,
    // which gives 10000. A missing time at either end or a tail before the head gives 0. Times
    // compare as signed: from -3000 to 1000 is 4000, where an unsigned view would put the head
    // last.
    const Case cases[] = {
        {"empty", {}, 0},
        {"one packet", {{1000, 1000}}, 0},
        {"presentation times", {{1000, 0}, {5000, 0}, {41000, 0}}, 40000},
        {"decoding times when no pts", {{N, 2000}, {N, 9000}}, 7000},
        {"mixed", {{N, 2000}, {12000, 500}}, 10000},
        {"head has no time", {{N, N}, {9000, 9000}}, 0},
        {"tail has no time", {{1000, 1000}, {N, N}}, 0},
        {"tail before head", {{90000, 90000}, {1000, 1000}}, 0},
        {"equal times", {{5000, 5000}, {5000, 5000}}, 0},
        {"negative head (signed)", {{static_cast<uint64_t>(-3000), 0}, {1000, 0}}, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueuePtr q(CZMBase::NewQueue());
        for (const P& p : c.packets)
            ASSERT_EQ(q->Put(Packet(10, p.pts, p.dts)), 1u);
        EXPECT_EQ(q->Duration(), c.expected);
    }
}

TEST(PacketQueue, SizeCountsPayloadBytesAndGetHandsOver)
{
    QueuePtr q(CZMBase::NewQueue());
    // Null is refused and not stored, so a null from Get can only mean an empty queue.
    EXPECT_EQ(q->Put(nullptr), 0u);
    EXPECT_EQ(q->Get(), nullptr);
    EXPECT_EQ(q->Peek(), nullptr);
    AVPacket* a = Packet(1000, 1, 1);
    AVPacket* b = Packet(24, 2, 2);
    // Has no payload, so it adds one to Count and nothing to Size: 1000 + 24 + 0 = 1024.
    AVPacket* c = Packet(0, 3, 3);
    q->Put(a);
    q->Put(b);
    q->Put(c);
    EXPECT_EQ(q->Size(), 1024u);
    EXPECT_EQ(q->Count(), 3u);
    EXPECT_EQ(q->Peek(), a);
    EXPECT_EQ(q->Count(), 3u);

    // Get gives up ownership along with the packet, and its 1000 bytes leave the total at once.
    void* got = q->Get();
    EXPECT_EQ(got, a);
    EXPECT_EQ(q->Size(), 24u);
    EXPECT_EQ(q->Count(), 2u);
    EXPECT_EQ(CZMBase::FreePacket(got), 1u); // the caller's now

    EXPECT_EQ(q->Get(), b);
    EXPECT_EQ(q->Get(), c);
    EXPECT_EQ(q->Get(), nullptr);
    EXPECT_EQ(q->Size(), 0u);
    CZMBase::FreePacket(b);
    CZMBase::FreePacket(c);
    // A queue emptied by Get takes packets again from its head.
    q->Put(Packet(5, 7, 7));
    EXPECT_EQ(q->Count(), 1u);
}

// Clear and the destructor free what the queue holds (checked by the leak sanitizer).
TEST(PacketQueue, ClearAndReleaseFreeHeldPackets)
{
    IZMQueue* q = CZMBase::NewQueue();
    for (int i = 0; i < 5; ++i)
        q->Put(Packet(100, static_cast<uint64_t>(i) * 1000, 0));
    // The fifth packet has pts 4000 and the first has 0.
    EXPECT_EQ(q->Duration(), 4000u);
    EXPECT_EQ(q->Clear(), 1u);
    EXPECT_EQ(q->Count(), 0u);
    EXPECT_EQ(q->Size(), 0u);
    EXPECT_EQ(q->Duration(), 0u);
    // Fills the queue again so that the final Release, not Clear, has packets to free.
    for (int i = 0; i < 3; ++i)
        q->Put(Packet(100, 0, 0));
    EXPECT_EQ(q->Release(), 0);
}

} // namespace
