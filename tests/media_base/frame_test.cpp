// The frame record.
#include "base/ffmpeg_ptr.h"
#include "base/izmframeconfig.h"

#include <gtest/gtest.h>

namespace {

// Checks a record that wraps an AVFrame: a new one holds none, a setter makes one, and later
// setters and getters work on it. Records are held by a pointer whose deleter calls Release(), so
// they go back through their own interface and not through delete. Where the getters alone would
// not show what was stored, a test takes the AVFrame from GetFrameConfig() and looks at it
// directly. The last test hands in a frame from outside, which the record uses but does not own.
struct FrameRelease {
    void operator()(IZMFrameConfig* f) const { f->Release(); }
};
using FramePtr = std::unique_ptr<IZMFrameConfig, FrameRelease>;

TEST(FrameRecord, NewRecordAnswersEmpty)
{
    FramePtr f(CZMBase::NewFrameConfig());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetFrameConfig(), nullptr);
    // AV_PIX_FMT_NONE is -1, read here as unsigned. The audio format answers 0 instead, which is
    // also AV_SAMPLE_FMT_U8, so only the null GetFrameConfig() tells an empty record for certain.
    EXPECT_EQ(f->GetVideoFormat(), 0xFFFFFFFFu);
    EXPECT_EQ(f->GetAudioFormat(), 0u);
    EXPECT_EQ(f->GetFrameTime(), 0u);
    const uint32_t zeros[] = {f->GetVideoWidth(),     f->GetVideoHeight(),     f->GetVideoStride0(),
                              f->GetVideoStride1(),   f->GetVideoStride2(),    f->GetVideoStride3(),
                              f->GetAudioSampleRate(), f->GetAudioChannels(),   f->GetAudioSamples()};
    for (uint32_t z : zeros)
        EXPECT_EQ(z, 0u);
    EXPECT_EQ(f->GetAudioChannelLayout(), 0u);
    const uint8_t* nulls[] = {f->GetVideoData0(), f->GetVideoData1(), f->GetVideoData2(),
                              f->GetVideoData3(), f->GetAudioData()};
    for (const uint8_t* p : nulls)
        EXPECT_EQ(p, nullptr);
}

TEST(FrameRecord, VideoSettersReachTheFrame)
{
    FramePtr f(CZMBase::NewFrameConfig());
    uint8_t planes[4][16];
    EXPECT_EQ(f->SetVideoFormat(AV_PIX_FMT_BGRA), 1u);
    EXPECT_NE(f->GetFrameConfig(), nullptr);
    EXPECT_EQ(f->SetVideoSize(320, 240), 1u);
    // 1280 is 320 pixels of 4 bytes. The other strides, 11 to 13, fit no real picture but differ,
    // so a mixed-up plane would show. Buffers of 16 bytes are enough because the record keeps the
    // addresses and no pixel is touched.
    EXPECT_EQ(f->SetVideoData0(planes[0], 1280), 1u);
    EXPECT_EQ(f->SetVideoData1(planes[1], 11), 1u);
    EXPECT_EQ(f->SetVideoData2(planes[2], 12), 1u);
    EXPECT_EQ(f->SetVideoData3(planes[3], 13), 1u);
    EXPECT_EQ(f->SetFrameTime(40000), 1u);
    EXPECT_EQ(f->GetVideoFormat(), static_cast<uint32_t>(AV_PIX_FMT_BGRA));
    EXPECT_EQ(f->GetVideoWidth(), 320u);
    EXPECT_EQ(f->GetVideoHeight(), 240u);
    EXPECT_EQ(f->GetVideoStride0(), 1280u);
    EXPECT_EQ(f->GetVideoStride3(), 13u);
    EXPECT_EQ(f->GetVideoData0(), planes[0]);
    EXPECT_EQ(f->GetVideoData2(), planes[2]);
    EXPECT_EQ(f->GetFrameTime(), 40000u);
    // One SetFrameTime() call has to fill all three timestamps, whichever of them a later reader
    // of the frame looks at.
    const AVFrame* av = static_cast<AVFrame*>(f->GetFrameConfig());
    EXPECT_EQ(av->pts, 40000);
    EXPECT_EQ(av->pkt_dts, 40000);
    EXPECT_EQ(av->best_effort_timestamp, 40000);
}

TEST(FrameRecord, RotationAndMirrorAreIndependent)
{
    FramePtr f(CZMBase::NewFrameConfig());
    EXPECT_EQ(f->SetVideoMirror(1), 1u);
    EXPECT_EQ(f->SetVideoRotate(90), 1u);
    // Taken once and used to the end: the later setters change this same frame and do not replace
    // it.
    void* av = f->GetFrameConfig();
    EXPECT_EQ(CZMBase::GetFrameMirror(av), 1u);
    EXPECT_EQ(CZMBase::GetFrameDegree(av), 90u);
    // Each value is changed while the other is set, so a setter that cleared both would lose the
    // 90 here, or the mirror 2 at the next rotation.
    EXPECT_EQ(f->SetVideoMirror(2), 1u);
    EXPECT_EQ(CZMBase::GetFrameDegree(av), 90u);
    EXPECT_EQ(CZMBase::GetFrameMirror(av), 2u);
    EXPECT_EQ(f->SetVideoRotate(270), 1u);
    EXPECT_EQ(CZMBase::GetFrameMirror(av), 2u);
    EXPECT_EQ(CZMBase::GetFrameDegree(av), 270u);
}

// FFmpeg's default layout for a channel count.
uint64_t DefaultLayout(int channels)
{
    AVChannelLayout l{};
    av_channel_layout_default(&l, channels);
    // The mask field has a meaning only in native order; for any other order the answer is 0.
    const uint64_t mask = l.order == AV_CHANNEL_ORDER_NATIVE ? l.u.mask : 0;
    av_channel_layout_uninit(&l);
    return mask;
}

TEST(FrameRecord, AudioChannelsAndLayouts)
{
    struct Case {
        const char* name;
        // Picks the setter under test, and with it whether value is a channel count or a layout
        // mask.
        bool byCount;
        uint64_t value;
        uint32_t channels;
        uint64_t layout;
    };
    const Case cases[] = {
        {"six by count", true, 6, 6, DefaultLayout(6)},
        {"two by count", true, 2, 2, AV_CH_LAYOUT_STEREO},
        {"mono by count", true, 1, 1, AV_CH_LAYOUT_MONO},
        {"stereo layout", false, AV_CH_LAYOUT_STEREO, 2, AV_CH_LAYOUT_STEREO},
        {"7.1 layout", false, AV_CH_LAYOUT_7POINT1, 8, AV_CH_LAYOUT_7POINT1},
        {"no layout", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePtr f(CZMBase::NewFrameConfig());
        f->SetAudioChannels(3); // something to replace
        if (c.byCount)
            EXPECT_EQ(f->SetAudioChannels(static_cast<uint32_t>(c.value)), 1u);
        else
            EXPECT_EQ(f->SetAudioChannelLayout(c.value), 1u);
        // Setting either one has to bring the other along: the 7.1 mask has eight bits set, so the
        // count becomes 8, and a mask of 0 has to take the earlier 3 down to 0.
        EXPECT_EQ(f->GetAudioChannels(), c.channels);
        EXPECT_EQ(f->GetAudioChannelLayout(), c.layout);
    }
    FramePtr f(CZMBase::NewFrameConfig());
    uint8_t samples[4096];
    f->SetAudioFormat(AV_SAMPLE_FMT_S16);
    f->SetAudioSampleRate(44100);
    f->SetAudioData(samples, 1024);
    EXPECT_EQ(f->GetAudioFormat(), static_cast<uint32_t>(AV_SAMPLE_FMT_S16));
    EXPECT_EQ(f->GetAudioSampleRate(), 44100u);
    EXPECT_EQ(f->GetAudioSamples(), 1024u);
    EXPECT_EQ(f->GetAudioData(), samples);
}

// Adopting frees the record's own frame; the adopted frame stays its owner's
// (the sanitizers catch a leak or a double free here).
TEST(FrameRecord, AdoptedFrameStaysTheCallers)
{
    ZMFramePtr foreign = ZMMakeFrame();
    foreign->width = 17;
    foreign->format = AV_PIX_FMT_YUV420P;
    foreign->pts = 1234;
    {
        FramePtr f(CZMBase::NewFrameConfig());
        f->SetVideoSize(1, 1); // owns a frame now
        EXPECT_EQ(f->SetFrameConfig(foreign.get()), 1u);
        EXPECT_EQ(f->GetFrameConfig(), foreign.get());
        EXPECT_EQ(f->GetVideoWidth(), 17u);
        EXPECT_EQ(f->GetVideoFormat(), static_cast<uint32_t>(AV_PIX_FMT_YUV420P));
        // Only pts was filled in on this frame, so 1234 shows that the time is read from there.
        EXPECT_EQ(f->GetFrameTime(), 1234u);
        f->SetVideoSize(20, 10); // setters now write into the adopted frame
    }
    // Read after the record is gone: the frame is still alive and holds the width written through
    // the record, 20 in place of 17.
    EXPECT_EQ(foreign->width, 20);
    {
        FramePtr f(CZMBase::NewFrameConfig());
        f->SetFrameConfig(foreign.get());
        f->SetFrameConfig(nullptr); // letting go of a foreign frame frees nothing
        EXPECT_EQ(f->GetFrameConfig(), nullptr);
    }
}

} // namespace
