// Engine services: pictures, time stamps, rotation word, flags, renderer
// choice, the clock, logging, effect hooks, stream parameters.
#include "base/ffmpeg_ptr.h"
#include "base/izmeffect.h"
#include "base/izmframeconfig.h"
#include "base/zmclock.h"
#include "base/zmstreamparams.h"
#include "effect/vxeffectengine.h"
#include "services/zmlog.h"
#include "services/zmrendererchoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Puts the bytes together lowest first, whatever the byte order of the host. The top byte is
// widened to unsigned before the shift, because a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
uint32_t Le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t Le16(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

// Frame configurations are reference counted, so they are given back with Release and not deleted.
struct FrameRelease {
    void operator()(IZMFrameConfig* f) const { f->Release(); }
};
using FramePtr = std::unique_ptr<IZMFrameConfig, FrameRelease>;

// The stride is signed here but handed on as unsigned, so a negative one travels as its 32-bit
// pattern: -9 becomes 0xFFFFFFF7. The callers keep the pixels alive until AllocImage has run.
FramePtr Picture(uint32_t format, uint32_t w, uint32_t h, uint8_t* data, int32_t stride)
{
    FramePtr f(CZMBase::NewFrameConfig());
    f->SetVideoFormat(format);
    f->SetVideoSize(w, h);
    f->SetVideoData0(data, static_cast<uint32_t>(stride));
    return f;
}

TEST(AllocImage, HeaderTable)
{
    struct Case {
        const char* name;
        uint32_t format, w, h;
        uint32_t bpp, rowSize, header, compression;
    };
    // A row is the width times the bytes per pixel, rounded up to a multiple of 4: 3 BGR24 pixels
    // take 9 bytes and become 12, while 5 BGRA pixels take 20 and stay. The header is 14 + 40 = 54
    // bytes, and RGB565 adds three 4-byte colour masks for 66. Compression 3 tells a reader that
    // those masks are there.
    const Case cases[] = {
        {"3x2 BGR24", AV_PIX_FMT_BGR24, 3, 2, 24, 12, 54, 0},
        {"5x3 BGRA", AV_PIX_FMT_BGRA, 5, 3, 32, 20, 54, 0},
        {"3x2 RGB565", AV_PIX_FMT_RGB565LE, 3, 2, 16, 8, 66, 3},
        {"1x1 BGR24", AV_PIX_FMT_BGR24, 1, 1, 24, 4, 54, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source stride equals the padded row size, so the buffer also has bytes behind the
        // padding.
        std::vector<uint8_t> src(c.rowSize * c.h, 0xAB);
        FramePtr f = Picture(c.format, c.w, c.h, src.data(), static_cast<int32_t>(c.rowSize));
        uint8_t* out = nullptr;
        ASSERT_EQ(CZMBase::AllocImage(&out, f.get()), 1u);
        ASSERT_NE(out, nullptr);
        // For 3x2 BGR24 this is 54 + 12 * 2 = 78 bytes.
        const uint32_t total = c.header + c.rowSize * c.h;
        EXPECT_EQ(out[0], 'B');
        EXPECT_EQ(out[1], 'M');
        EXPECT_EQ(Le32(out + 2), total);
        EXPECT_EQ(Le32(out + 6), 0u);
        EXPECT_EQ(Le32(out + 10), c.header);
        EXPECT_EQ(Le32(out + 14), 40u);
        EXPECT_EQ(Le32(out + 18), c.w);
        // A negative height marks the rows as stored from the top down, so they can follow the
        // order of the source.
        EXPECT_EQ(static_cast<int32_t>(Le32(out + 22)), -static_cast<int32_t>(c.h));
        EXPECT_EQ(Le16(out + 26), 1u);
        EXPECT_EQ(Le16(out + 28), c.bpp);
        EXPECT_EQ(Le32(out + 30), c.compression);
        EXPECT_EQ(Le32(out + 34), c.rowSize * c.h);
        // The resolution and palette fields stay 0.
        for (int i = 38; i < 54; ++i)
            EXPECT_EQ(out[i], 0) << i;
        // Red has the upper 5 bits, green the middle 6 and blue the lower 5. The masks sit between
        // the 40-byte info header and the pixels, which is why the pixels start at 66 here.
        if (c.bpp == 16) {
            EXPECT_EQ(Le32(out + 54), 0xF800u);
            EXPECT_EQ(Le32(out + 58), 0x07E0u);
            EXPECT_EQ(Le32(out + 62), 0x001Fu);
        }
        EXPECT_EQ(out[c.header], 0xAB);
        // For 3x2 BGR24 the last byte is padding. It is still 0xAB because the source stride of 12
        // covers the whole padded row.
        EXPECT_EQ(out[total - 1], 0xAB);
        // A second picture into a pointer that already holds one is refused.
        uint8_t* keep = out;
        EXPECT_EQ(CZMBase::AllocImage(&out, f.get()), 0u);
        EXPECT_EQ(out, keep);
        EXPECT_EQ(CZMBase::FreeImage(out), 1u);
    }
}

TEST(AllocImage, Refusals)
{
    uint8_t pixels[64] = {};
    struct Case {
        const char* name;
        uint32_t format, w, h;
    };
    // Each row breaks one condition. At 70000 x 70000 BGRA the pixels alone need 280000 * 70000 =
    // 19.6 billion bytes, while a 32-bit field ends just below 4.3 billion.
    const Case cases[] = {
        {"planar YUV", AV_PIX_FMT_YUV420P, 4, 4},
        {"RGB24 (not BGR)", AV_PIX_FMT_RGB24, 4, 4},
        // More than the 32-bit size fields of the file can describe.
        {"70000 x 70000 BGRA", AV_PIX_FMT_BGRA, 70000, 70000},
        // Heights the signed height field cannot hold negated (no pixels, so
        // the size fields alone would let them through).
        {"0 x 2^31 BGR24", AV_PIX_FMT_BGR24, 0, 0x80000000u},
        {"0 x 2^32-1 BGRA", AV_PIX_FMT_BGRA, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePtr f = Picture(c.format, c.w, c.h, pixels, 16);
        uint8_t* out = nullptr;
        EXPECT_EQ(CZMBase::AllocImage(&out, f.get()), 0u);
        EXPECT_EQ(out, nullptr);
    }
    uint8_t* out = nullptr;
    EXPECT_EQ(CZMBase::AllocImage(nullptr, nullptr), 0u);
    EXPECT_EQ(CZMBase::AllocImage(&out, nullptr), 0u);
    // A configuration on which nothing has been set is refused just like a missing one.
    FramePtr empty(CZMBase::NewFrameConfig());
    EXPECT_EQ(CZMBase::AllocImage(&out, empty.get()), 0u);
    EXPECT_EQ(CZMBase::FreeImage(nullptr), 0u);
}

// Bytes of address space this process has mapped (0 if unknown).
uint64_t MappedBytes()
{
    // Linux lists one "Name: value" entry per line here. The loop takes the first word of each
    // line and skips the rest until it meets VmSize, whose value is in units of 1024 bytes.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

// Run in the child process of a death test: with the address space limited
// to a little above what is mapped already, a 768 MiB picture cannot be
// allocated. Exits 0 when AllocImage reports that as a failure.
[[noreturn]] void AllocImageUnderAddressLimit()
{
    // The exit code tells what went wrong: 1 means AllocImage did not report the failure, 2 that
    // the current size or limit could not be read, and 3 that the new limit could not be set.
    uint8_t pixels[16] = {};
    // Stride 0: even a wrongly made picture would read nothing past `pixels`.
    FramePtr f = Picture(AV_PIX_FMT_BGR24, 16384, 16384, pixels, 0);
    rlimit limit;
    // Measured after the frame configuration is made, so that its memory is already part of the
    // figure.
    const uint64_t mapped = MappedBytes();
    if (mapped == 0 || getrlimit(RLIMIT_AS, &limit) != 0)
        _exit(2);
    // Leaves 256 MiB for small allocations, while the picture needs 16384 * 3 * 16384 bytes = 768
    // MiB and cannot fit.
    limit.rlim_cur = mapped + (256ULL << 20);
    // The soft limit cannot go above the hard one, so that case is caught before the call.
    if ((limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) ||
        setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(3);
    uint8_t* out = nullptr;
    const uint32_t result = CZMBase::AllocImage(&out, f.get());
    // Leaves at once without running exit handlers or destructors, so nothing that happens at a
    // normal exit can change the code the parent checks.
    _exit(result == 0 && out == nullptr ? 0 : 1);
}

// Adds an option to a sanitizer's option list for the scope.
class ScopedSanitizerOption {
public:
    // Keeps the variable's name as a bare pointer, so the string must outlive this object; the
    // callers pass literals. The old value is copied, because the pointer from getenv may no
    // longer hold after setenv.
    ScopedSanitizerOption(const char* variable, const char* option) : m_variable(variable)
    {
        const char* old = std::getenv(variable);
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        // Options are joined with a colon, so an old value of "a=1" becomes "a=1:" followed by the
        // new option. An empty old value gets no leading colon.
        const std::string value = m_hadOld && !m_old.empty() ? m_old + ":" + option : option;
        setenv(variable, value.c_str(), 1);
    }
    // A variable that was unset is removed again, and one that was set but empty goes back to
    // empty.
    ~ScopedSanitizerOption()
    {
        if (m_hadOld)
            setenv(m_variable, m_old.c_str(), 1);
        else
            unsetenv(m_variable);
    }

private:
    const char* m_variable;
    std::string m_old;
    bool m_hadOld = false;
};

// A malloc that refuses the picture makes AllocImage fail. The death test's
// child is a fresh run of this program (so the sanitizers read the options
// set here and return null instead of stopping on the refused allocation).
TEST(AllocImageDeathTest, RefusedAllocationIsAFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both variables have to be in place before EXPECT_EXIT starts the child, since a sanitizer
    // reads its options at start-up. The one in this process has already done so.
    ScopedSanitizerOption asan("ASAN_OPTIONS", "allocator_may_return_null=1");
    ScopedSanitizerOption tsan("TSAN_OPTIONS", "allocator_may_return_null=1");
    EXPECT_EXIT(AllocImageUnderAddressLimit(), testing::ExitedWithCode(0), "");
}

// Source rows are read only within their stride: a tight picture (stride
// below the padded row) and a bottom-up picture (negative stride), each in a
// buffer of exactly its size, so any over-read is caught by the sanitizer.
TEST(AllocImage, ReadsOnlyWithinSourceRows)
{
    // Three BGR24 pixels take 9 bytes, and the file pads each row to 12. The source rows have no
    // padding, so copying 12 bytes from one would run into the next row or past the buffer.
    const uint32_t w = 3, h = 4, rowBytes = 9, rowSize = 12;
    struct Case {
        const char* name;
        bool bottomUp;
    };
    for (const Case& c : {Case{"tight stride", false}, Case{"negative stride", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> src(rowBytes * h);
        // Gives each source byte its own value, from 0 up to 3 * 16 + 8 = 56, so a swapped row or
        // a shifted column shows up.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < rowBytes; ++x)
                src[y * rowBytes + x] = static_cast<uint8_t>(y * 16 + x);
        // Bottom-up: data points at the last stored row and walks upwards.
        uint8_t* first = c.bottomUp ? src.data() + (h - 1) * rowBytes : src.data();
        // With -9 the rows are reached from offset 27 down through 18 and 9 to 0, which are the
        // four rows of the 36-byte buffer.
        const int32_t stride = c.bottomUp ? -static_cast<int32_t>(rowBytes) : static_cast<int32_t>(rowBytes);
        FramePtr f = Picture(AV_PIX_FMT_BGR24, w, h, first, stride);
        uint8_t* out = nullptr;
        ASSERT_EQ(CZMBase::AllocImage(&out, f.get()), 1u);
        for (uint32_t y = 0; y < h; ++y) {
            // Output row 0 is the row the data pointer starts at, so for the bottom-up picture it
            // is stored row 3.
            const uint32_t srcRow = c.bottomUp ? h - 1 - y : y;
            const uint8_t* row = out + 54 + y * rowSize;
            for (uint32_t x = 0; x < rowBytes; ++x)
                EXPECT_EQ(row[x], src[srcRow * rowBytes + x]) << y << "," << x;
            // The 3 bytes that fill up each row must be written as zeros, not taken from the
            // source.
            for (uint32_t x = rowBytes; x < rowSize; ++x)
                EXPECT_EQ(row[x], 0) << "padding " << y;
        }
        CZMBase::FreeImage(out);
    }
}

TEST(TimeStamps, PacketsAndFrames)
{
    // Null is answered with a plain result: the getters report no time, and the setters and
    // FreePacket return 0.
    EXPECT_EQ(CZMBase::GetPacketPTS(nullptr), ZM_NOTIME);
    EXPECT_EQ(CZMBase::GetPacketDTS(nullptr), ZM_NOTIME);
    EXPECT_EQ(CZMBase::SetPacketPTS(nullptr, 1), 0u);
    EXPECT_EQ(CZMBase::SetPacketDTS(nullptr, 1), 0u);
    EXPECT_EQ(CZMBase::FreePacket(nullptr), 0u);
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, 100);
    EXPECT_EQ(CZMBase::GetPacketPTS(p), ZM_NOTIME); // a new packet has no time
    EXPECT_EQ(CZMBase::SetPacketPTS(p, 5000), 1u);
    EXPECT_EQ(CZMBase::SetPacketDTS(p, 4000), 1u);
    EXPECT_EQ(CZMBase::GetPacketPTS(p), 5000u);
    EXPECT_EQ(CZMBase::GetPacketDTS(p), 4000u);
    EXPECT_EQ(CZMBase::FreePacket(p), 1u); // payload and record (leak sanitizer)

    constexpr uint64_t N = ZM_NOTIME;
    struct Case {
        uint64_t bestEffort, pts, dts, expected;
    };
    // The first time that is known wins, in the order best effort, pts, dts. With no best-effort
    // time, pts 20 and dts 30 give 20.
    const Case cases[] = {{10, 20, 30, 10}, {N, 20, 30, 20}, {N, N, 30, 30}, {N, N, N, N}};
    ZMFramePtr f = ZMMakeFrame();
    // One frame serves all the rows, so each round has to set all three fields or a time from the
    // row before would count.
    for (const Case& c : cases) {
        f->best_effort_timestamp = static_cast<int64_t>(c.bestEffort);
        f->pts = static_cast<int64_t>(c.pts);
        f->pkt_dts = static_cast<int64_t>(c.dts);
        EXPECT_EQ(CZMBase::GetFrameTime(f.get()), c.expected);
    }
    EXPECT_EQ(CZMBase::GetFrameTime(nullptr), N);
    EXPECT_EQ(CZMBase::SetFrameTime(nullptr, 1), 0u);
    // Writes all three fields, so whichever one a later reader prefers holds the new time.
    EXPECT_EQ(CZMBase::SetFrameTime(f.get(), 777), 1u);
    EXPECT_EQ(f->best_effort_timestamp, 777);
    EXPECT_EQ(f->pts, 777);
    EXPECT_EQ(f->pkt_dts, 777);
}

TEST(RotationWord, Table)
{
    struct Case {
        uint32_t start;
        bool setMirror;
        uint32_t value;
        uint32_t expected;
    };
    // The top two bits hold the mirror value and the bits below them the degrees, and each setter
    // leaves the other part alone. Mirror 1 set on a word of 90 gives 0x40000000 | 90, and mirror
    // 0 set on 0xC0000000 | 270 leaves 270.
    const Case cases[] = {
        {0, false, 90, 90},
        {0x40000000u | 90, false, 180, 0x40000000u | 180},
        {90, true, 1, 0x40000000u | 90},
        {0xC0000000u | 270, true, 0, 270},
        {0, true, 3, 0xC0000000u},
        {0x40000000u, false, 0x40000005u, 0x40000005u}, // degrees are not masked
    };
    for (const Case& c : cases) {
        // The setters change the word in place, so each row works on a copy.
        uint32_t w = c.start;
        EXPECT_EQ(c.setMirror ? CZMBase::SetMirror(&w, c.value) : CZMBase::SetDegree(&w, c.value), 1u);
        EXPECT_EQ(w, c.expected);
    }
    // The top two bits are both set, which is 3, and the low byte 0x5A is 90.
    EXPECT_EQ(CZMBase::GetMirror(0xC000005Au), 3u);
    EXPECT_EQ(CZMBase::GetDegree(0xC000005Au), 90u);
    EXPECT_EQ(CZMBase::SetMirror(nullptr, 1), 0u);
    EXPECT_EQ(CZMBase::SetDegree(nullptr, 1), 0u);
    EXPECT_EQ(CZMBase::GetFrameMirror(nullptr), 0u);
    EXPECT_EQ(CZMBase::SetFrameDegree(nullptr, 90), 0u);
}

TEST(FilterFlags, DefaultsAndKinds)
{
    // Indexed by filter kind. Kinds 0 to 4 exist; for kind 5 the getter returns 0 and the setter
    // refuses.
    const uint32_t defaults[5] = {0, 0, 1, 1, 1};
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(CZMBase::GetVideoFilterFlag(k), defaults[k]) << k;
    EXPECT_EQ(CZMBase::GetVideoFilterFlag(5), 0u);
    EXPECT_EQ(CZMBase::SetVideoFilterFlag(5, 9), 0u);
    // The value is stored as given and not cut down to 0 or 1, so 9 reads back as 9.
    EXPECT_EQ(CZMBase::SetVideoFilterFlag(0, 9), 1u);
    EXPECT_EQ(CZMBase::GetVideoFilterFlag(0), 9u);
    // The flags belong to the whole process, so the default goes back in place for the tests that
    // run later.
    CZMBase::SetVideoFilterFlag(0, 0);
    EXPECT_EQ(CZMBase::GetAudioFilterFlag(0), 0u);
    // Audio has kind 0 only, so setting kind 1 is refused and it still reads as 0 further down.
    EXPECT_EQ(CZMBase::SetAudioFilterFlag(1, 1), 0u);
    EXPECT_EQ(CZMBase::SetAudioFilterFlag(0, 1), 1u);
    EXPECT_EQ(CZMBase::GetAudioFilterFlag(0), 1u);
    EXPECT_EQ(CZMBase::GetAudioFilterFlag(1), 0u);
    CZMBase::SetAudioFilterFlag(0, 0);
}

using A = ZMRendererAttempt;
constexpr ZMRendererKind CB = ZM_RENDERER_CALLBACK;
constexpr ZMRendererKind AQ = ZM_RENDERER_QUEUE;

// The renderer lists are shared by the whole process. Clearing them in a destructor means that
// later tests start without lists however the test is left.
struct ListsReset {
    ~ListsReset()
    {
        CZMBase::SetVideoRendererFormats(nullptr, 0);
        CZMBase::SetAudioRendererFormats(nullptr, 0);
        CZMBase::SetVideoRendererInstances(nullptr, 0);
        CZMBase::SetAudioRendererInstances(nullptr, 0);
    }
};

TEST(RendererChoice, VideoTable)
{
    ListsReset reset;
    const uint32_t bgrFirst[] = {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGRA};
    // 7 is skipped, 1 and 0 each give a callback renderer, and 0xFFFFFFFF ends the list, so the
    // last 0 is not reached. Two renderers with two formats each make the four attempts expected
    // below.
    const uint32_t ids[] = {7, 1, 0, 0xFFFFFFFF, 0};
    struct Case {
        const char* name;
        const uint32_t* formats;
        uint32_t nFormats;
        const uint32_t* instances;
        uint32_t nInstances;
        uint32_t asked;
        std::vector<A> expected;
    };
    // The attempts go renderer by renderer. For each one the asked format comes first if it is
    // listed, and then the others follow in list order.
    const std::vector<Case> cases = {
        {"no lists: BGRA whatever was asked", nullptr, 0, nullptr, 0, 0, {{CB, AV_PIX_FMT_BGRA}}},
        {"listed format first", bgrFirst, 2, nullptr, 0, AV_PIX_FMT_BGRA,
         {{CB, AV_PIX_FMT_BGRA}, {CB, AV_PIX_FMT_BGR24}}},
        {"unlisted: the list's first", bgrFirst, 2, nullptr, 0, AV_PIX_FMT_RGB565LE,
         {{CB, AV_PIX_FMT_BGR24}, {CB, AV_PIX_FMT_BGRA}}},
        {"instances: 1 and 0 are callbacks, others skipped, end mark stops", bgrFirst, 2, ids, 5,
         AV_PIX_FMT_BGR24,
         {{CB, AV_PIX_FMT_BGR24}, {CB, AV_PIX_FMT_BGRA}, {CB, AV_PIX_FMT_BGR24}, {CB, AV_PIX_FMT_BGRA}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists are set again for each row, and a null list with count 0 clears what the row
        // before left behind.
        EXPECT_EQ(CZMBase::SetVideoRendererFormats(c.formats, c.nFormats), 1u);
        EXPECT_EQ(CZMBase::SetVideoRendererInstances(c.instances, c.nInstances), 1u);
        EXPECT_EQ(ZMVideoRendererAttempts(c.asked), c.expected);
    }
}

TEST(RendererChoice, AudioTable)
{
    ListsReset reset;
    const uint32_t s16Only[] = {AV_SAMPLE_FMT_S16};
    // For audio, 0 stands for the callback renderer and 1 for the queue, while in the video test
    // both numbers gave a callback. Without an instance list only the queue is tried.
    const uint32_t both[] = {0, 1};
    struct Case {
        const char* name;
        const uint32_t* formats;
        uint32_t nFormats;
        const uint32_t* instances;
        uint32_t nInstances;
        uint32_t asked;
        std::vector<A> expected;
    };
    // A planar format is first turned into its packed twin. Without a format list that twin is
    // tried first, followed by FLT, S16 and U8 without repeating it; S64 is tried although it is
    // not one of those three. With a list, a format that is not on it is not tried, so FLTP
    // against S16 alone leaves S16.
    const std::vector<Case> cases = {
        {"planar float becomes float", nullptr, 0, nullptr, 0, AV_SAMPLE_FMT_FLTP,
         {{AQ, AV_SAMPLE_FMT_FLT}, {AQ, AV_SAMPLE_FMT_S16}, {AQ, AV_SAMPLE_FMT_U8}}},
        {"planar S16 becomes S16", nullptr, 0, nullptr, 0, AV_SAMPLE_FMT_S16P,
         {{AQ, AV_SAMPLE_FMT_S16}, {AQ, AV_SAMPLE_FMT_FLT}, {AQ, AV_SAMPLE_FMT_U8}}},
        // Its packed twin is not "five below" in today's numbering.
        {"planar S64 becomes S64", nullptr, 0, nullptr, 0, AV_SAMPLE_FMT_S64P,
         {{AQ, AV_SAMPLE_FMT_S64}, {AQ, AV_SAMPLE_FMT_FLT}, {AQ, AV_SAMPLE_FMT_S16}, {AQ, AV_SAMPLE_FMT_U8}}},
        {"packed stays", nullptr, 0, nullptr, 0, AV_SAMPLE_FMT_U8,
         {{AQ, AV_SAMPLE_FMT_U8}, {AQ, AV_SAMPLE_FMT_FLT}, {AQ, AV_SAMPLE_FMT_S16}}},
        {"format list, unlisted asked", s16Only, 1, nullptr, 0, AV_SAMPLE_FMT_FLTP,
         {{AQ, AV_SAMPLE_FMT_S16}}},
        {"instances callback then queue", s16Only, 1, both, 2, AV_SAMPLE_FMT_S16,
         {{CB, AV_SAMPLE_FMT_S16}, {AQ, AV_SAMPLE_FMT_S16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZMBase::SetAudioRendererFormats(c.formats, c.nFormats);
        CZMBase::SetAudioRendererInstances(c.instances, c.nInstances);
        EXPECT_EQ(ZMAudioRendererAttempts(c.asked), c.expected);
    }
}

TEST(EngineClock, ReplaceableForTests)
{
    const uint64_t real = CZMBase::MDate();
    EXPECT_GT(real, 1600000000ULL * 1000000ULL); // wall-clock microseconds
    {
        ZMManualClock manual(5000000);
        // Declared after the manual clock, so it is destroyed first and the system clock is back
        // before the manual one goes away.
        ZMScopedClock use(&manual);
        EXPECT_EQ(CZMBase::MDate(), 5000000u);
        // With the manual clock in place, sleeping moves the time on by the amount asked for, so
        // the result is exact.
        CZMBase::Sleep(40000);
        EXPECT_EQ(CZMBase::MDate(), 5040000u);
        CZMBase::Sleep(0x100000010ULL); // only the low 32 bits count
        // 0x100000010 is cut to 0x10, which is 16 microseconds.
        EXPECT_EQ(CZMBase::MDate(), 5040016u);
        manual.Advance(1);
        EXPECT_EQ(CZMBase::MDate(), 5040017u);
    }
    EXPECT_GE(CZMBase::MDate(), real);
    EXPECT_EQ(ZMSetClock(nullptr), ZMGetClock()); // the system clock stays in place
}

// Turns plain arguments into the va_list that ZMFormatLogLine needs. A line that is filtered out
// comes back as a marker text, so the table can tell it from an empty line.
std::string Format(void* ctx, int level, const char* fmt, ...)
{
    char line[ZM_LOG_LINE_SIZE];
    va_list args;
    va_start(args, fmt);
    const bool kept = ZMFormatLogLine(line, sizeof line, ctx, level, fmt, args);
    va_end(args);
    return kept ? std::string(line) : std::string("<dropped>");
}

// FFmpeg asks for a context's name through a function pointer in its class, so the test has to
// supply one.
const char* MpegName(void*)
{
    return "mpeg";
}

TEST(Log, LineFormatTable)
{
    AVClass mpegClass{};
    mpegClass.class_name = "mpeg";
    mpegClass.item_name = MpegName;
    // FFmpeg takes a context to be a struct whose first member points to its AVClass. A pointer to
    // this pointer therefore passes for a context without a real demuxer.
    const AVClass* mpegCtx = &mpegClass;
    void* mpeg = &mpegCtx;
    struct Case {
        void* ctx;
        int level;
        const char* fmt;
        std::string expected;
    };
    // Levels go up in steps of 8, each with its own label. Of the three rows with the mpeg context
    // only the first is dropped; the other two differ from it in the level or in one letter of the
    // text, and are kept.
    const Case cases[] = {
        {nullptr, 0, "a\n", "[null] PANIC: a\n"},
        {nullptr, 8, "b", "[null] FATAL: b"},
        {nullptr, 16, "c", "[null] ERROR: c"},
        {nullptr, 24, "d", "[null] WARNING: d"},
        {nullptr, 32, "e", "[null] INFO: e"},
        {nullptr, 40, "f", "[null] VERBOSE: f"},
        {nullptr, 48, "g", "[null] DEBUG: g"},
        {nullptr, -8, "h", "[null] QUIET: h"},
        {nullptr, 56, "i", "[null] UNKNOWN: i"},
        {mpeg, 48, "first_dts %d\n", "<dropped>"},
        {mpeg, 32, "first_dts %d\n", "[mpeg] INFO: first_dts 7\n"},
        {mpeg, 48, "first_dt %d\n", "[mpeg] DEBUG: first_dt 7\n"},
    };
    // The 7 goes to every row; a format without a conversion ignores it.
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.ctx, c.level, c.fmt, 7), c.expected) << c.fmt;
    // A line longer than the buffer is cut, never overrun.
    const std::string big(ZM_LOG_LINE_SIZE * 2, 'x');
    const std::string cut = Format(nullptr, 32, "%s", big.c_str());
    // One place of the buffer is taken by the closing zero byte.
    EXPECT_EQ(cut.size(), ZM_LOG_LINE_SIZE - 1);
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. The flush
// pushes text still held by stdio into the capture before it is read.
std::string Captured(void (*fn)())
{
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Log, PrintSwitchAndRegistrationCount)
{
    CZMBase::EnablePrintLog(0);
    EXPECT_EQ(Captured([] { CZMBase::DebugLog("quiet %d\n", 1); }), "");
    CZMBase::EnablePrintLog(1);
    EXPECT_EQ(Captured([] { CZMBase::DebugLog("loud %d\n", 2); }), "[null] DEBUG: loud 2\n");
    EXPECT_EQ(Captured([] {
                  va_list none{};
                  (void)none;
                  // DebugVLog takes a va_list, and only a function with variable arguments can
                  // make one, so this local struct carries such a function. Lines sent this way
                  // are marked [vvvv] instead of [null].
                  struct V {
                      static void Call(int level, const char* fmt, ...)
                      {
                          va_list a;
                          va_start(a, fmt);
                          CZMBase::DebugVLog(level, fmt, a);
                          va_end(a);
                      }
                  };
                  V::Call(24, "engine %s\n", "says");
              }),
              "[vvvv] WARNING: engine says\n");

    // FFmpeg's own messages come through the engine while registered.
    CZMBase::RegisterAVLog(1);
    CZMBase::RegisterAVLog(1);
    // Registrations are counted: two on and one off leave one, so the callback stays until the
    // next call with 0.
    CZMBase::RegisterAVLog(0);
    EXPECT_EQ(Captured([] { av_log(nullptr, AV_LOG_ERROR, "from ffmpeg\n"); }), "[null] ERROR: from ffmpeg\n");
    CZMBase::RegisterAVLog(0);
    // With the count at 0, FFmpeg's default callback is back. It writes to stderr, so nothing
    // reaches the captured stdout.
    EXPECT_EQ(Captured([] { av_log(nullptr, AV_LOG_ERROR, "unheard\n"); }), "");
    // The lock registration is counted and changes nothing.
    EXPECT_EQ(CZMBase::RegisterAVLock(1), 1u);
    EXPECT_EQ(CZMBase::RegisterAVLock(0), 1u);
    CZMBase::EnablePrintLog(0);
}

// Pipelines made and destroyed on several threads at once register and
// unregister concurrently: no registration may be lost, or the callback would
// be left installed (or removed) against the count.
TEST(Log, RegistrationsFromManyThreadsStayCounted)
{
    CZMBase::EnablePrintLog(1);
    // This outer registration keeps the count at 1 or more while the threads run, so none of their
    // 400000 pairs may take the callback out.
    CZMBase::RegisterAVLog(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 50000; ++i) {
                CZMBase::RegisterAVLog(1);
                CZMBase::RegisterAVLog(0);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // A lost registration would let the count reach 0 too early and this line would be missing. A
    // lost removal would leave the callback in place, and the "gone" line below would still be
    // printed.
    EXPECT_EQ(Captured([] { av_log(nullptr, AV_LOG_ERROR, "still\n"); }), "[null] ERROR: still\n");
    CZMBase::RegisterAVLog(0);
    EXPECT_EQ(Captured([] { av_log(nullptr, AV_LOG_ERROR, "gone\n"); }), "");
    CZMBase::EnablePrintLog(0);
}

// Each thread formats into its own line buffer: lines logged at the same
// moment come out whole.
TEST(Log, ConcurrentLinesStayWhole)
{
    CZMBase::EnablePrintLog(1);
    testing::internal::CaptureStdout();
    constexpr int kLines = 200;
    auto writer = [](char c) {
        // A line of one repeated letter shows at once if text from the other thread got in. With
        // its prefix and newline it has to fit into ZM_LOG_LINE_SIZE, or the newline would be cut
        // off and the lines would run together.
        const std::string body(3000, c);
        for (int i = 0; i < kLines; ++i)
            CZMBase::DebugLog("%s\n", body.c_str());
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    // Both threads must be done before the capture is read, or late lines would be missing from
    // the counts.
    a.join();
    b.join();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    CZMBase::EnablePrintLog(0);
    int as = 0, bs = 0;
    size_t pos = 0;
    const std::string prefix = "[null] DEBUG: ";
    while (pos < out.size()) {
        const size_t end = out.find('\n', pos);
        // This has to stop the test: npos + 1 wraps to 0, so going on would start again from the
        // first line without end.
        ASSERT_NE(end, std::string::npos);
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        // Also stops the test, because substr below throws if the line is shorter than the prefix.
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0);
        const std::string body = line.substr(prefix.size());
        if (body == std::string(3000, 'a'))
            ++as;
        else if (body == std::string(3000, 'b'))
            ++bs;
        else
            ADD_FAILURE() << "mixed line";
    }
    // Whole lines alone are not enough; the counts show that none was lost either.
    EXPECT_EQ(as, kLines);
    EXPECT_EQ(bs, kLines);
}

TEST(EffectHooks, NoEngineNoEffects)
{
    // With no effect engine the hooks return null, so code that asks for an effect has to cope
    // with getting none.
    EXPECT_EQ(vxCreateEffectEngine(), nullptr);
    EXPECT_EQ(CZMBase::NewVideoEffect(), nullptr);
    EXPECT_EQ(CZMBase::NewAudioEffect(), nullptr);
}

TEST(StreamParams, CopiesAreDeepAndFillDecoderContexts)
{
    ZMStreamParams a;
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a.Type(), AVMEDIA_TYPE_UNKNOWN);
    a.codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    a.codecpar->codec_id = AV_CODEC_ID_H264;
    a.codecpar->width = 160;
    a.codecpar->height = 120;
    // The codec parameters free this block through FFmpeg, so it has to come from FFmpeg's
    // allocator. Decoders may read a little past the data, which is why zeroed padding follows the
    // 8 bytes; extradata_size does not count it.
    a.codecpar->extradata = static_cast<uint8_t*>(av_mallocz(8 + AV_INPUT_BUFFER_PADDING_SIZE));
    a.codecpar->extradata_size = 8;
    std::memcpy(a.codecpar->extradata, "\x01\x64\x00\x0d\xff\xe1\x00\x19", 8);
    a.timeBase = {1, 12800};
    a.frameRate = {25, 1};
    a.videoInfo.rotation = 90;

    ZMStreamParams b = a;
    // Both the parameter block and the extradata inside it need an address of their own. If the
    // copies shared either one, it would be freed twice.
    EXPECT_NE(b.codecpar.get(), a.codecpar.get());
    EXPECT_NE(b.codecpar->extradata, a.codecpar->extradata);
    EXPECT_EQ(std::memcmp(b.codecpar->extradata, a.codecpar->extradata, 8), 0);
    EXPECT_EQ(b.CodecId(), AV_CODEC_ID_H264);
    EXPECT_EQ(b.videoInfo.rotation, 90u);
    // Replaces the parameters a held, so the read through b below works only if b has its own.
    a = ZMStreamParams(); // the copy outlives its source
    EXPECT_EQ(b.codecpar->width, 160);

    ZMCodecContextPtr ctx(avcodec_alloc_context3(nullptr));
    ASSERT_TRUE(b.ToContext(ctx.get()));
    EXPECT_EQ(ctx->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(ctx->width, 160);
    EXPECT_EQ(ctx->extradata_size, 8);
    // The packet time base becomes one microsecond, not the stream's own 1/12800, which fits the
    // engine's times.
    EXPECT_EQ(ctx->pkt_timebase.num, 1);
    EXPECT_EQ(ctx->pkt_timebase.den, 1000000);
    EXPECT_EQ(ctx->framerate.num, 25);

    ZMStreamParams c;
    // Set by hand to differ from the packet time base, so the 25 read back below shows that
    // FromContext takes time_base and not the 1000000 of pkt_timebase.
    ctx->time_base = {1, 25};
    ASSERT_TRUE(c.FromContext(ctx.get()));
    EXPECT_EQ(c.codecpar->height, 120);
    EXPECT_EQ(c.timeBase.den, 25);
    EXPECT_FALSE(c.FromStream(nullptr));
    EXPECT_FALSE(c.ToContext(nullptr));
}

} // namespace
