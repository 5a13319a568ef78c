// The encoder thread of a conversion: what it writes is exactly what the
// encoder gives on the caller's thread, in the same order, though the caller
// reuses its picture at once; a packet that cannot be written, or a picture
// the encoder refuses, is remembered and everything after it is freed.
#include "pipeline/zmencodestage.h"

#include "codecconfig/izmcodecconfig.h"
#include "encode/izmencoder.h"
#include "encode/zmencoderselect.h"
#include "filter/zmframeutil.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

struct ContextDeleter {
    void operator()(AVCodecContext* c) const { CZMBase::FreeEncCodec(c); }
};
using Settings = std::unique_ptr<AVCodecContext, ContextDeleter>;

constexpr int kWidth = 320, kHeight = 240, kFrames = 40;

// What identifies a written packet.
struct Written {
    int64_t pts, dts;
    int flags;
    std::string data;
    bool operator==(const Written& o) const
    {
        return pts == o.pts && dts == o.dts && flags == o.flags && data == o.data;
    }
};

Written Describe(void* p)
{
    const AVPacket* pkt = static_cast<const AVPacket*>(p);
    return {pkt->pts, pkt->dts, pkt->flags, std::string(reinterpret_cast<const char*>(pkt->data), pkt->size)};
}

CZMRef<IZMVideoEncoder> MakeEncoder(uint32_t codec, const char* container)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(codec);
    cfg->SetVideoBitRate(400);
    const ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, kWidth, kHeight, 25, 1, 0, 0};
    Settings s(ZMSelectVideoEncoder(src, av_guess_format(container, nullptr, nullptr), cfg->GetVideoConfig()));
    return CZMRef<IZMVideoEncoder>(s ? CZMBase::NewVideoEncoder(s.get()) : nullptr);
}

// The producer's way: one output picture, drawn anew for each frame once
// nobody else holds it.
bool DrawPicture(ZMFramePtr& f, int n)
{
    if (!ZMEnsurePicture(f, AV_PIX_FMT_YUV420P, kWidth, kHeight))
        return false;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? kWidth / 2 : kWidth, h = plane ? kHeight / 2 : kHeight;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->data[plane][y * f->linesize[plane] + x] = static_cast<uint8_t>(x * 3 + y * 2 + n * 7 + plane * 50);
    }
    CZMBase::SetFrameTime(f.get(), static_cast<uint64_t>(n) * 40000);
    return true;
}

std::vector<Written> EncodeOnThisThread(IZMVideoEncoder* enc)
{
    std::vector<Written> out;
    ZMFramePtr picture;
    for (int n = 0; n < kFrames; ++n) {
        EXPECT_TRUE(DrawPicture(picture, n));
        for (void* p = enc->Encode(picture.get()); p; p = enc->Encode(nullptr)) {
            out.push_back(Describe(p));
            CZMBase::FreePacket(p);
        }
    }
    while (void* p = enc->Flush()) {
        out.push_back(Describe(p));
        CZMBase::FreePacket(p);
    }
    return out;
}

CZMEncodeStage::Steps StepsFor(IZMVideoEncoder* enc, std::vector<Written>& written, std::mutex& lock,
                               int failAt = -1)
{
    return {[enc](void* f) { return enc->Encode(f); }, [enc]() { return enc->Flush(); },
            [&written, &lock, failAt](void* p) {
                std::lock_guard<std::mutex> hold(lock);
                const bool ok = static_cast<int>(written.size()) != failAt;
                if (ok)
                    written.push_back(Describe(p));
                CZMBase::FreePacket(p);
                return ok;
            },
            [enc]() { return enc->Refused() == 1; }};
}

}  // namespace

TEST(EncodeStage, WritesWhatTheEncoderGivesOnTheCallersThread)
{
    const struct {
        const char* what;
        uint32_t codec;
        const char* container;
    } cases[] = {
        {"MPEG-4 (slice threads)", AV_CODEC_ID_MPEG4, "avi"},
        {"H.264 (lookahead, B pictures, its own threads)", AV_CODEC_ID_H264, "mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CZMRef<IZMVideoEncoder> enc = MakeEncoder(c.codec, c.container);
        ASSERT_TRUE(enc);
        const std::vector<Written> expected = EncodeOnThisThread(enc.get());
        ASSERT_GE(expected.size(), static_cast<size_t>(kFrames));

        std::vector<Written> written;
        std::mutex lock;
        CZMEncodeStage stage(2, StepsFor(enc.get(), written, lock));
        // Two runs: a stage ended and started again behaves as a new one.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            ASSERT_EQ(enc->Reset(), 1u);
            written.clear();
            ZMFramePtr picture;
            for (int n = 0; n < kFrames; ++n) {
                ASSERT_TRUE(DrawPicture(picture, n));
                ASSERT_TRUE(stage.Submit(picture.get()));
            }
            stage.Finish();
            EXPECT_FALSE(stage.Failed());
            std::lock_guard<std::mutex> hold(lock);
            EXPECT_EQ(written.size(), expected.size());
            EXPECT_TRUE(written == expected);
            stage.Shutdown();
        }
    }
}

TEST(EncodeStage, AFailedWriteIsKeptUntilCleared)
{
    CZMRef<IZMVideoEncoder> enc = MakeEncoder(AV_CODEC_ID_MPEG4, "avi");
    ASSERT_TRUE(enc);
    std::vector<Written> written;
    std::mutex lock;
    CZMEncodeStage stage(3, StepsFor(enc.get(), written, lock, 5));
    ZMFramePtr picture;
    bool refused = false;
    for (int n = 0; n < kFrames && !refused; ++n) {
        ASSERT_TRUE(DrawPicture(picture, n));
        refused = !stage.Submit(picture.get());
    }
    // Each frame waits behind at most three more, so the failure at the sixth
    // packet has been seen long before the last frame.
    EXPECT_TRUE(refused);
    stage.Finish(); // what was queued is encoded and freed, nothing more written
    EXPECT_TRUE(stage.Failed());
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(written.size(), 5u);
    }
    EXPECT_FALSE(stage.Submit(picture.get())); // the output is no longer whole

    stage.ClearFailure();
    ASSERT_EQ(enc->Reset(), 1u);
    {
        std::lock_guard<std::mutex> hold(lock);
        written.clear();
    }
    ASSERT_TRUE(DrawPicture(picture, 0));
    EXPECT_TRUE(stage.Submit(picture.get()));
    stage.Finish();
    EXPECT_FALSE(stage.Failed());
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(written.size(), 1u);
}

TEST(EncodeStage, APictureTheEncoderRefusesFailsTheStage)
{
    // MPEG-2 counts in whole pictures and refuses a second picture on the
    // tick of the one before.
    CZMRef<IZMVideoEncoder> enc = MakeEncoder(AV_CODEC_ID_MPEG2VIDEO, "dvd");
    ASSERT_TRUE(enc);
    std::vector<Written> written;
    std::mutex lock;
    CZMEncodeStage stage(2, StepsFor(enc.get(), written, lock));
    ZMFramePtr picture;
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(DrawPicture(picture, n));
        if (n == 5)
            CZMBase::SetFrameTime(picture.get(), 4 * 40000);
        if (!stage.Submit(picture.get()))
            break;
    }
    stage.Finish();
    EXPECT_EQ(enc->Refused(), 1u);
    EXPECT_TRUE(stage.Failed());

    // A new run starts whole.
    stage.ClearFailure();
    ASSERT_EQ(enc->Reset(), 1u);
    EXPECT_EQ(enc->Refused(), 0u);
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(DrawPicture(picture, n));
        ASSERT_TRUE(stage.Submit(picture.get()));
    }
    stage.Finish();
    EXPECT_FALSE(stage.Failed());
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_GE(written.size(), 10u);
}
