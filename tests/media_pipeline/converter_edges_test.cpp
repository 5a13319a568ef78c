// The converter at the edges of what it is given, through the exported
// functions: a frame its own encoder refuses, and a transport stream whose
// pictures pause for seconds.
#include "api/vantrel.h"
#include "framemd5.h"
#include "pipeline_support.h"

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
