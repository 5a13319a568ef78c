// Video filter: pass-through, pacing grids, crop, pad, resize against
// libswscale, aspect stamps, fallback to YUV420P, deinterlacing, changes.
#include "filter/izmvideofilter.h"
#include "filter/zmvideofilter.h"
#include "test_frames.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using mediatest::MakePicture;
using mediatest::PlaneBytes;

namespace {

// Holds one filter for the length of a scope: the factory's pointer is given back with Release in
// the destructor, so a copy of this struct would release the same filter twice. Both flags are set
// to 0 first, and a test turns on just the mode it is about. The arrow reaches the filter's own
// methods, and Run wraps ProcessFrame's untyped pointers; Run(nullptr) asks for a further output
// without new input.
struct VFilter {
    CZMVideoFilter* f = static_cast<CZMVideoFilter*>(CZMBase::NewVideoFilter());
    VFilter()
    {
        f->SetFrameRateFlag(0);
        f->SetDeinterlaceFlag(0);
    }
    ~VFilter() { f->Release(); }
    CZMVideoFilter* operator->() { return f; }
    AVFrame* Run(AVFrame* in) { return static_cast<AVFrame*>(f->ProcessFrame(in)); }
};

// Times are in microseconds: at 25 frames a second, the rate used by the pacing tests, one slot is
// 40000.
void SetTime(AVFrame* f, int64_t t) { CZMBase::SetFrameTime(f, static_cast<uint64_t>(t)); }

TEST(VideoFilter, NoSettingsReturnTheCallersFrame)
{
    VFilter f;
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 64, 48);
    // Equal pointers, not merely equal pixels: with nothing to do the filter hands back the very
    // frame it was given, without a copy.
    EXPECT_EQ(f.Run(in.get()), in.get());
    EXPECT_EQ(f->GetNextTime(), CZMBase::GetFrameTime(in.get()) + 1);
    EXPECT_EQ(f->SetFilterArguments("scale=2:2"), 0u);
}

TEST(VideoFilter, ConstantRateRepeatsFramesOnAGaplessGrid)
{
    VFilter f;
    f->SetFrameRate(25, 1);
    f->SetFrameRateFlag(1);
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 32, 32);
    std::vector<int64_t> times;
    std::vector<int> perInput;
    for (int i = 0; i < 5; ++i) {
        // One frame is stamped anew for each round, which is enough here because only times and
        // counts are checked. Inputs come every 80000 and slots every 40000, so each input after
        // the first fills two slots: the one at 80000 yields 40000 and 80000.
        SetTime(in.get(), i * 80000);
        int n = 0;
        for (AVFrame* out = f.Run(in.get()); out; out = f.Run(nullptr)) {
            times.push_back(static_cast<int64_t>(CZMBase::GetFrameTime(out)));
            ++n;
            // The inner loop ends only when the filter returns null, so this bound turns endless
            // repeats into a failure instead of a hang.
            ASSERT_LT(n, 10);
        }
        perInput.push_back(n);
    }
    EXPECT_EQ(perInput, (std::vector<int>{1, 2, 2, 2, 2}));
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], static_cast<int64_t>(i) * 40000);
    // The end: repeated up to the append time.
    f->SetAppendTime(480000);
    int more = 0;
    for (AVFrame* out = f.Run(nullptr); out; out = f.Run(nullptr))
        ++more;
    EXPECT_EQ(more, 4); // 360000, 400000, 440000 and the slot at the end time
}

// Each slot shows the picture on screen at its time: over a gap the earlier
// picture is repeated and the later one comes at its own slot (a picture up
// to the tail late for a slot takes that slot).
TEST(VideoFilter, ConstantRateHoldsThePictureOnScreenOverAGap)
{
    VFilter f;
    f->SetFrameRate(25, 1);
    f->SetFrameRateFlag(1);
    // Two inputs matter most: 250000 lies off the grid, 10000 after the slot at 240000, and
    // 1000000 leaves a long gap after it.
    const int64_t inputs[] = {0, 40000, 200000, 250000, 1000000};
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<std::pair<int64_t, int>> shown; // slot time, input index
    for (int i = 0; i < 5; ++i) {
        // A seed of its own gives each input a different pattern, so an output can be traced back
        // to its input by comparing luma bytes. An output that matches none keeps -1 and fails the
        // comparison at the end.
        ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 32, 32, static_cast<uint32_t>(i + 1));
        pictures.push_back(PlaneBytes(in.get(), 0));
        SetTime(in.get(), inputs[i]);
        for (AVFrame* out = f.Run(in.get()); out; out = f.Run(nullptr)) {
            const std::vector<uint8_t> bytes = PlaneBytes(out, 0);
            int which = -1;
            for (size_t p = 0; p < pictures.size(); ++p)
                if (pictures[p] == bytes)
                    which = static_cast<int>(p);
            shown.emplace_back(static_cast<int64_t>(CZMBase::GetFrameTime(out)), which);
            ASSERT_LT(shown.size(), 40u);
        }
        in.reset(); // the filter keeps its own copies
    }
    // The picture from 40000 holds the slots up to 160000, because the next one is not due before
    // 200000. The picture from 250000 takes the slot at 240000 and then holds 280000 to 960000, 18
    // slots, until the last picture arrives on its own slot. That makes 26 outputs in all, below
    // the bound of 40 in the loop.
    std::vector<std::pair<int64_t, int>> expected{{0, 0}, {40000, 1}, {80000, 1}, {120000, 1}, {160000, 1},
                                                  {200000, 2}, {240000, 3}};
    for (int64_t t = 280000; t < 1000000; t += 40000)
        expected.emplace_back(t, 3);
    expected.emplace_back(1000000, 4);
    EXPECT_EQ(shown, expected);
}

TEST(VideoFilter, CapModeDropsEarlyFramesAndRestartsAfterAJump)
{
    VFilter f;
    // With the frame-rate flag left at 0 the rate is only an upper limit: frames that come too
    // early are dropped, none is repeated, and those that pass keep their own times. After the
    // jump, the drop at 3020000 shows that the next due time is counted from 3000000 and not from
    // the old grid's 120000.
    f->SetFrameRate(25, 1);
    struct Step { int64_t time; bool passes; } steps[] = {
        {0, true}, {20000, false}, {40000, true}, {60000, false}, {80000, true},
        {3000000, true},   // more than a second late: a new grid
        {3020000, false}, {3040000, true},
    };
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 16, 16);
    for (const Step& s : steps) {
        SetTime(in.get(), s.time);
        AVFrame* out = f.Run(in.get());
        EXPECT_EQ(out != nullptr, s.passes) << s.time;
        if (out) {
            EXPECT_EQ(static_cast<int64_t>(CZMBase::GetFrameTime(out)), s.time);
        }
        // Asking again without input must give nothing in this mode, also after a frame that
        // passed.
        EXPECT_EQ(f.Run(nullptr), nullptr);
    }
}

TEST(VideoFilter, CropSwitchesAndRectangles)
{
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 64, 48);
    {
        VFilter f;
        // A crop to the whole frame, and one with all values zero, both count as no crop, so the
        // caller's frame comes back itself.
        f->SetCropf(0, 0, 1, 1);
        EXPECT_EQ(f.Run(in.get()), in.get());
        f->SetCrop(0, 0, 0, 0);
        EXPECT_EQ(f.Run(in.get()), in.get());
    }
    // Origin and size are rounded down to even numbers because 4:2:0 chroma has one sample for two
    // columns and two rows: 11, 21, 31, 17 become 10, 20, 30, 16. A height of 0 means down to the
    // bottom edge, and a width of 100 from column 40 is cut to the 24 columns left of 64.
    struct Case { uint32_t x, y, w, h; int ox, oy, ow, oh; } cases[] = {
        {10, 20, 30, 16, 10, 20, 30, 16},
        {11, 21, 31, 17, 10, 20, 30, 16},  // even origin and size
        {40, 0, 100, 0, 40, 0, 24, 48},    // clipped at the right, full height
        {63, 47, 1, 1, 62, 46, 2, 2},       // at least 2x2
    };
    for (const Case& c : cases) {
        VFilter f;
        f->SetCrop(c.x, c.y, c.w, c.h);
        AVFrame* out = f.Run(in.get());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->width, c.ow);
        EXPECT_EQ(out->height, c.oh);
        // Cropping copies no pixels: the output's plane pointers are the input's, moved by whole
        // rows and columns, with chroma moved by half as much. The input's pixels must therefore
        // still be there while this output is read.
        EXPECT_EQ(out->data[0], in->data[0] + c.oy * in->linesize[0] + c.ox);
        EXPECT_EQ(out->data[1], in->data[1] + (c.oy / 2) * in->linesize[1] + c.ox / 2);
    }
    // 16-bit planes move by whole samples.
    ZMFramePtr deep = MakePicture(AV_PIX_FMT_YUV420P16LE, 64, 48);
    VFilter f;
    f->SetCrop(8, 4, 32, 32);
    AVFrame* out = f.Run(deep.get());
    ASSERT_NE(out, nullptr);
    // Offsets are in bytes: 8 luma samples of 2 bytes make 16. Chroma starts at half the position,
    // so column 4 makes 8 bytes and row 4 becomes row 2.
    EXPECT_EQ(out->data[0], deep->data[0] + 4 * deep->linesize[0] + 16);
    EXPECT_EQ(out->data[2], deep->data[2] + 2 * deep->linesize[2] + 8);
    // Fractions of the frame.
    VFilter g;
    g.f->SetCropf(0.25, 0.25, 0.5, 0.5);
    out = g.Run(in.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 32);
    EXPECT_EQ(out->height, 24);
}

TEST(VideoFilter, PadColourValues)
{
    // Each colour is given as RGB and expected as Y, U, V in both ranges. Grey tones have chroma
    // 128 in the limited set but 127 in the full one, so the two sets cannot be checked with the
    // same neutral value.
    struct Case { uint32_t rgb; int limited[3]; int full[3]; } cases[] = {
        {0xFF0000, {82, 90, 240}, {77, 84, 255}},
        {0x000000, {16, 128, 128}, {0, 127, 127}},
        {0xFFFFFF, {235, 128, 128}, {255, 127, 127}},
    };
    for (const Case& c : cases) {
        VFilter f;
        f->SetPadAndColor(1, c.rgb);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f->PadColorLimited()[i], c.limited[i]) << std::hex << c.rgb << " " << i;
            EXPECT_EQ(f->PadColorFull()[i], c.full[i]) << std::hex << c.rgb << " " << i;
        }
    }
}

TEST(VideoFilter, PadsToTheBoxAspectWithBars)
{
    // Pictures are padded, not scaled, until they have the shape of the box. For 640x480 in a 16:9
    // box the width is 480 x 640 / 360 = 853.3, made 854. The bars share 214 columns: 106 on the
    // left and 108 on the right, since half of it, 107, is odd and the picture has to start on an
    // even column for its chroma. In the second case 120 extra rows split evenly into 60 and 60.
    struct Case { int w, h; uint32_t boxW, boxH; int ow, oh, left, top; } cases[] = {
        {640, 480, 640, 360, 854, 480, 106, 0},
        {640, 360, 640, 480, 640, 480, 0, 60},
        {640, 480, 320, 240, 640, 480, 0, 0},  // same aspect: passes
    };
    for (const Case& c : cases) {
        VFilter f;
        f->SetPadAndColor(1, 0x000000);
        f->SetBasicSize(c.boxW, c.boxH);
        ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, c.w, c.h);
        AVFrame* out = f.Run(in.get());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->width, c.ow);
        EXPECT_EQ(out->height, c.oh);
        if (c.ow == c.w && c.oh == c.h)
            continue;
        const int right = c.ow - c.w - c.left;
        const int bottom = c.oh - c.h - c.top;
        // Checks the pixels right at the edges, where an offset wrong by one would show: the last
        // column or row of a bar is black (luma 16, chroma 128), and next to the right bar stands
        // the picture's own last column.
        if (c.left) {
            EXPECT_EQ(right, 108);
            EXPECT_EQ(out->data[0][c.left - 1], 16);
            EXPECT_EQ(out->data[0][c.ow - right], 16);
            EXPECT_EQ(out->data[0][c.ow - right - 1], in->data[0][c.w - 1]);
        } else {
            EXPECT_EQ(bottom, 60);
            EXPECT_EQ(out->data[0][(c.top - 1) * out->linesize[0]], 16);
            EXPECT_EQ(out->data[1][(c.top / 2 - 1) * out->linesize[1]], 128);
        }
        for (int y = 0; y < c.h; y += 37)
            EXPECT_EQ(0, memcmp(out->data[0] + (y + c.top) * out->linesize[0] + c.left,
                                in->data[0] + y * in->linesize[0], c.w));
        // Pixel ratio times output shape must equal the box shape; multiplying crosswise keeps
        // this exact in integers. For 854x480 the ratio is 1280:1281, which makes up for rounding
        // 853.3 to 854.
        EXPECT_EQ(out->sample_aspect_ratio.num * c.boxH * c.ow, out->sample_aspect_ratio.den * c.boxW * c.oh);
    }
}

// The same conversion done by libswscale directly.
ZMFramePtr Reference(const AVFrame* in, AVPixelFormat fmt, int w, int h, int flags)
{
    ZMFramePtr out = ZMMakeFrame();
    out->format = fmt;
    out->width = w;
    out->height = h;
    av_frame_get_buffer(out.get(), 16);
    // The context is made with no extra filters and libswscale's default colour handling. The
    // scaling methods give different pixels, so a byte-for-byte match needs the flag that belongs
    // to the filter's own resize setting.
    SwsContext* s = sws_getContext(in->width, in->height, static_cast<AVPixelFormat>(in->format), w, h, fmt, flags,
                                   nullptr, nullptr, nullptr);
    sws_scale(s, in->data, in->linesize, 0, in->height, out->data, out->linesize);
    sws_freeContext(s);
    return out;
}

TEST(VideoFilter, ScalingAndConversionMatchLibswscale)
{
    // Resize flags 0, 1 and 2 are matched with fast bilinear, bilinear and bicubic. An output size
    // of 0 x 0 keeps the input's size, so the last two cases change the format alone.
    struct Case { AVPixelFormat from, to; int w, h, ow, oh; uint32_t resizeFlag; int swsFlags; } cases[] = {
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, 1280, 720, 640, 480, 0, SWS_FAST_BILINEAR},
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, 320, 240, 160, 90, 1, SWS_BILINEAR},
        {AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV420P, 200, 100, 400, 300, 2, SWS_BICUBIC},
        {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, 66, 34, 0, 0, 0, SWS_FAST_BILINEAR},
        {AV_PIX_FMT_NV21, AV_PIX_FMT_YUV420P, 66, 34, 0, 0, 0, SWS_FAST_BILINEAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.from)) + "->" + av_get_pix_fmt_name(c.to));
        VFilter f;
        f->SetResizeFlag(c.resizeFlag);
        f->SetFormat(c.to);
        f->SetSize(c.ow, c.oh);
        ZMFramePtr in = MakePicture(c.from, c.w, c.h);
        AVFrame* out = f.Run(in.get());
        ASSERT_NE(out, nullptr);
        const int ow = c.ow ? c.ow : c.w, oh = c.oh ? c.oh : c.h;
        ASSERT_EQ(out->width, ow);
        ASSERT_EQ(out->height, oh);
        ASSERT_EQ(out->format, c.to);
        ZMFramePtr ref = Reference(in.get(), c.to, ow, oh, c.swsFlags);
        // Planes are compared without their row padding, which the two frames need not have in
        // common.
        for (int p = 0; p < mediatest::PlaneCount(ref.get()); ++p)
            EXPECT_EQ(PlaneBytes(out, p), PlaneBytes(ref.get(), p)) << "plane " << p;
    }
}

TEST(VideoFilter, ResizeStampsTheAspectThatKeepsTheShape)
{
    VFilter f;
    f->SetSize(640, 480);
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 1280, 720);
    AVFrame* out = f.Run(in.get());
    ASSERT_NE(out, nullptr);
    // The picture goes from 16:9 to 4:3 in pixels, so each pixel has to be (16/9) / (4/3) = 4/3 as
    // wide as it is high for the shape to stay.
    EXPECT_EQ(out->sample_aspect_ratio.num, 4);
    EXPECT_EQ(out->sample_aspect_ratio.den, 3);

    VFilter g;
    // The ratio is stamped as the shape of a pixel, not of the whole picture, and in lowest terms:
    // 32:24 becomes 4:3. The stamp goes on a frame of the filter's own, so the caller's keeps 1:1.
    g->SetAspectRatio(32, 24);
    AVFrame* stamped = g.Run(in.get());
    ASSERT_NE(stamped, nullptr);
    EXPECT_NE(stamped, in.get());
    EXPECT_EQ(stamped->sample_aspect_ratio.num, 4);
    EXPECT_EQ(stamped->sample_aspect_ratio.den, 3);
    EXPECT_EQ(in->sample_aspect_ratio.num, 1) << "the caller's frame keeps its ratio";
}

TEST(VideoFilter, UnsupportedFormatsFallBackToYuv420p)
{
    // Brightness knows no GRAY16: the frame is converted and filtered again.
    VFilter f;
    f->SetBrightness(150);
    ZMFramePtr gray = MakePicture(AV_PIX_FMT_GRAY16LE, 32, 16);
    AVFrame* out = f.Run(gray.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
    // BGRA is handled directly.
    VFilter g;
    g->SetBrightness(150);
    ZMFramePtr bgra = MakePicture(AV_PIX_FMT_BGRA, 32, 16);
    out = g.Run(bgra.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, AV_PIX_FMT_BGRA);
    // A different data pointer shows that the changed pixels were written to a buffer other than
    // the caller's.
    EXPECT_NE(out->data[0], bgra->data[0]);
    // NV12 takes the limited-range luma method.
    VFilter h;
    h->SetBrightness(150);
    ZMFramePtr nv12 = MakePicture(AV_PIX_FMT_NV12, 32, 16);
    // A known bright sample replaces the pseudo-random one. Raised by this setting it must stop at
    // 235, the top of limited-range luma, whereas a full-range method could go on to 255.
    nv12->data[0][0] = 200;
    out = h.Run(nv12.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, AV_PIX_FMT_NV12);
    EXPECT_EQ(out->data[0][0], 235);
    EXPECT_EQ(nv12->data[0][0], 200) << "the caller's pixels stay";
}

TEST(VideoFilter, FallbackLastsUntilASettingChanges)
{
    VFilter f;
    // The same brightness leaves a BGRA frame in BGRA when the filter is new, as the test before
    // this one shows. A YUV420P result for BGRA below can thus only come from the fallback the
    // GRAY16 frame set off.
    f->SetBrightness(150);
    ZMFramePtr gray = MakePicture(AV_PIX_FMT_GRAY16LE, 32, 16);
    ASSERT_NE(f.Run(gray.get()), nullptr);
    // Later frames take the fallback chain directly, even ones the full chain could take.
    ZMFramePtr bgra = MakePicture(AV_PIX_FMT_BGRA, 32, 16);
    AVFrame* out = f.Run(bgra.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
    // A changed setting tries the full chain again.
    f->SetBrightness(140);
    out = f.Run(bgra.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, AV_PIX_FMT_BGRA);
}

TEST(VideoFilter, DeinterlacesTheMultipleOfFourPartAndKeepsTheRest)
{
    VFilter f;
    // Flag 2 deinterlaces even a frame that is not marked as interlaced, while flag 1 at the end
    // of the test returns the same frame untouched.
    f->SetDeinterlaceFlag(2);
    // Neither side is a multiple of four: the filtered part is 720x576, which leaves columns 720
    // and 721 and rows 576 and 577 to be carried over unchanged.
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 722, 578);
    AVFrame* out = f.Run(in.get());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->width, 722);
    ASSERT_EQ(out->height, 578);
    // Samples are widened to int so that the weighted sums can go below 0 or above 255, and so
    // that a failure prints numbers instead of characters.
    auto Y = [](const AVFrame* fr, int x, int y) { return int(fr->data[0][y * fr->linesize[0] + x]); };
    for (int y = 0; y < 578; y += 2)
        for (int x = 0; x < 722; x += 7)
            ASSERT_EQ(Y(out, x, y), Y(in.get(), x, y)) << "top field kept at " << x << "," << y;
    for (int y = 0; y < 578; ++y) {
        EXPECT_EQ(Y(out, 720, y), Y(in.get(), 720, y));
        EXPECT_EQ(Y(out, 721, y), Y(in.get(), 721, y));
    }
    // Row 577 is the one that proves the rest is kept: row 576 is even and was already covered as
    // part of the top field.
    for (int x = 0; x < 722; ++x)
        EXPECT_EQ(Y(out, x, 577), Y(in.get(), x, 577));
    // A rebuilt line: -1, 4, 2, 4, -1 over lines y-2 .. y+2.
    for (int y : {3, 101, 573}) {
        for (int x : {0, 5, 719}) {
            const int sum = -Y(in.get(), x, y - 2) + 4 * Y(in.get(), x, y - 1) + 2 * Y(in.get(), x, y) +
                            4 * Y(in.get(), x, y + 1) - Y(in.get(), x, y + 2);
            EXPECT_EQ(Y(out, x, y), std::min(255, std::max(0, (sum + 4) >> 3))) << x << "," << y;
        }
    }
    EXPECT_EQ(out->interlaced_frame, 0);

    VFilter g;
    g->SetDeinterlaceFlag(1);
    EXPECT_EQ(g.Run(in.get()), in.get()) << "flag 1 leaves progressive frames";
}

TEST(VideoFilter, RotationOfTheFrameAndOfTheCaller)
{
    VFilter f;
    f->SetRotate(90);
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 4, 2);
    AVFrame* out = f.Run(in.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 2);
    EXPECT_EQ(out->height, 4);
    // Chroma turns along with luma: the 4x2 picture has 2x1 chroma planes, which become 1 wide and
    // 2 high.
    EXPECT_EQ(mediatest::PlaneRowBytes(out, 1), 1);
    EXPECT_EQ(mediatest::PlaneRows(out, 1), 2);
    // The frame's own 90 and the caller's 270 cancel out.
    VFilter g;
    g->SetRotate(270);
    ZMFramePtr own = MakePicture(AV_PIX_FMT_YUV420P, 48, 32);
    // The rotation carried by the frame and the one set by the caller add up to 360, so the
    // picture must come out with its size and every plane's bytes unchanged.
    CZMBase::SetFrameDegree(own.get(), 90);
    out = g.Run(own.get());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->width, 48);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(PlaneBytes(out, p), PlaneBytes(own.get(), p));
}

// In pad mode the stamp follows the display box (basic size), not the
// output or basic aspect ratio.
TEST(VideoFilter, PadModeStampsTheAspectOfTheBox)
{
    struct Case { int fw, fh; uint32_t bw, bh; AVRational sar; AVRational expected; } cases[] = {
        {854, 480, 640, 360, {1, 1}, {1280, 1281}}, // (480 x 640) : (360 x 854)
        {720, 576, 1024, 576, {1, 1}, {64, 45}},
        {720, 576, 1024, 0, {1, 1}, {64, 45}},       // only the width: (576 x 1024) : (576 x 720)
        {720, 480, 0, 540, {1, 1}, {8, 9}},          // only the height: (480 x 720) : (540 x 720)
        {720, 480, 0, 0, {10, 11}, {1, 1}},          // no box: square pixels
        {720, 480, 0, 0, {0, 1}, {0, 1}},            // unset counts as square: left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " box " + std::to_string(c.bw) + "x" +
                     std::to_string(c.bh));
        VFilter f;
        f->SetPadAndColor(1, 0);
        f->SetBasicSize(c.bw, c.bh);
        f->SetAspectRatio(16, 9); // not used in pad mode
        ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, c.fw, c.fh);
        in->sample_aspect_ratio = c.sar;
        // The stage is called by itself, without Run, and stamps the frame it is given in place;
        // hence the same pointer comes back. The ratio is (frame height x box width) : (box height
        // x frame width), and a box side of 0 is taken from the frame: 720x480 with only a height
        // of 540 gives 480 x 720 : 540 x 720 = 8:9.
        AVFrame* out = f->DoAspectRatio(in.get());
        ASSERT_EQ(out, in.get());
        EXPECT_EQ(out->sample_aspect_ratio.num, c.expected.num);
        EXPECT_EQ(out->sample_aspect_ratio.den, c.expected.den);
    }
}

// The basic aspect ratio describes the picture upright: with the caller's
// rotation at 90 or 270 it is taken inverted, by the padding and the stamp.
TEST(VideoFilter, BasicAspectIsInvertedForQuarterTurns)
{
    struct Case { int w, h; uint32_t degrees; int ow, oh; } padded[] = {
        {640, 360, 0, 640, 360},   // already 16:9
        {640, 360, 90, 360, 640},  // turned: 9:16 is what it should be
        {640, 360, 180, 640, 360},
        {640, 360, 270, 360, 640},
        {640, 480, 0, 640, 640},   // V 16 x 480 > U 9 x 640: taller
        {640, 480, 90, 640, 640},  // turned to 480x640: V 9 x 640 < U 16 x 480: wider
    };
    for (const Case& c : padded) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " turned " + std::to_string(c.degrees));
        VFilter f;
        f->SetPadAndColor(1, 0);
        f->SetBasicAspectRatio(16, 9);
        // The degrees are the caller's rotation, and the expected sizes are those after turning:
        // 640x360 turned by 90 is 360x640, which already has the inverted ratio 9:16 and gets no
        // bars.
        f->SetRotate(c.degrees);
        ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, c.w, c.h);
        AVFrame* out = f.Run(in.get());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->width, c.ow);
        EXPECT_EQ(out->height, c.oh);
        EXPECT_EQ(out->sample_aspect_ratio.num, 1);
        EXPECT_EQ(out->sample_aspect_ratio.den, 1);
    }
    // Without pad mode, the stamp alone: (num x fh) : (den x fw), inverted
    // for quarter turns.
    struct Stamp { uint32_t degrees; AVRational expected; } stamps[] = {
        {0, {64, 27}}, {90, {3, 4}}, {180, {64, 27}}, {270, {3, 4}},
    };
    for (const Stamp& st : stamps) {
        SCOPED_TRACE(st.degrees);
        VFilter f;
        f->SetBasicAspectRatio(16, 9);
        f->SetRotate(st.degrees);
        // DoAspectRatio turns nothing, so the frame counts as 480x640 at every angle and only the
        // ratio is inverted. At 0 degrees 16 x 640 : 9 x 480 is 64:27; at 90 degrees 9 x 640 : 16
        // x 480 is 3:4.
        ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 480, 640);
        AVFrame* out = f->DoAspectRatio(in.get());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->sample_aspect_ratio.num, st.expected.num);
        EXPECT_EQ(out->sample_aspect_ratio.den, st.expected.den);
    }
}

// Reset puts every setting back (the caller's frame passes untouched again,
// the pad colour is black) but keeps the three global flags.
TEST(VideoFilter, ResetRestoresTheSettingsButKeepsTheFlags)
{
    VFilter f;
    f->SetFrameRateFlag(1);
    f->SetFormat(AV_PIX_FMT_BGRA);
    f->SetSize(32, 24);
    f->SetBrightness(150);
    f->SetRotate(90);
    f->SetCrop(2, 2, 20, 20);
    f->SetPadAndColor(1, 0xFF0000);
    f->SetAspectRatio(4, 3);
    f->SetFrameRate(25, 1);
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 64, 48);
    SetTime(in.get(), 0);
    AVFrame* out = f.Run(in.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, AV_PIX_FMT_BGRA);
    EXPECT_EQ(f->Reset(), 1u);
    // The pad colour was red, with luma 82, so 16 shows that the colour values were worked out
    // again for black and not just the setting cleared.
    EXPECT_EQ(f->PadColorLimited()[0], 16);
    EXPECT_EQ(f->GetNextTime(), 0u);
    ZMFramePtr again = MakePicture(AV_PIX_FMT_YUV420P, 64, 48, 2);
    SetTime(again.get(), 1000000);
    EXPECT_EQ(f.Run(again.get()), again.get()) << "no setting left";
    // The frame-rate flag survived: a rate set now paces in constant-rate
    // mode, repeating the frame for each slot up to its time.
    f->SetFrameRate(25, 1);
    ZMFramePtr paced = MakePicture(AV_PIX_FMT_YUV420P, 64, 48, 3);
    SetTime(paced.get(), 2000000);
    out = f.Run(paced.get());
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, paced.get()) << "the copy held for repeats";
    // The first slot is at the frame's own time: the grid starts here and does not fill up the
    // second since the frame at 1000000.
    EXPECT_EQ(CZMBase::GetFrameTime(out), 2000000u);
    // Two slots later the input yields two outputs, for 2040000 and for 2080000. Both have to be
    // taken before the next time stands at 2120000.
    SetTime(paced.get(), 2080000);
    ASSERT_NE(f.Run(paced.get()), nullptr);
    ASSERT_NE(f.Run(nullptr), nullptr) << "the slot at 2080000 repeats the frame";
    EXPECT_EQ(f->GetNextTime(), 2120000u);
}

TEST(VideoFilter, ChangedSettingsAreAppliedToTheLastFrame)
{
    VFilter f;
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 64, 48);
    AVFrame* out = f.Run(in.get());
    EXPECT_EQ(out, in.get());
    EXPECT_NE(f->GetChangedFrame(), nullptr);
    f->SetSize(32, 24);
    // The new size is applied without another input: the filter runs the last frame again, so a
    // change can be shown while no new frame arrives.
    AVFrame* changed = static_cast<AVFrame*>(f->GetChangedFrame());
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->width, 32);
    EXPECT_EQ(f->GetChangedFrame(), changed) << "nothing new: the last output again";
}

} // namespace

namespace {

// Marks a frame with side data and metadata carrying n.
void Mark(AVFrame* f, uint8_t n)
{
    // The kind of side data does not matter here; its four bytes just carry n, as the metadata
    // entry does, so that a reader can tell which input an output's properties came from. The
    // failed assertion below leaves only this helper, not the calling test.
    AVFrameSideData* sd = av_frame_new_side_data(f, AV_FRAME_DATA_A53_CC, 4);
    ASSERT_NE(sd, nullptr);
    memset(sd->data, n, 4);
    av_dict_set_int(&f->metadata, "n", n, 0);
}

// The filter's frames take the input's properties as copies of their own:
// nothing is shared with the caller's frame (which is freed before the next
// call, so a shared buffer or side-data block would be used after its free)
// and nothing piles up from frame to frame.
TEST(VideoFilter, OutputsOwnTheirPropertiesAndOutliveTheInput)
{
    // Each setup switches on one stage that must return a frame of its own. Crop has no case here,
    // as its planes point into the input's. The lambdas capture nothing, which lets them convert
    // to plain function pointers.
    struct Case {
        const char* name;
        void (*setup)(CZMVideoFilter*);
    } cases[] = {
        {"brightness", [](CZMVideoFilter* f) { f->SetBrightness(150); }},
        {"constant rate", [](CZMVideoFilter* f) { f->SetFrameRateFlag(1); f->SetFrameRate(25, 1); }},
        {"resize", [](CZMVideoFilter* f) { f->SetSize(32, 24); }},
        {"rotate", [](CZMVideoFilter* f) { f->SetRotate(90); }},
        {"pad", [](CZMVideoFilter* f) { f->SetPadAndColor(1, 0); f->SetBasicSize(16, 9); }},
        {"deinterlace", [](CZMVideoFilter* f) { f->SetDeinterlaceFlag(2); }},
        {"aspect stamp", [](CZMVideoFilter* f) { f->SetAspectRatio(4, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VFilter f;
        c.setup(f.f);
        AVFrame* out = nullptr;
        // Four rounds with one filter show whether properties are replaced or pile up: the
        // side-data count has to stay at 1 while its value follows n.
        for (uint8_t n = 1; n <= 4; ++n) {
            ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 64, 48, n);
            // Inputs are one slot of 25 frames a second apart, so the constant-rate case too has
            // an output ready for each of them.
            SetTime(in.get(), n * 40000);
            Mark(in.get(), n);
            out = f.Run(in.get());
            ASSERT_NE(out, nullptr);
            ASSERT_NE(out, in.get()) << "a stage had work to do";
            // The input is freed before any property is read, so whatever the output merely
            // borrowed from it would now be gone. The pointer comparison has to come before this,
            // while the input still exists.
            in.reset();
            ASSERT_EQ(out->nb_side_data, 1) << "frame " << int(n);
            EXPECT_EQ(out->side_data[0]->data[0], n);
            const AVDictionaryEntry* e = av_dict_get(out->metadata, "n", nullptr, 0);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(atoi(e->value), n);
            volatile uint8_t touch = out->data[0][0]; // still readable
            (void)touch;
            // Takes whatever outputs are left before the next input, as the constant-rate tests
            // do. The earlier output is not read again after this point.
            while (f.Run(nullptr)) {
            }
        }
    }
}

} // namespace
