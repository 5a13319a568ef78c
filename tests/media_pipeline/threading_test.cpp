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

#include <chrono>
#include <thread>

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

// A threaded run cut short by Stop (while running or paused) leaves a closed
// file whose every picture decodes, the same on one thread as on many, and
// Stop tells that the run was cut short when it certainly was.
TEST(ConverterThreads, StopPartWayLeavesAFileThatDecodes)
{
    const QString in = MakeMedia("threads_ten.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=10",
                                                     "-f", "lavfi", "-i",
                                                     "sine=frequency=440:sample_rate=48000:duration=10", "-c:v",
                                                     "libx264", "-preset", "veryfast", "-bf", "3", "-c:a", "aac"});
    ASSERT_FALSE(in.isEmpty());
    const struct {
        const char* name;
        const char* container;
        AVCodecID codec;
        bool paused;
    } cases[] = {
        {"cut_mpeg4.avi", "avi", AV_CODEC_ID_MPEG4, false},
        {"cut_mpeg4_paused.avi", "avi", AV_CODEC_ID_MPEG4, true},
        {"cut_h264.mp4", "mp4", AV_CODEC_ID_H264, false},
        {"cut_h264_paused.mp4", "mp4", AV_CODEC_ID_H264, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = ScratchPath(c.name);
        void* h = Converter_Create(0x1B);
        void* cfg = Config_Create();
        Config_SetVideoFormat(cfg, c.codec);
        ASSERT_EQ(Converter_Open(h, in.toUtf8().constData(), out.toUtf8().constData(), c.container, cfg), 1u);
        Config_Release(cfg);
        ASSERT_EQ(Converter_Start(h), 1u);
        while (Converter_GetConvertTime(h) < 500000 && Converter_IsCompleted(h) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (c.paused) {
            ASSERT_EQ(Converter_Pause(h), 1u);
            ASSERT_EQ(Converter_IsCompleted(h), 0u);
        }
        const uint32_t stopped = Converter_Stop(h);
        if (c.paused) {
            EXPECT_EQ(stopped, 0u) << "a run cut short was called whole";
        }
        Converter_Release(h);
        const int packets = PacketCount(out, "video");
        EXPECT_GT(packets, 0);
        const std::vector<FrameSum> one = FrameMd5(out, QString(), true);
        EXPECT_EQ(int(one.size()), packets);
        EXPECT_EQ(Sums(FrameMd5(out)), Sums(one));
    }
}
