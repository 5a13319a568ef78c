// A constant-rate source converted at its own rate keeps its frame times
// exactly: the n-th picture is at n periods, not at whole milliseconds; an
// irregular source with a very fine time base keeps its times too.
#include "api/vantrel.h"
#include "base/zmbase.h"
#include "base/zmstreamparams.h"
#include "decode/izmvideodecoder.h"
#include "pipeline/zmdecodestage.h"
#include "ffprobe_json.h"
#include "picture_clock.h"
#include "pipeline_support.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace pipetest;

namespace {

// Presentation times (s) of a file's video packets, in presentation order.
std::vector<double> PictureTimes(const QString& path)
{
    QByteArray out;
    std::vector<double> times;
    if (testsupport::runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "packet=pts_time", "-of", "csv=p=0", path},
                                &out) != 0)
        return times;
    for (const QByteArray& line : out.split('\n')) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok)
            times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

TEST(ConverterFrameTimes, ConstantRateSourceKeepsExactFrameTimes)
{
    const struct {
        const char* rate; // as ffmpeg takes it
        int num, den;     // frames per second
    } rates[] = {{"30", 30, 1}, {"30000/1001", 30000, 1001}, {"24", 24, 1}};
    const struct {
        const char* ext;
        const char* container;
        AVCodecID codec;
    } outputs[] = {{"mp4", "mp4", AV_CODEC_ID_H264}, {"avi", "avi", AV_CODEC_ID_MPEG4}};
    for (const auto& r : rates) {
        const QString in = MakeMedia(QString("cfr_%1.mp4").arg(r.num), {"-f", "lavfi", "-i",
                                      QString("testsrc2=size=160x120:rate=%1:duration=2").arg(r.rate), "-c:v",
                                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        ASSERT_FALSE(in.isEmpty());
        const double period = double(r.den) / r.num;
        for (const auto& o : outputs) {
            SCOPED_TRACE(std::string(r.rate) + " fps to " + o.ext);
            const QString out = ScratchPath(QString("cfr_out_%1.%2").arg(r.num).arg(o.ext));
            const AVCodecID codec = o.codec;
            const int num = r.num, den = r.den;
            Conversion how{0x1B, o.container, [codec, num, den](void* cfg) {
                               Config_SetVideoFormat(cfg, codec);
                               Config_SetVideoSize(cfg, 160, 120);
                               Config_SetVideoFrameRate(cfg, num, den);
                           }};
            const ConversionResult c = Convert(in, out, how);
            ASSERT_EQ(c.opened, 1u);
            ASSERT_EQ(c.stopped, 1u);
            const std::vector<double> times = PictureTimes(out);
            ASSERT_GE(times.size(), size_t(2 * num / den - 1));
            for (size_t i = 0; i < times.size(); ++i) {
                const double off = times[i] - times[0] - double(i) * period;
                ASSERT_LT(std::fabs(off), 0.0001) << "picture " << i << " at " << times[i];
            }
        }
    }
}

// A file whose pictures were joined with a gap and stored with a very fine
// time base (as MPEG-TS segments joined and converted to MP4 give) has an
// average rate of about 2e9/1e8: converted again, its pictures keep their
// times and count, gap included, though a thousandth of that rate's tick
// has no time base in 32 bits.
TEST(ConverterFrameTimes, FineTimeBaseWithAGapKeepsEveryPicture)
{
    const QString in = MakeMedia("gap_fine.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30000/1001",
                                                  "-frames:v", "29", "-vf", "setpts='PTS+gte(N,15)*13'",
                                                  "-fps_mode", "passthrough", "-c:v", "mpeg4",
                                                  "-video_track_timescale", "1533330064"});
    ASSERT_FALSE(in.isEmpty());
    // The source is what the case needs: an average rate below the real
    // one by more than a frame a second, whose numerator times 1000 leaves
    // int.
    const QJsonObject src = testsupport::probeFirstStream(in, "video");
    const QStringList avg = src.value("avg_frame_rate").toString().split('/');
    ASSERT_EQ(avg.size(), 2);
    ASSERT_GT(avg[0].toLongLong(), INT_MAX / 1000) << avg.join('/').toStdString();
    ASSERT_LT(avg[0].toDouble() / avg[1].toDouble() + 1.0, 30000.0 / 1001.0);

    const QString out = ScratchPath("gap_fine_out.mp4");
    const ConversionResult c = Convert(in, out, Conversion{});
    ASSERT_EQ(c.opened, 1u);
    ASSERT_EQ(c.stopped, 1u);
    const std::vector<double> want = PictureTimes(in);
    const std::vector<double> got = PictureTimes(out);
    ASSERT_EQ(want.size(), 29u);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i] - got[0], want[i] - want[0], 0.0001) << "picture " << i;
    // The last picture lasts one period of the source's real picture rate
    // (the average, far below it across the gap, would crowd pictures onto
    // one tick of a codec that counts in whole pictures).
    const double seconds = testsupport::probeFirstStream(out, "video").value("duration").toString().toDouble();
    EXPECT_NEAR(seconds, want.back() - want.front() + 1001.0 / 30000.0, 0.002);
}

// A picture's period, which a split start picks its first picture by, at
// rates whose denominator times a million leaves 32 bits.
TEST(ConverterFrameTimes, PicturePeriodOfLargeRateDenominators)
{
    struct Rate {
        int num, den;
        uint64_t period; // microseconds
    };
    for (const Rate r : {Rate{25, 1, 40000}, Rate{30000, 1001, 33366}, Rate{120000, 5003, 41691},
                         Rate{1000000, 41667, 41667}}) {
        ZMStreamParams p;
        p.codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        p.codecpar->codec_id = AV_CODEC_ID_MPEG4;
        p.codecpar->width = 64;
        p.codecpar->height = 48;
        p.frameRate = AVRational{r.num, r.den};
        CZMRef<IZMVideoDecoder> decoder(CZMBase::NewVideoDecoder(&p));
        ASSERT_TRUE(decoder);
        ASSERT_EQ(decoder->GetFrameRateScale(), static_cast<uint32_t>(r.den));
        EXPECT_EQ(CZMDecodeStage::PicturePeriod(decoder.get()), r.period) << r.num << "/" << r.den;
    }
}

// On an output of one picture rate a picture of a variable-rate source
// takes the last tick not after its time, and every tick up to the next
// picture's shows it: each tick shows the last picture that began by the
// tick's end. The nearest tick would show some pictures a tick late, one
// repeated and one dropped. The source's pictures lie 42 to 98 ms apart at
// irregular places within the ticks of 40 ms, so each has a tick of its
// own. MPEG-1 and MPEG-2 write every tick (their program streams stamp only
// some pictures), so the n-th picture read is tick n; AVI leaves a tick
// without a picture empty (the picture before it stays), so a tick shows
// the last picture read whose time is not after it.
TEST(ConverterFrameTimes, AFixedRateShowsTheLastPictureBegunByEachTick)
{
    constexpr int kPictures = 40, kWidth = 160, kHeight = 120;
    const auto sourceMs = [](int n) { return 70 * n + 7 * (n * n % 5); };
    const QString in = MakeMedia(
        "vfr_ticks.mkv",
        {"-f", "lavfi", "-i", QString("color=black:size=%1x%2:rate=25").arg(kWidth).arg(kHeight), "-frames:v",
         QString::number(kPictures), "-vf",
         QString("settb=1/1000,setpts='70*N+7*mod(N*N,5)',%1").arg(pictureclock::Filter()), "-fps_mode",
         "passthrough", "-enc_time_base", "1/1000", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10", "-bf",
         "0"});
    ASSERT_FALSE(in.isEmpty());
    const std::vector<double> sourceTimes = PictureTimes(in);
    ASSERT_EQ(sourceTimes.size(), size_t(kPictures));
    for (int n = 0; n < kPictures; ++n)
        ASSERT_NEAR(sourceTimes[n], sourceMs(n) / 1000.0, 0.0005) << "the source's picture " << n;

    const struct {
        const char* ext;
        const char* container;
        AVCodecID codec;
        bool everyTick;
    } outputs[] = {{"mpg", "vcd", AV_CODEC_ID_MPEG1VIDEO, true},
                   {"vob", "dvd", AV_CODEC_ID_MPEG2VIDEO, true},
                   {"avi", "avi", AV_CODEC_ID_MPEG4, false}};
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.container);
        const QString out = ScratchPath(QString("vfr_ticks_out.%1").arg(o.ext));
        const AVCodecID codec = o.codec;
        Conversion how{0x1B, o.container, [codec](void* cfg) {
                           Config_SetVideoFormat(cfg, codec);
                           Config_SetVideoSize(cfg, kWidth, kHeight);
                           Config_SetVideoFrameRate(cfg, 25, 1);
                       }};
        const ConversionResult c = Convert(in, out, how);
        ASSERT_EQ(c.opened, 1u);
        EXPECT_EQ(c.stopped, 1u);
        const std::vector<int> read = pictureclock::ReadFile(out, kWidth, kHeight);
        const int lastTick = sourceMs(kPictures - 1) / 40;
        std::vector<int> clocks = read;
        if (!o.everyTick) {
            const std::vector<double> times = PictureTimes(out);
            ASSERT_EQ(times.size(), read.size());
            clocks.clear();
            for (int tick = 0; tick <= lastTick; ++tick) {
                size_t i = 0;
                while (i + 1 < times.size() && times[i + 1] - times[0] < 0.04 * tick + 0.001)
                    ++i;
                clocks.push_back(read.empty() ? -1 : read[i]);
            }
        }
        ASSERT_GE(clocks.size(), size_t(lastTick + 1));
        for (int tick = 0; tick <= lastTick; ++tick) {
            int last = 0;
            while (last + 1 < kPictures && sourceMs(last + 1) < 40 * (tick + 1))
                ++last;
            EXPECT_EQ(clocks[tick], std::lround(sourceMs(last) / 10.0))
                << "tick " << tick << " (" << tick * 0.04 << " s) shows the picture of " << clocks[tick] / 100.0
                << " s, not the one of " << sourceMs(last) / 1000.0 << " s";
        }
    }
}
