// Pictures the engine hands out are whole to their last column at every
// width: the information picture, the player's frames and its capture, each
// against ffmpeg's decoding of the same source. The widths leave 2 or 4
// columns over a multiple of 16 (and of 8), where swscale's block writers
// once left the last columns black.
#include "api/vantrel.h"
#include "base/izmframeconfig.h"
#include "base/zmbase.h"
#include "pipeline_support.h"
#include "player_support.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace playertest;

namespace {

const int kWidths[] = {370, 372, 386, 388, 402, 404, 418, 420, 642, 644, 1284};
constexpr int kHeight = 34;

// Three pictures whose last 8 columns are white, so a column left unwritten
// (black) shows.
QString Source(int width)
{
    return pipetest::MakeMedia(
        QString("columns%1.mp4").arg(width),
        {"-f", "lavfi", "-i", QString("testsrc2=size=%1x%2:rate=25:duration=0.12").arg(width).arg(kHeight), "-vf",
         "drawbox=x=iw-8:y=0:w=8:h=ih:color=white:t=fill", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
         "yuv420p"});
}

// Largest colour difference, and the first column that has it.
struct Diff {
    int worst = 0;
    int column = -1;
};
Diff Compare(const uint8_t* bgra, const QByteArray& ref, int width)
{
    Diff d;
    for (int i = 0; i < ref.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const int v = std::abs(bgra[i] - static_cast<uint8_t>(ref[i]));
        if (v > d.worst) {
            d.worst = v;
            d.column = (i / 4) % width;
        }
    }
    return d;
}

constexpr int kTolerance = 3;

TEST(PictureWidths, InformationPicturesAreWholeToTheLastColumn)
{
    for (int width : kWidths) {
        SCOPED_TRACE(width);
        const QString path = Source(width);
        ASSERT_FALSE(path.isEmpty());
        const QByteArray ref = pipetest::FfmpegPicture(path, 0);
        ASSERT_EQ(ref.size(), width * kHeight * 4);
        void* h = Info_Create(3);
        ASSERT_EQ(Info_Open(h, path.toUtf8().constData()), 1u);
        uint8_t* bmp = Info_GetVideoImage(h, 0, 0, 0, 0);
        ASSERT_NE(bmp, nullptr);
        int32_t w = 0;
        std::memcpy(&w, bmp + 18, 4);
        ASSERT_EQ(w, width);
        const Diff d = Compare(bmp + 54, ref, width);
        EXPECT_LE(d.worst, kTolerance) << "column " << d.column;
        Info_FreeVideoImage(h, bmp);
        Info_Release(h);
    }
}

TEST(PictureWidths, PlayerFramesAndCapturesAreWholeToTheLastColumn)
{
    SilentOutput silent;
    for (int width : kWidths) {
        SCOPED_TRACE(width);
        const QString path = Source(width);
        ASSERT_FALSE(path.isEmpty());
        const QByteArray ref = pipetest::FfmpegPicture(path, 0);
        ASSERT_EQ(ref.size(), width * kHeight * 4);
        Recorder rec;
        CZMRef<IZMPlayer2> p(OpenPlayer(path));
        ASSERT_TRUE(p);
        p->SetVideoFrameHandle(&Recorder::OnFrame, &rec);
        ASSERT_EQ(p->Pause(), 1u);
        ASSERT_EQ(p->ShowVideoFrame(), 1u);
        ASSERT_GE(rec.Count(), 1u);
        const Delivered shown = rec.Frames().back();
        ASSERT_EQ(shown.width, uint32_t(width));
        ASSERT_EQ(shown.format, uint32_t(AV_PIX_FMT_BGRA));
        const std::vector<uint8_t> pixels = rec.LastPixels();
        const Diff frame = Compare(pixels.data(), ref, width);
        EXPECT_LE(frame.worst, kTolerance) << "frame callback, column " << frame.column;

        uint8_t* bmp = p->CaptureVideoImage(0, 0);
        ASSERT_NE(bmp, nullptr);
        const Diff capture = Compare(bmp + 54, ref, width);
        EXPECT_LE(capture.worst, kTolerance) << "capture, column " << capture.column;
        p->FreeVideoImage(bmp);
        EXPECT_EQ(p->Close(), 1u);
    }
}

} // namespace
