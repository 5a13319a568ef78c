// Fixed-quality video: an output made without a bit rate costs what the
// ffmpeg program's -q:v at the same quantiser costs, at the same PSNR.
#include "api/vantrel.h"
#include "ffprobe_json.h"
#include "pipeline_support.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace pipetest;

namespace {

// Average PSNR (dB) of a file's pictures against the source's, paired by
// index; -1 when ffmpeg failed.
double Psnr(const QString& file, const QString& source)
{
    QByteArray out, err;
    // Both inputs are restamped from the frame index at 25 fps, so picture 10 sits at 0.4 s in
    // each whatever timestamps its container gave it. The null output discards the pictures; only
    // the log matters.
    const int rc = testsupport::runProgram(
        "ffmpeg", {"-nostdin", "-hide_banner", "-i", file, "-i", source, "-lavfi",
                   "[0:v]setpts=N/(25*TB)[a];[1:v]setpts=N/(25*TB)[b];[a][b]psnr", "-f", "null", "-"},
        &out, &err);
    // The psnr filter logs its summary to stderr, so the search is in err, and the last match is
    // the final figure.
    const int at = err.lastIndexOf("average:");
    if (rc != 0 || at < 0)
        return -1;
    // Skips the 8 characters of "average:" and reads up to the next space: "average:38.21 min:..."
    // gives 38.21. Unparsable text gives 0, which the callers' checks above 0 reject along with
    // -1.
    return err.mid(at + 8).split(' ').value(0).toDouble();
}

}  // namespace

TEST(FixedQuality, CostsWhatFfmpegQvCostsAtTheSameQuality)
{
    // A low CRF keeps the source's own loss small. It holds 50 pictures: 2 seconds at 25 fps.
    const QString in = MakeMedia("quality_src.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=2",
                                                     "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(in.isEmpty());
    const struct {
        const char* name;
        const char* container;
        AVCodecID codec;
        const char* ffmpegCodec;
    } cases[] = {
        {"q_mpeg4.avi", "avi", AV_CODEC_ID_MPEG4, "mpeg4"},
        {"q_msmpeg4.avi", "avi", AV_CODEC_ID_MSMPEG4V3, "msmpeg4"},
        {"q_mjpeg.avi", "avi", AV_CODEC_ID_MJPEG, "mjpeg"},
        {"q_flv1.flv", "flv", AV_CODEC_ID_FLV1, "flv"},
        {"q_mpeg2.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, "mpeg2video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString ours = ScratchPath(c.name);
        // The prefix goes in front so the extension survives, from which ffmpeg picks the
        // container.
        const QString theirs = ScratchPath(QString("ffmpeg_") + c.name);
        const AVCodecID codec = c.codec;
        // No bit rate and no quantisers: the fixed quality of 26.
        Conversion how{0x1, c.container, [codec](void* cfg) {
                           Config_SetVideoFormat(cfg, codec);
                           Config_SetVideoSize(cfg, 640, 360);
                           Config_SetVideoFrameRate(cfg, 25, 1);
                       }};
        const ConversionResult r = Convert(in, ours, how);
        // A failed ASSERT leaves the whole test, so the remaining codecs are not tried.
        ASSERT_EQ(r.opened, 1u);
        ASSERT_EQ(r.stopped, 1u);
        ASSERT_EQ(testsupport::runProgram("ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-i", in, "-an", "-c:v",
                                                     c.ffmpegCodec, "-q:v", "26", "-pix_fmt", "yuv420p",
                                                     "-bf", "0", theirs}),
                  0);
        // Sizes and index-paired PSNR compare fairly only when both files hold equally many
        // pictures.
        ASSERT_EQ(PacketCount(ours, "video"), PacketCount(theirs, "video"));
        const double oursSize = QFileInfo(ours).size(), theirSize = QFileInfo(theirs).size();
        const double oursPsnr = Psnr(ours, in), theirPsnr = Psnr(theirs, in);
        ASSERT_GT(oursPsnr, 0);
        ASSERT_GT(theirPsnr, 0);
        RecordProperty(std::string(c.name) + "_size_ratio", std::to_string(oursSize / theirSize));
        // The two limits work together, since a smaller file could be bought with worse pictures.
        // Against 100000 bytes at 38.0 dB, ours must stay below 110000 bytes and above 37.7 dB.
        EXPECT_LT(oursSize, theirSize * 1.1) << oursSize << " bytes against " << theirSize;
        EXPECT_GT(oursPsnr, theirPsnr - 0.3) << oursPsnr << " dB against " << theirPsnr;
    }
}
