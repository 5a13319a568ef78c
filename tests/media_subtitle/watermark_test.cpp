// Watermark blender: image sizes and places from the frame's shape, text,
// crop marking, layers and clipping, checked by pixel.
#include <gtest/gtest.h>

#include "blend/izmsubtitleblender.h"
#include "blend/izmwatermarkblender.h"
#include "subtitle_support.h"

#include <ass/ass.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstring>

using namespace subtest;

namespace {

// A solid picture file made by ffmpeg (cached per name).
std::string Picture(const std::string& colour, int w, int h)
{
    // The name carries colour and size, so each combination is made by ffmpeg once and found again
    // by later tests. If ffmpeg fails, the path is still returned and the failure shows only when
    // the picture is opened or set.
    const std::string path = Scratch(colour + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    if (ReadBytes(path).empty())
        RunFfmpeg({"-f", "lavfi", "-i", QString("color=c=%1:s=%2x%3").arg(colour.c_str()).arg(w).arg(h), "-frames:v", "1",
                   QString::fromStdString(path)});
    return path;
}

CZMRef<IZMWatermarkBlender> Blender(uint32_t w, uint32_t h)
{
    // Has to come before the blender is made and a font is chosen, or the text would be drawn with
    // whatever fonts the machine has.
    PinFonts();
    CZMRef<IZMWatermarkBlender> b(CZMBase::NewWatermarkBlender(w, h));
    if (b && b->GetTextBlender())
        b->GetTextBlender()->SetTextFont("DejaVuSans");
    return b;
}

// Fits only packed formats of four bytes a pixel. In BGRA, byte 0 is blue, 1 green and 2 red.
const uint8_t* Px(const AVFrame* f, int x, int y) { return f->data[0] + y * f->linesize[0] + x * 4; }
bool IsRed(const AVFrame* f, int x, int y) { return Px(f, x, y)[2] > 240 && Px(f, x, y)[1] < 10 && Px(f, x, y)[0] < 10; }
bool IsGrey(const AVFrame* f, int x, int y, int v)
{
    return Px(f, x, y)[0] == v && Px(f, x, y)[1] == v && Px(f, x, y)[2] == v;
}

} // namespace

TEST(Watermark, ImageSizeFollowsItsShape)
{
    const struct {
        // Image size, then the size expected on a 1280 x 720 frame. The longer side becomes half
        // the frame's width and the other keeps the ratio: 200 x 100 gives 640 x 320, and 100 x
        // 200 gives 320 x 640.
        int iw, ih, dw, dh;
    } cases[] = {{200, 100, 640, 320}, {100, 200, 320, 640}};
    const uint8_t grey[4] = {60, 60, 60, 255};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iw);
        auto b = Blender(1280, 720);
        ASSERT_TRUE(b);
        CZMRef<IZMStream> file = OpenFile(Picture("red", c.iw, c.ih));
        ASSERT_EQ(b->SetImage(file.get()), 1u);
        EXPECT_EQ(b->HasImage(), 1u);
        ZMFramePtr in = MakeFrame(AV_PIX_FMT_BGRA, 1280, 720, grey, 0);
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(IsRed(out, 0, 0));
        EXPECT_TRUE(IsRed(out, c.dw - 1, c.dh - 1));
        // Looks one pixel beyond the first free column, and below likewise for the rows, so the
        // column and row right at the edge are not checked.
        EXPECT_TRUE(IsGrey(out, c.dw + 1, 5, 60));
        EXPECT_TRUE(IsGrey(out, 5, c.dh + 1, 60));
        EXPECT_TRUE(IsGrey(in.get(), 0, 0, 60)) << "the caller's frame is not drawn on";
        b->EnableImageBorder(1);
        b->Blend(in.get());
        double x, y, w, h;
        b->GetImageRect(&x, &y, &w, &h);
        // The rectangle comes back as fractions of the frame: a width of 640 on 1280 reads 0.5.
        EXPECT_DOUBLE_EQ(w, c.dw / 1280.0);
        EXPECT_DOUBLE_EQ(h, c.dh / 720.0);
    }
}

TEST(Watermark, PositionScaleAlphaAndClearing)
{
    const uint8_t grey[4] = {60, 60, 60, 255};
    auto b = Blender(640, 360);
    CZMRef<IZMStream> file = OpenFile(Picture("red", 200, 100));
    ASSERT_EQ(b->SetImage(file.get()), 1u);
    ZMFramePtr in = MakeFrame(AV_PIX_FMT_BGRA, 640, 360, grey, 0);

    // Positions are fractions of the frame and name the image's top left corner. (1, 1) is pixel
    // (640, 360), just outside the last row and column. Every seventh pixel each way is sampled.
    b->SetImagePosition(1, 1);
    auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
    for (int y = 0; y < 360; y += 7)
        for (int x = 0; x < 640; x += 7)
            ASSERT_TRUE(IsGrey(out, x, y, 60)) << "nothing drawn from the bottom-right corner on";

    b->SetImagePosition(0.5, 0.5);
    // Scale is in percent. The image would be 320 x 160 here, so 50 makes it 160 x 80, covering x
    // 320 to 479 and y 180 to 259.
    b->SetImageScale(50, 50);
    out = static_cast<AVFrame*>(b->Blend(in.get()));
    EXPECT_TRUE(IsRed(out, 320, 180));
    // Half of 320 x 160.
    EXPECT_TRUE(IsRed(out, 320 + 159, 180 + 79));
    EXPECT_TRUE(IsGrey(out, 320 + 161, 180, 60));
    EXPECT_TRUE(IsGrey(out, 320, 180 + 81, 60));

    b->SetImageAlpha(128);
    out = static_cast<AVFrame*>(b->Blend(in.get()));
    // Red over grey at alpha 128: the red byte goes from 60 to 60 + 97 = 157, the green one from
    // 60 down to 60 - 30 = 30. The tolerance of 3 leaves room for rounding and for the picture's
    // own colour conversion.
    EXPECT_NEAR(Px(out, 330, 190)[2], 60 + (128 * (255 - 60) >> 8), 3);
    EXPECT_NEAR(Px(out, 330, 190)[1], 60 - (128 * 60 >> 8), 3);

    EXPECT_EQ(b->SetImage(nullptr), 1u);
    EXPECT_EQ(b->HasImage(), 0u);
    EXPECT_EQ(b->Blend(in.get()), in.get()) << "nothing to draw: the caller's frame comes back";
    // PinFonts has written this file by now, so it opens as a stream but holds no picture.
    // SetImage must refuse it.
    CZMRef<IZMStream> notImage = OpenFile(Scratch("fonts.conf"));
    EXPECT_EQ(b->SetImage(notImage.get()), 0u);
}

TEST(Watermark, CropMarking)
{
    const uint8_t grey[4] = {100, 100, 100, 255};
    auto b = Blender(640, 480);
    // On 640 x 480 this is x 160 to 479 and y 120 to 359, an area of 320 x 240.
    b->SetCropRect(0.25, 0.25, 0.5, 0.5);
    b->EnableCropBorder(1);
    ZMFramePtr in = MakeFrame(AV_PIX_FMT_BGRA, 640, 480, grey, 0);
    auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
    int outside = 0, inside = 0, edge = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const bool in_rect = x >= 160 && x < 480 && y >= 120 && y < 360;
            if (!in_rect) {
                // Outside the crop area the picture is dimmed to half, from 100 to 50.
                outside += IsGrey(out, x, y, 50);
            } else if (x >= 163 && x < 477 && y >= 123 && y < 357) {
                // The border is 3 pixels wide and lies inside the rectangle, which leaves 314 x
                // 234 pixels that must be unchanged.
                inside += IsGrey(out, x, y, 100);
            } else {
                // Border pixels are either black or white, with nothing blended in between; all
                // 3324 of them must be one or the other.
                edge += IsGrey(out, x, y, 0) || IsGrey(out, x, y, 255);
            }
        }
    }
    EXPECT_EQ(outside, 640 * 480 - 320 * 240);
    EXPECT_EQ(inside, 314 * 234);
    EXPECT_EQ(edge, 320 * 240 - 314 * 234) << "the edges carry the dashed border";
    // The top edge starts with a black dash over x 160 to 169, and the white one begins at 170.
    EXPECT_TRUE(IsGrey(out, 160, 120, 0));
    EXPECT_TRUE(IsGrey(out, 170, 120, 255)) << "dashes of 10 pixels";
}

TEST(Watermark, TextIsDrawnAtItsPlaceAndLayered)
{
    const uint8_t black[4] = {0, 0, 0, 255};
    auto b = Blender(640, 360);
    ASSERT_NE(b->GetTextBlender(), nullptr);
    b->GetTextBlender()->SetTextSize(40);
    ASSERT_EQ(b->SetText("XX"), 1u);
    EXPECT_EQ(b->HasText(), 1u);
    ASSERT_EQ(b->SetTextPosition(0.5, 0.1), 1u);
    b->EnableTextBorder(1);
    ZMFramePtr in = MakeFrame(AV_PIX_FMT_BGRA, 640, 360, black, 0);
    // The times jump ahead and then back. The text must be drawn at each of them, so it may not
    // run out or depend on time moving forward.
    for (int64_t t : {0LL, 30000000LL, 100000000LL, 10000000LL}) {
        SCOPED_TRACE(t);
        in->pts = in->best_effort_timestamp = t;
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        int white = 0, whiteElsewhere = 0;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x) {
                const bool bright = Px(out, x, y)[1] > 200;
                // The text's corner is (0.5, 0.1) of 640 x 360, which is pixel (320, 36). A band
                // of 10 columns to the left, and the rows above 36 and from 180 to 199 on the
                // right, are not counted at all, so glyph edges or a slightly different line
                // height do not fail the test.
                if (x >= 320 && y >= 36 && y < 180)
                    white += bright;
                else if (y >= 200 || x < 310)
                    whiteElsewhere += bright;
            }
        EXPECT_GT(white, 100) << "text right of and below its position";
        EXPECT_EQ(whiteElsewhere, 0);
        double x, y, w, h;
        b->GetTextRect(&x, &y, &w, &h);
        // Only the left edge is known exactly. Width and height depend on the font, so they just
        // have to be more than a twentieth of the frame.
        EXPECT_DOUBLE_EQ(x, 0.5);
        EXPECT_GT(w, 0.05);
        EXPECT_GT(h, 0.05);
    }
    // Layers: a red image over the same place hides the text when the text is below.
    CZMRef<IZMStream> file = OpenFile(Picture("red", 200, 100));
    b->SetImage(file.get());
    b->SetImagePosition(0.5, 0.1);
    // With the text's border off, bright green bytes can only come from the letters, as the image
    // is pure red. At 320 x 160 from (320, 36) the image covers the whole area counted below, so
    // text under it leaves no white pixel.
    b->EnableTextBorder(0);
    for (uint32_t top : {1u, 0u}) {
        b->SetTextLayerTopmost(top);
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        int white = 0;
        for (int y = 36; y < 180; ++y)
            for (int x = 320; x < 640; ++x)
                white += Px(out, x, y)[1] > 200;
        if (top)
            EXPECT_GT(white, 100);
        else
            EXPECT_EQ(white, 0);
    }
    EXPECT_EQ(b->SetText(nullptr), 1u);
    EXPECT_EQ(b->HasText(), 0u);
}

// The text's part is made when it is first needed: a text set before any
// place or style stands at the top left corner, as one placed at (0, 0).
TEST(Watermark, TextSetFirstStandsAtTheTopLeft)
{
    // The Blender helper is not used here because it asks for the text blender to set a font, and
    // that would make the text's part before SetText does.
    PinFonts();
    CZMRef<IZMWatermarkBlender> b(CZMBase::NewWatermarkBlender(640, 360));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->SetText("XX"), 1u);
    ASSERT_NE(b->GetTextBlender(), nullptr);
    const uint8_t black[4] = {0, 0, 0, 255};
    ZMFramePtr in = MakeFrame(AV_PIX_FMT_BGRA, 640, 360, black, 0);
    auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
    ASSERT_NE(out, nullptr);
    int topLeft = 0, elsewhere = 0;
    // The top left quarter of each side, 160 x 90 pixels, has to hold all of the text.
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
            (x < 160 && y < 90 ? topLeft : elsewhere) += Px(out, x, y)[1] > 200;
    EXPECT_GT(topLeft, 10);
    EXPECT_EQ(elsewhere, 0);
}

TEST(Watermark, OddSizesAndSmallFramesAreClipped)
{
    // Odd sizes make the chroma planes round up: 33 x 17 in 4:2:0 has 17 x 9 chroma samples, and
    // 35 x 19 in 4:1:0 has 9 x 5. The offsets put overlays on odd columns and near the far edges.
    const struct {
        AVPixelFormat fmt;
        int w, h;
        double x, y;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, 33, 17, 0.9, 0.9}, {AV_PIX_FMT_NV12, 7, 5, 0.0, 0.0},
        {AV_PIX_FMT_YUYV422, 31, 9, 0.5, 0.3},  {AV_PIX_FMT_RGB565LE, 13, 11, 0.2, 0.8},
        {AV_PIX_FMT_YUV410P, 35, 19, 0.6, 0.6},
    };
    const uint8_t fill[4] = {16, 128, 128, 255};
    for (const auto& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.fmt));
        auto b = Blender(static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h));
        CZMRef<IZMStream> img = OpenFile(Picture("white", 640, 320));
        CZMRef<IZMStream> crop = OpenFile(Picture("blue", 300, 300));
        b->SetImage(img.get());
        b->SetCImage(crop.get());
        // Ten times the usual size, so the image is far larger than the frame and has to be cut on
        // the right and at the bottom.
        b->SetImageScale(1000, 1000);
        b->SetImagePosition(c.x, c.y);
        b->SetText("Wide text that is longer than the picture");
        b->EnableTextBorder(1);
        b->EnableImageBorder(1);
        // A crop rectangle without width or height is given on purpose, with its border switched
        // on.
        b->SetCropRect(0.1, 0.1, 0, 0);
        b->EnableCropBorder(1);
        ZMFramePtr in = MakeFrame(c.fmt, c.w, c.h, fill, 0);
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        ASSERT_NE(out, nullptr);
        // Only the shape of the result is checked here. Pixel values are left to the other tests.
        EXPECT_EQ(out->format, c.fmt);
        EXPECT_EQ(out->width, c.w);
    }
}

TEST(Watermark, FullRangeColoursDoNotWrap)
{
    const uint8_t fill[4] = {0, 128, 128, 255};
    auto b = Blender(64, 64);
    CZMRef<IZMStream> blue = OpenFile(Picture("0x0000FF", 64, 64));
    ASSERT_EQ(b->SetImage(blue.get()), 1u);
    // A square image takes half the frame's width, 32 pixels, so 200 percent covers the 64 x 64
    // frame completely.
    b->SetImageScale(200, 200);
    ZMFramePtr in = MakeFrame(AV_PIX_FMT_YUVJ444P, 64, 64, fill, 0);
    auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
    const int y = out->data[0][10 * out->linesize[0] + 10];
    const int cb = out->data[1][10 * out->linesize[1] + 10];
    // Blue weighs 0.114 in luma, and 0.114 x 255 is about 29. Its Cb is 128 + 127.5, which rounds
    // to 256 and would become 0 in a byte if it were not held at 255.
    EXPECT_NEAR(y, 29, 2);
    EXPECT_GE(cb, 250) << "full-range blue is the top of the Cb scale, not wrapped to the bottom";
    // Limited range keeps white at 235 and black at 16.
    auto lb = Blender(64, 64);
    CZMRef<IZMStream> white = OpenFile(Picture("white", 64, 64));
    lb->SetImage(white.get());
    lb->SetImageScale(200, 200);
    const uint8_t lfill[4] = {16, 128, 128, 255};
    ZMFramePtr lin = MakeFrame(AV_PIX_FMT_YUV420P, 64, 64, lfill, 0);
    auto* lout = static_cast<AVFrame*>(lb->Blend(lin.get()));
    EXPECT_NEAR(lout->data[0][5 * lout->linesize[0] + 5], 234, 2);
}

TEST(Watermark, OpenRefusals)
{
    EXPECT_EQ(CZMBase::NewWatermarkBlender(0u, 10u), nullptr);
    EXPECT_EQ(CZMBase::NewWatermarkBlender(10u, 0u), nullptr);
    EXPECT_EQ(CZMBase::NewWatermarkBlender(nullptr), nullptr);
    auto b = Blender(16, 16);
    // No frame in means no frame out, even with nothing set to draw.
    EXPECT_EQ(b->Blend(nullptr), nullptr);
    EXPECT_EQ(b->Reset(), 1u);
}

TEST(Watermark, OverlayPastTheRightEdgeStaysInItsRows)
{
    for (AVPixelFormat fmt : {AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P}) {
        SCOPED_TRACE(av_get_pix_fmt_name(fmt));
        const uint8_t fill[4] = {16, 128, 128, 255};
        auto b = Blender(40, 20);
        CZMRef<IZMStream> img = OpenFile(Picture("white", 400, 100));
        b->SetImage(img.get());
        // The 400 x 100 image would be 20 x 5 on this frame, so 400 percent makes it 80 x 20.
        // Placed at x 20 it reaches to column 100 of a frame 40 wide and fills every row.
        b->SetImageScale(400, 400);
        b->SetImagePosition(0.5, 0.0);
        ZMFramePtr in = MakeFrame(fmt, 40, 20, fill, 0);
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 40; ++x) {
                // Byte 0 of a pixel is blue in BGRA and luma in YUV420P. Both start at 16 and both
                // come out above 200 under white, so one check serves the two formats. Pixels
                // written past the right edge could land in the left half of the next row, where
                // the value would no longer be 16.
                const int v = out->data[0][y * out->linesize[0] + x * (fmt == AV_PIX_FMT_BGRA ? 4 : 1)];
                if (x < 20)
                    ASSERT_EQ(v, 16) << x << "," << y << ": left half untouched";
                else
                    ASSERT_GT(v, 200) << x << "," << y;
            }
        }
    }
}
