// Conversions with the codecs' threads on: the converter decodes on frame
// threads and encodes on the encoders' own threads; what comes out is what
// one thread would give.
#include "api/vantrel.h"
#include "framemd5.h"
#include "pipeline_support.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

using namespace pipetest;

namespace {

// H.264 with B pictures and 4 reference frames: frame threads must wait for
// references and hand pictures back in order.
QString BPictureClip()
{
    return MakeMedia("threads_b.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-c:v",
                                       "libx264", "-preset", "medium", "-bf", "3", "-refs", "4", "-pix_fmt",
                                       "yuv420p"});
}

std::vector<std::string> Sums(const std::vector<FrameSum>& frames)
{
    std::vector<std::string> out;
    for (const FrameSum& f : frames)
        out.push_back(f.md5);
    return out;
}

}  // namespace

// Lossless output: every decoded picture of the threaded conversion is the
// picture a one-threaded decode of the input gives.
TEST(ConverterThreads, LosslessOutputHoldsTheOneThreadDecode)
{
    const QString in = BPictureClip();
    ASSERT_FALSE(in.isEmpty());
    const QString out = ScratchPath("threads_lossless.mkv");
    Conversion how{0x1B, "matroska", [](void* cfg) {
                       Config_SetVideoFormat(cfg, AV_CODEC_ID_FFV1);
                       Config_SetVideoFrameFormat(cfg, AV_PIX_FMT_YUV420P);
                       Config_SetVideoSize(cfg, 320, 240);
                       Config_SetVideoFrameRate(cfg, 25, 1);
                   }};
    const ConversionResult r = Convert(in, out, how);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.stopped, 1u);
    const std::vector<FrameSum> expected = FrameMd5(in, QString(), true);
    ASSERT_EQ(expected.size(), 75u);
    EXPECT_EQ(Sums(FrameMd5(out, QString(), true)), Sums(expected));
}

// Encoders on their own threads (slice threads for MPEG-4, x264's frame
// threads) write streams that a one-threaded decoder reads the same way as
// a threaded one, with every picture there.
TEST(ConverterThreads, ThreadedEncodersWriteStreamsOneThreadDecodes)
{
    const QString in = BPictureClip();
    ASSERT_FALSE(in.isEmpty());
    const struct {
        const char* name;
        const char* container;
        AVCodecID codec;
    } cases[] = {
        {"threads_mpeg4.avi", "avi", AV_CODEC_ID_MPEG4},
        {"threads_h264.mp4", "mp4", AV_CODEC_ID_H264},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = ScratchPath(c.name);
        const AVCodecID codec = c.codec;
        Conversion how{0x1B, c.container, [codec](void* cfg) {
                           Config_SetVideoFormat(cfg, codec);
                           Config_SetVideoSize(cfg, 320, 240);
                           Config_SetVideoFrameRate(cfg, 25, 1);
                       }};
        const ConversionResult r = Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.stopped, 1u);
        const std::vector<FrameSum> one = FrameMd5(out, QString(), true);
        EXPECT_EQ(one.size(), 75u);
        EXPECT_EQ(Sums(FrameMd5(out)), Sums(one));
    }
}
