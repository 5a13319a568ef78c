// The picture clock reads back the time ffmpeg drew into each picture, also
// after lossy coding, and refuses a picture that carries none.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "picture_clock.h"

namespace {

QByteArray RunFfmpeg(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + args);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

}  // namespace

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
        const int pictures = gray.size() / (w * h);
        const QStringList rate = QString(c.rate).split('/');
        const double fps = rate[0].toDouble() / (rate.size() > 1 ? rate[1].toDouble() : 1.0);
        for (int n = 0; n < pictures; ++n) {
            const auto* luma = reinterpret_cast<const uint8_t*>(gray.constData()) + static_cast<size_t>(n) * w * h;
            const auto read = pictureclock::ReadLuma(luma, w, h, w);
            ASSERT_TRUE(read.has_value()) << "picture " << n;
            EXPECT_EQ(*read, static_cast<int>(n * 100.0 / fps + 0.5)) << "picture " << n;
        }
    }
}

TEST(PictureClock, APictureWithoutAClockHasNoTime) {
    std::vector<uint8_t> bgra(64 * 48 * 4, 128);
    EXPECT_FALSE(pictureclock::ReadBgra(bgra.data(), 64, 48, 64 * 4).has_value());
    for (int x = 0; x < 64; ++x)  // all black: a time of 0
        for (int c = 0; c < 3; ++c) bgra[(4 * 64 + x) * 4 + c] = 0;
    EXPECT_EQ(pictureclock::ReadBgra(bgra.data(), 64, 48, 64 * 4), 0);
    EXPECT_FALSE(pictureclock::ReadBgra(bgra.data(), 32, 48, 32 * 4).has_value());
}
