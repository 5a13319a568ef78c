// The picture clock reads back the time ffmpeg drew into each picture, also
// after lossy coding, and refuses a picture that carries none.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "picture_clock.h"

namespace {

// Blocks until ffmpeg ends, two minutes at most, and returns its standard output. The exit status
// is not read, so a failed run shows to the callers only as missing bytes or pictures.
QByteArray RunFfmpeg(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + args);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

}  // namespace

// The sizes cover both ends of the block layout: 64 pixels give 4 a block, the narrowest the
// reader takes, while 388 / 16 = 24.25 puts block edges between pixels. The rates include one
// whose picture times are no whole hundredths.
TEST(PictureClock, ReadsTheTimeOfEveryPictureAfterCoding) {
    QTemporaryDir dir;
    const struct {
        const char* size;
        const char* rate;
        const char* codec;
    } cases[] = {{"64x48", "25", "libx264"}, {"388x300", "30000/1001", "mpeg2video"}, {"160x90", "60", "mpeg4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QString file = dir.filePath(QString("clip_%1.mkv").arg(c.size));
        RunFfmpeg({"-f", "lavfi", "-i", QString("color=gray:size=%1:rate=%2:duration=2").arg(c.size, c.rate), "-vf",
                   pictureclock::Filter("64+X"), "-c:v", c.codec, "-q:v", "10", file});
        const QByteArray gray = RunFfmpeg({"-i", file, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
        const QStringList wh = QString(c.size).split('x');
        const int w = wh[0].toInt(), h = wh[1].toInt();
        ASSERT_GT(gray.size(), 0);
        // Raw gray output has one byte a pixel and no padding, so the byte count gives the number
        // of pictures and the stride is the width.
        const int pictures = gray.size() / (w * h);
        const QStringList rate = QString(c.rate).split('/');
        const double fps = rate[0].toDouble() / (rate.size() > 1 ? rate[1].toDouble() : 1.0);
        for (int n = 0; n < pictures; ++n) {
            const auto* luma = reinterpret_cast<const uint8_t*>(gray.constData()) + static_cast<size_t>(n) * w * h;
            const auto read = pictureclock::ReadLuma(luma, w, h, w);
            ASSERT_TRUE(read.has_value()) << "picture " << n;
            // Rounds as the filter does, floor(T*100+0.5). At 30000/1001, picture 1 is at 3.34
            // hundredths and reads 3; at 60 it is at 1.67 and reads 2.
            EXPECT_EQ(*read, static_cast<int>(n * 100.0 / fps + 0.5)) << "picture " << n;
        }
    }
}

// Mid-gray 128 is neither below 40 nor above 215, so the first sample already refuses the picture.
TEST(PictureClock, APictureWithoutAClockHasNoTime) {
    std::vector<uint8_t> bgra(64 * 48 * 4, 128);
    EXPECT_FALSE(pictureclock::ReadBgra(bgra.data(), 64, 48, 64 * 4).has_value());
    // Only row 4 is painted because the reader samples just that one: kClockRows / 2 * 48 / 48 =
    // 4.
    for (int x = 0; x < 64; ++x)  // all black: no start block, so no time
        for (int c = 0; c < 3; ++c) bgra[(4 * 64 + x) * 4 + c] = 0;
    EXPECT_FALSE(pictureclock::ReadBgra(bgra.data(), 64, 48, 64 * 4).has_value());
    // Four pixels are one block of 64 / 16; the fifteen black blocks after it read as zero bits.
    for (int x = 0; x < 4; ++x)  // the start block white: time 0
        for (int c = 0; c < 3; ++c) bgra[(4 * 64 + x) * 4 + c] = 255;
    EXPECT_EQ(pictureclock::ReadBgra(bgra.data(), 64, 48, 64 * 4), 0);
    // 32 pixels are below kMinimumWidth, so the white start block in the same buffer no longer
    // helps.
    EXPECT_FALSE(pictureclock::ReadBgra(bgra.data(), 32, 48, 32 * 4).has_value());
}

// A black picture where the first one belongs must not pass for time 0:
// after coding, neither black nor empty pictures carry a clock.
TEST(PictureClock, ABlackPictureHasNoTime) {
    QTemporaryDir dir;
    const QString file = dir.filePath("black.mkv");
    RunFfmpeg({"-f", "lavfi", "-i", "color=black:size=64x48:rate=25:duration=0.2", "-c:v", "libx264", file});
    for (const char* format : {"gray", "bgra"}) {
        SCOPED_TRACE(format);
        const int depth = QByteArray(format) == "gray" ? 1 : 4;
        const QByteArray raw = RunFfmpeg({"-i", file, "-f", "rawvideo", "-pix_fmt", format, "-"});
        // 0.2 s at 25 pictures a second is 5 pictures. Each is dark throughout, so the bar search
        // stops at half of each side and leaves a shown width of 64 - 2 * 32 = 0, which is
        // refused.
        ASSERT_EQ(raw.size(), 5 * 64 * 48 * depth);
        for (int n = 0; n < 5; ++n) {
            const auto* p = reinterpret_cast<const uint8_t*>(raw.constData()) + static_cast<size_t>(n) * 64 * 48 * depth;
            const auto read = depth == 1 ? pictureclock::ReadLuma(p, 64, 48, 64) : pictureclock::ReadBgra(p, 64, 48, 64 * 4);
            EXPECT_FALSE(read.has_value()) << "picture " << n;
        }
    }
    std::vector<uint8_t> zeros(64 * 48, 0);
    EXPECT_FALSE(pictureclock::ReadLuma(zeros.data(), 64, 48, 64).has_value());
}
