// The converter at the edges of what it is given, through the exported
// functions: a frame its own encoder refuses, pictures no encoder can take,
// and a transport stream whose pictures pause for seconds.
#include "api/vantrel.h"
#include "framemd5.h"
#include "pipeline_support.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace pipetest;

namespace {

// One second of a 440 Hz tone in 32-bit float samples; with `broken`, the
// samples from 0.5 s to 0.55 s are not numbers (0/0), which an AAC encoder
// refuses to take.
QString FloatTone(const QString& name, bool broken)
{
    const QString wave = "0.5*sin(2*PI*440*t)";
    const QString expr = broken ? "if(between(t,0.5,0.55),0/0," + wave + ")" : wave;
    return MakeMedia(name, {"-f", "lavfi", "-i", "aevalsrc='" + expr + "':s=44100:d=1", "-c:a", "pcm_f32le"});
}

// A transport stream of 100 pictures at 25 per second whose times pause for
// five seconds after the 50th: the pictures before the pause end at about
// 2 s of the stream, the ones after it begin about 7 s in.
QString PausedTransportStream()
{
    return MakeMedia("paused.ts", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4", "-vf",
                                   "setpts=PTS+if(gte(N\\,50)\\,5/TB\\,0)", "-fps_mode", "passthrough", "-c:v",
                                   "mpeg2video", "-g", "25", "-f", "mpegts"});
}

}  // namespace

// A frame the converter's own encoder refuses is a hole in the output: the
// run is not whole, and Stop says so. The same tone without the broken
// samples converts whole.
TEST(ConverterEdges, AFrameItsEncoderRefusesMakesTheRunNotWhole)
{
    struct Case {
        const char* what;
        bool broken;
        uint32_t stopped;
    } cases[] = {
        {"a tone", false, 1},
        {"a tone with samples that are not numbers", true, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString in = FloatTone(QString("float_tone%1.wav").arg(c.broken ? "_broken" : ""), c.broken);
        ASSERT_FALSE(in.isEmpty());
        Conversion how;
        how.container = "mp4"; // its sound is AAC
        const ConversionResult r = Convert(in, ScratchPath(QString("refused%1.mp4").arg(n++)), how);
        ASSERT_EQ(r.opened, 1u);
        ASSERT_EQ(r.started, 1u);
        EXPECT_EQ(r.hasAudio, 1u);
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, c.stopped);
    }
}

// Pictures that pause for seconds (a camera that stopped sending, a
// recording paused and resumed) are kept where they are: every picture is
// converted, the pause stays a pause, and the output lasts as long as the
// input.
TEST(ConverterEdges, APauseInATransportStreamIsKept)
{
    const QString in = PausedTransportStream();
    ASSERT_FALSE(in.isEmpty());
    const std::vector<FrameSum> source = FrameMd5(in);
    ASSERT_EQ(source.size(), 100u);
    const double inputSeconds = source.back().seconds - source.front().seconds;
    ASSERT_NEAR(inputSeconds, 8.96, 0.05);

    const QString out = ScratchPath("paused.mkv");
    Conversion how;
    how.container = "matroska";
    const ConversionResult r = Convert(in, out, how);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.stopped, 1u);
    const std::vector<FrameSum> pictures = FrameMd5(out);
    ASSERT_EQ(pictures.size(), 100u) << "pictures were lost or made up";
    EXPECT_NEAR(pictures.back().seconds - pictures.front().seconds, inputSeconds, 0.1);
    double longestGap = 0;
    for (size_t i = 1; i < pictures.size(); ++i)
        longestGap = std::max(longestGap, pictures[i].seconds - pictures[i - 1].seconds);
    EXPECT_NEAR(longestGap, 5.04, 0.1) << "the pause";
}

// A source with pictures whose asked video codec cannot be encoded: the open
// fails and leaves no file, rather than a file of sound called whole. Asking
// for no pictures, or a container that carries none, still gives the sound.
TEST(ConverterEdges, PicturesThatCannotBeEncodedFailTheOpen)
{
    const QString in = MakeMedia("refused_pictures.mp4",
                                 {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.2", "-f", "lavfi",
                                  "-i", "sine=duration=0.2", "-c:v", "libx264", "-c:a", "aac", "-shortest"});
    ASSERT_FALSE(in.isEmpty());
    const struct {
        const char* what;
        const char* container;
        uint32_t videoCodec; // 0: the container's
        bool opens;
        const char* codecs; // what the file holds when it opens
    } cases[] = {
        // FFmpeg decodes VP6 but has no encoder for it.
        {"matroska with a codec no encoder makes", "matroska", AV_CODEC_ID_VP6, false, nullptr},
        {"avi with a codec no encoder makes", "avi", AV_CODEC_ID_VP6, false, nullptr},
        {"no pictures asked", "matroska", 0xFFFFFFFFu, true, "vorbis"},
        {"WAV carries no pictures", "wav", 0, true, "pcm_s16le"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = ScratchPath(QString("refused_pictures%1.%2").arg(n++).arg(c.container));
        void* h = Converter_Create(0x1B);
        void* cfg = Config_Create();
        if (c.videoCodec)
            Config_SetVideoFormat(cfg, c.videoCodec);
        const uint32_t opened = Converter_Open(h, in.toUtf8().constData(), out.toUtf8().constData(), c.container, cfg);
        Config_Release(cfg);
        EXPECT_EQ(opened, c.opens ? 1u : 0u);
        EXPECT_EQ(Converter_HasVideo(h), 0u);
        if (c.opens) {
            EXPECT_EQ(Converter_HasAudio(h), 1u);
            ASSERT_EQ(Converter_Start(h), 1u);
            EXPECT_TRUE(WaitCompleted(h));
            EXPECT_EQ(Converter_Stop(h), 1u);
            EXPECT_EQ(CodecNames(out), c.codecs);
        } else {
            EXPECT_FALSE(QFileInfo::exists(out)) << "a refused open left a file";
            EXPECT_EQ(Converter_Start(h), 0u);
        }
        Converter_Release(h);
    }
}
