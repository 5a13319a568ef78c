// Pixel stages: brightness values per method, rotation geometry over the
// whole format table, and the identities that rotation and mirror keep.
#include "filter/zmpixelstages.h"
#include "test_frames.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using mediatest::MakePicture;
using mediatest::PlaneBytes;

namespace {

const AVPixelFormat kRotateFormats[] = {
    AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P,
    AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_GBRP, AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUVJ411P,
    AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21, AV_PIX_FMT_NV16,
    AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA422P, AV_PIX_FMT_YUVA444P, AV_PIX_FMT_YA8,
    AV_PIX_FMT_YUV420P16LE, AV_PIX_FMT_YUV420P16BE, AV_PIX_FMT_YUV422P16LE, AV_PIX_FMT_YUV422P16BE,
    AV_PIX_FMT_YUV444P16LE, AV_PIX_FMT_YUV444P16BE, AV_PIX_FMT_GBRP16LE, AV_PIX_FMT_GBRP16BE,
    AV_PIX_FMT_YUVA420P16LE, AV_PIX_FMT_YUVA420P16BE, AV_PIX_FMT_YUVA422P16LE, AV_PIX_FMT_YUVA422P16BE,
    AV_PIX_FMT_YUVA444P16LE, AV_PIX_FMT_YUVA444P16BE, AV_PIX_FMT_GRAY8, AV_PIX_FMT_PAL8, AV_PIX_FMT_BGR8,
    AV_PIX_FMT_BGR4_BYTE, AV_PIX_FMT_RGB8, AV_PIX_FMT_RGB4_BYTE, AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422,
    AV_PIX_FMT_GRAY16BE, AV_PIX_FMT_GRAY16LE, AV_PIX_FMT_RGB565BE, AV_PIX_FMT_RGB565LE, AV_PIX_FMT_RGB555BE,
    AV_PIX_FMT_RGB555LE, AV_PIX_FMT_BGR565BE, AV_PIX_FMT_BGR565LE, AV_PIX_FMT_BGR555BE, AV_PIX_FMT_BGR555LE,
    AV_PIX_FMT_RGB444LE, AV_PIX_FMT_RGB444BE, AV_PIX_FMT_BGR444LE, AV_PIX_FMT_BGR444BE, AV_PIX_FMT_RGB24,
    AV_PIX_FMT_BGR24, AV_PIX_FMT_ARGB, AV_PIX_FMT_RGBA, AV_PIX_FMT_ABGR, AV_PIX_FMT_BGRA, AV_PIX_FMT_0RGB,
    AV_PIX_FMT_RGB0, AV_PIX_FMT_0BGR, AV_PIX_FMT_BGR0, AV_PIX_FMT_RGB48BE, AV_PIX_FMT_RGB48LE,
    AV_PIX_FMT_BGR48BE, AV_PIX_FMT_BGR48LE, AV_PIX_FMT_RGBA64BE, AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_BGRA64BE,
    AV_PIX_FMT_BGRA64LE,
};

ZMFramePtr Rotated(const AVFrame* in, uint32_t degrees, uint32_t mirror)
{
    const bool quarter = degrees == 90 || degrees == 270;
    ZMFramePtr out = ZMMakeFrame();
    out->format = in->format;
    out->width = quarter ? in->height : in->width;
    out->height = quarter ? in->width : in->height;
    if (av_frame_get_buffer(out.get(), 16) < 0 || !ZMRotatePicture(out.get(), in, degrees, mirror))
        return nullptr;
    return out;
}

// Planes whose samples keep their place through quarter turns: luma and
// alpha always, chroma when both directions are subsampled alike. A chroma
// plane subsampled differently across and down (4:2:2, 4:1:1, 4:4:0, NV16)
// changes shape when turned, so the turn must drop samples one way and repeat
// them the other: it cannot be undone and is left out of the identities.
bool ExactPlane(AVPixelFormat f, int plane)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    if (f == AV_PIX_FMT_YUYV422 || f == AV_PIX_FMT_UYVY422)
        return false; // chroma is rebuilt; luma bytes are checked separately
    if (plane == 0 || (d->flags & AV_PIX_FMT_FLAG_ALPHA && plane == 3))
        return true;
    return d->log2_chroma_w == d->log2_chroma_h;
}

int UnitBytes(const AVFrame* f)
{
    ZMRotateLayout l;
    ZMRotateLayoutFor(f->format, &l);
    return l.bits / 8;
}

TEST(PixelStages, FourQuarterTurnsGiveTheInputBack)
{
    for (AVPixelFormat fmt : kRotateFormats) {
        SCOPED_TRACE(av_get_pix_fmt_name(fmt));
        ZMFramePtr in = MakePicture(fmt, 16, 12, 7);
        ASSERT_TRUE(in);
        ZMFramePtr cur = Rotated(in.get(), 90, 0);
        ASSERT_TRUE(cur) << "format in the table";
        for (int i = 0; i < 3; ++i)
            cur = Rotated(cur.get(), 90, 0);
        ASSERT_EQ(cur->width, 16);
        for (int p = 0; p < mediatest::PlaneCount(in.get()); ++p)
            if (ExactPlane(fmt, p)) {
                EXPECT_EQ(PlaneBytes(cur.get(), p), PlaneBytes(in.get(), p)) << "plane " << p;
            }
        if (fmt == AV_PIX_FMT_YUYV422 || fmt == AV_PIX_FMT_UYVY422) {
            const int luma = fmt == AV_PIX_FMT_YUYV422 ? 0 : 1;
            std::vector<uint8_t> a = PlaneBytes(cur.get(), 0), b = PlaneBytes(in.get(), 0);
            for (size_t i = luma; i < a.size(); i += 2)
                ASSERT_EQ(a[i], b[i]) << i;
        }
        // 90 then 270, and 180 twice, are identities too.
        ZMFramePtr back = Rotated(Rotated(in.get(), 90, 0).get(), 270, 0);
        ZMFramePtr half = Rotated(Rotated(in.get(), 180, 0).get(), 180, 0);
        EXPECT_EQ(PlaneBytes(half.get(), 0), PlaneBytes(in.get(), 0));
        if (ExactPlane(fmt, 0)) {
            EXPECT_EQ(PlaneBytes(back.get(), 0), PlaneBytes(in.get(), 0));
        }
    }
}

TEST(PixelStages, MirroringTwiceGivesTheInputBack)
{
    for (AVPixelFormat fmt : kRotateFormats) {
        SCOPED_TRACE(av_get_pix_fmt_name(fmt));
        ZMFramePtr in = MakePicture(fmt, 16, 12, 3);
        for (uint32_t deg : {0u, 180u}) {
            ZMFramePtr twice = Rotated(Rotated(in.get(), deg, 1).get(), deg, 1);
            ASSERT_TRUE(twice);
            for (int p = 0; p < mediatest::PlaneCount(in.get()); ++p)
                EXPECT_EQ(PlaneBytes(twice.get(), p), PlaneBytes(in.get(), p)) << deg << " plane " << p;
        }
        // A quarter turn with mirror is its own inverse (a transpose).
        ZMFramePtr t = Rotated(Rotated(in.get(), 90, 1).get(), 90, 1);
        EXPECT_EQ(PlaneBytes(t.get(), 0).size(), PlaneBytes(in.get(), 0).size());
        if (ExactPlane(fmt, 0)) {
            EXPECT_EQ(PlaneBytes(t.get(), 0), PlaneBytes(in.get(), 0));
        }
    }
}

// Output unit (x, y) of plane 0 is the input unit the turn puts there.
TEST(PixelStages, EveryTurnPutsEachUnitWhereItBelongs)
{
    struct Turn { uint32_t deg, mirror; } turns[] = {{0, 1}, {90, 0}, {180, 0}, {270, 0}, {90, 1}, {180, 1}, {270, 1}};
    for (AVPixelFormat fmt : kRotateFormats) {
        if (fmt == AV_PIX_FMT_YUYV422 || fmt == AV_PIX_FMT_UYVY422)
            continue;
        SCOPED_TRACE(av_get_pix_fmt_name(fmt));
        const int W = 8, H = 6;
        ZMFramePtr in = MakePicture(fmt, W, H, 11);
        const int u = UnitBytes(in.get());
        for (const Turn& t : turns) {
            ZMFramePtr out = Rotated(in.get(), t.deg, t.mirror);
            ASSERT_TRUE(out);
            for (int y = 0; y < out->height; ++y)
                for (int x = 0; x < out->width; ++x) {
                    int sx, sy;
                    switch (t.deg) {
                    case 0: sx = W - 1 - x; sy = y; break;
                    case 90: sx = y; sy = t.mirror ? x : H - 1 - x; break;
                    case 180: sx = t.mirror ? x : W - 1 - x; sy = H - 1 - y; break;
                    default: sx = W - 1 - y; sy = t.mirror ? H - 1 - x : x; break;
                    }
                    ASSERT_EQ(0, memcmp(out->data[0] + y * out->linesize[0] + x * u,
                                        in->data[0] + sy * in->linesize[0] + sx * u, u))
                        << t.deg << "/" << t.mirror << " at " << x << "," << y;
                }
        }
    }
}

// The plain walk, one unit at a time, that the rotation must match byte for
// byte. Units and subsampling come from FFmpeg's own format descriptions.
struct RefPlane {
    int unit, h, v;
};

RefPlane RefPlaneOf(const AVFrame* f, int plane)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const bool chroma = (plane == 1 || plane == 2) && mediatest::PlaneCount(f) > 1;
    const int h = chroma ? d->log2_chroma_w : 0;
    const int v = chroma ? d->log2_chroma_h : 0;
    // The smallest step among the plane's components: a YUYV unit is one luma
    // byte with the chroma byte beside it.
    int unit = 0;
    for (int c = 0; c < d->nb_components; ++c)
        if (d->comp[c].plane == plane && (unit == 0 || d->comp[c].step < unit))
            unit = d->comp[c].step;
    return {unit, h, v};
}

// Input position of output position (x, y) of a picture whose input is W x H.
void RefSource(int x, int y, int W, int H, uint32_t deg, uint32_t mirror, int* sx, int* sy)
{
    switch (deg) {
    case 0: *sx = W - 1 - x; *sy = y; break;
    case 90: *sx = y; *sy = mirror ? x : H - 1 - x; break;
    case 180: *sx = mirror ? x : W - 1 - x; *sy = H - 1 - y; break;
    default: *sx = W - 1 - y; *sy = mirror ? H - 1 - x : x; break;
    }
}

void RefRebuildPackedChroma(AVFrame* out, int c0, int c1, uint32_t deg, uint32_t mirror)
{
    const int groups = out->width / 2;
    auto row = [out](int y) { return out->data[0] + y * out->linesize[0]; };
    if (deg == 90 || deg == 270) {
        for (int y = 0; y + 1 < out->height; y += 2) {
            uint8_t* A = row(deg == 90 ? y + 1 : y);
            uint8_t* C = row(deg == 90 ? y : y + 1);
            for (int g = 0; g < groups; ++g) {
                uint8_t* a = A + 4 * g;
                uint8_t* c = C + 4 * g;
                c[c0] = static_cast<uint8_t>((c[c0] + c[c1]) >> 1);
                a[c1] = c[c1] = static_cast<uint8_t>((a[c0] + a[c1]) >> 1);
                a[c0] = c[c0];
            }
        }
        if (out->height % 2 == 1 && out->height > 1)
            for (int g = 0; g < groups; ++g) {
                row(out->height - 1)[4 * g + c0] = row(out->height - 2)[4 * g + c0];
                row(out->height - 1)[4 * g + c1] = row(out->height - 2)[4 * g + c1];
            }
    } else if (deg == 0 || !mirror) {
        for (int y = 0; y < out->height; ++y)
            for (int g = 0; g < groups; ++g)
                std::swap(row(y)[4 * g + c0], row(y)[4 * g + c1]);
    }
}

void RefRotate(AVFrame* out, const AVFrame* in, uint32_t deg, uint32_t mirror)
{
    const int W = in->width, H = in->height;
    const bool quarter = deg == 90 || deg == 270;
    for (int p = 0; p < mediatest::PlaneCount(in); ++p) {
        const RefPlane rp = RefPlaneOf(in, p);
        const int iw = -((-W) >> rp.h), ih = -((-H) >> rp.v);
        const int ow = -((-out->width) >> rp.h), oh = -((-out->height) >> rp.v);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                int sx, sy;
                if (quarter && rp.h != rp.v) {
                    // The sample under the same picture position.
                    RefSource(std::min(x << rp.h, out->width - 1), std::min(y << rp.v, out->height - 1), W, H, deg,
                              mirror, &sx, &sy);
                    sx = std::min(sx >> rp.h, iw - 1);
                    sy = std::min(sy >> rp.v, ih - 1);
                } else {
                    RefSource(x, y, iw, ih, deg, mirror, &sx, &sy);
                }
                memcpy(out->data[p] + y * out->linesize[p] + x * rp.unit,
                       in->data[p] + sy * in->linesize[p] + sx * rp.unit, rp.unit);
            }
    }
    if (in->format == AV_PIX_FMT_PAL8)
        memcpy(out->data[1], in->data[1], 1024);
    if (in->format == AV_PIX_FMT_YUYV422)
        RefRebuildPackedChroma(out, 1, 3, deg, mirror);
    if (in->format == AV_PIX_FMT_UYVY422)
        RefRebuildPackedChroma(out, 0, 2, deg, mirror);
}

// Sizes that leave partial blocks on the right, at the bottom, or nothing but
// partial blocks, for every format and turn; the padding of each output row
// must stay untouched.
TEST(PixelStages, RotationMatchesThePlainWalk)
{
    struct Turn { uint32_t deg, mirror; } turns[] = {{0, 1}, {90, 0}, {180, 0}, {270, 0}, {90, 1}, {180, 1}, {270, 1}};
    struct Size { int w, h; } sizes[] = {{37, 23}, {1, 1}, {2, 3}, {3, 2}, {8, 8}, {17, 9}, {64, 33}, {5, 70}};
    const uint8_t kFill = 0xA5;
    for (AVPixelFormat fmt : kRotateFormats)
        for (const Size& sz : sizes) {
            SCOPED_TRACE(std::string(av_get_pix_fmt_name(fmt)) + " " + std::to_string(sz.w) + "x" +
                         std::to_string(sz.h));
            ZMFramePtr in = MakePicture(fmt, sz.w, sz.h, 5);
            ASSERT_TRUE(in);
            for (const Turn& t : turns) {
                SCOPED_TRACE(std::to_string(t.deg) + "/" + std::to_string(t.mirror));
                const bool quarter = t.deg == 90 || t.deg == 270;
                ZMFramePtr got = MakePicture(fmt, quarter ? sz.h : sz.w, quarter ? sz.w : sz.h);
                ZMFramePtr want = MakePicture(fmt, got->width, got->height);
                for (int p = 0; p < 4 && got->buf[p]; ++p)
                    memset(got->buf[p]->data, kFill, got->buf[p]->size);
                ASSERT_TRUE(ZMRotatePicture(got.get(), in.get(), t.deg, t.mirror));
                RefRotate(want.get(), in.get(), t.deg, t.mirror);
                for (int p = 0; p < mediatest::PlaneCount(in.get()); ++p) {
                    const RefPlane rp = RefPlaneOf(got.get(), p);
                    const int units = -((-got->width) >> rp.h) * rp.unit;
                    const int used = mediatest::PlaneRowBytes(got.get(), p);
                    for (int y = 0; y < mediatest::PlaneRows(got.get(), p); ++y) {
                        const uint8_t* row = got->data[p] + y * got->linesize[p];
                        const uint8_t* ref = want->data[p] + y * want->linesize[p];
                        ASSERT_EQ(std::vector<uint8_t>(row, row + units), std::vector<uint8_t>(ref, ref + units))
                            << "plane " << p << " row " << y;
                        for (int x = used; x < got->linesize[p]; ++x)
                            ASSERT_EQ(row[x], kFill) << "padding of plane " << p << " row " << y;
                    }
                }
                if (fmt == AV_PIX_FMT_PAL8) {
                    EXPECT_EQ(0, memcmp(got->data[1], in->data[1], 1024));
                }
            }
        }
}

TEST(PixelStages, QuarterTurnOfSmallYuv420p)
{
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUV420P, 4, 2);
    ZMFramePtr out = Rotated(in.get(), 90, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, 2);
    EXPECT_EQ(out->height, 4);
    // Chroma: 2x1 becomes 1x2, read bottom to top.
    EXPECT_EQ(out->data[1][0], in->data[1][0]);
    EXPECT_EQ(out->data[1][out->linesize[1]], in->data[1][1]);
    EXPECT_FALSE(Rotated(MakePicture(AV_PIX_FMT_P010LE, 4, 2).get(), 90, 0)) << "format outside the table";
}

TEST(PixelStages, PackedYuvChromaIsRebuiltInPairs)
{
    // One 2x2 block of YUYV: rows (Y0 U0 Y1 V0) and (Y2 U1 Y3 V1).
    ZMFramePtr in = MakePicture(AV_PIX_FMT_YUYV422, 2, 2);
    const uint8_t rows[2][4] = {{10, 100, 20, 200}, {30, 110, 40, 210}};
    for (int y = 0; y < 2; ++y)
        memcpy(in->data[0] + y * in->linesize[0], rows[y], 4);
    ZMFramePtr out = Rotated(in.get(), 90, 0);
    ASSERT_TRUE(out);
    const uint8_t* r0 = out->data[0];
    const uint8_t* r1 = out->data[0] + out->linesize[0];
    // Row 0 came from column 0 (bottom to top: Y2, Y0) carrying U; row 1 from column 1 carrying V.
    EXPECT_EQ(r0[0], 30);
    EXPECT_EQ(r0[2], 10);
    EXPECT_EQ(r1[0], 40);
    EXPECT_EQ(r1[2], 20);
    EXPECT_EQ(r0[1], (110 + 100) / 2);
    EXPECT_EQ(r1[1], r0[1]);
    EXPECT_EQ(r0[3], (210 + 200) / 2);
    EXPECT_EQ(r1[3], r0[3]);
    // Mirror: the two chroma bytes of each pair are exchanged.
    ZMFramePtr m = Rotated(in.get(), 0, 1);
    EXPECT_EQ(m->data[0][0], 20);
    EXPECT_EQ(m->data[0][1], 100);
    EXPECT_EQ(m->data[0][2], 10);
    EXPECT_EQ(m->data[0][3], 200);
}

TEST(PixelStages, BrightnessValues)
{
    struct Case {
        AVPixelFormat fmt;
        uint32_t percent;
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> expected;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, 150, {200}, {235}},
        {AV_PIX_FMT_YUV420P, 150, {10}, {16}},
        {AV_PIX_FMT_YUV420P, 50, {100}, {50}},
        {AV_PIX_FMT_YUVJ420P, 150, {200}, {255}},
        {AV_PIX_FMT_YUVJ420P, 50, {10}, {5}},
        {AV_PIX_FMT_NV12, 150, {100}, {150}},
        {AV_PIX_FMT_YUYV422, 150, {100, 77}, {150, 77}},
        {AV_PIX_FMT_UYVY422, 150, {77, 100}, {77, 150}},
        {AV_PIX_FMT_RGB24, 50, {90, 90, 90}, {45, 45, 45}},
        {AV_PIX_FMT_BGR24, 150, {100, 50, 0}, {124, 74, 24}},
        {AV_PIX_FMT_BGRA, 50, {90, 90, 90, 7}, {45, 45, 45, 7}},
        {AV_PIX_FMT_ARGB, 50, {7, 90, 90, 90}, {7, 45, 45, 45}},
        // 16-bit words at k = 0 keep every colour bit.
        {AV_PIX_FMT_RGB565LE, 101, {0x34, 0x12}, {0x34, 0x12}},
        {AV_PIX_FMT_RGB565BE, 101, {0x12, 0x34}, {0x12, 0x34}},
        {AV_PIX_FMT_RGB555LE, 101, {0x34, 0x52}, {0x34, 0x52}},
        {AV_PIX_FMT_BGR555BE, 101, {0x52, 0x34}, {0x52, 0x34}},
        // Black 565 brightened: every field moves up by the same offset (k = 42, o = 0 for black).
        {AV_PIX_FMT_RGB565LE, 150, {0x00, 0x00}, {0x00, 0x00}},
        {AV_PIX_FMT_RGB565LE, 0, {0xFF, 0xFF}, {0x00, 0x00}},
        // Mid grey at 150 (k = 42): each field 128 + 63 = 191, stored as 23, 47, 23 (5-6-5)
        // or 23, 23, 23 (5-5-5), in either byte order.
        {AV_PIX_FMT_RGB565LE, 150, {0x10, 0x84}, {0xF7, 0xBD}},
        {AV_PIX_FMT_BGR565BE, 150, {0x84, 0x10}, {0xBD, 0xF7}},
        {AV_PIX_FMT_RGB555LE, 150, {0x10, 0x42}, {0xF7, 0x5E}},
        {AV_PIX_FMT_RGB555BE, 150, {0x42, 0x10}, {0x5E, 0xF7}},
        // Pure red at 50 (k = -42, o = -41): the top field drops to 25, the others stay 0.
        {AV_PIX_FMT_RGB565LE, 50, {0x00, 0xF8}, {0x00, 0xC8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.fmt)) + " " + std::to_string(c.percent));
        ZMFramePtr f = MakePicture(c.fmt, 2, 2);
        memcpy(f->data[0], c.pixel.data(), c.pixel.size());
        ASSERT_TRUE(ZMApplyBrightness(f.get(), c.percent));
        EXPECT_EQ(std::vector<uint8_t>(f->data[0], f->data[0] + c.expected.size()), c.expected);
    }
    ZMFramePtr gray = MakePicture(AV_PIX_FMT_GRAY16LE, 2, 2);
    EXPECT_FALSE(ZMApplyBrightness(gray.get(), 150));
}

// Every luma value at once, in rows long enough for any batching of pixels
// and with a remainder, against the rule: q = floor(B x 256 / 100), Y' =
// (q x Y) >> 8 clamped to 16..235 (limited range) or to 255 (full range).
TEST(PixelStages, BrightnessOfEveryLumaValue)
{
    struct Case {
        AVPixelFormat fmt;
        int lumaStep, lumaOffset; // bytes between luma samples, first luma byte
        int lo, hi;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, 1, 0, 16, 235}, {AV_PIX_FMT_NV12, 1, 0, 16, 235},
        {AV_PIX_FMT_YUVJ420P, 1, 0, 0, 255}, {AV_PIX_FMT_YUVJ444P, 1, 0, 0, 255},
        {AV_PIX_FMT_YUYV422, 2, 0, 16, 235}, {AV_PIX_FMT_UYVY422, 2, 1, 16, 235},
    };
    const int W = 263, H = 3; // 789 pixels: every value three times, and odd ends
    for (const Case& c : cases)
        for (uint32_t percent : {0u, 1u, 50u, 99u, 101u, 150u, 400u, 25599u, 25600u, 100000u}) {
            SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.fmt)) + " " + std::to_string(percent));
            ZMFramePtr f = MakePicture(c.fmt, W, H, percent);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    f->data[0][y * f->linesize[0] + x * c.lumaStep + c.lumaOffset] =
                        static_cast<uint8_t>((y * W + x) * 97);
            ZMFramePtr before = MakePicture(c.fmt, W, H);
            for (int y = 0; y < H; ++y)
                memcpy(before->data[0] + y * before->linesize[0], f->data[0] + y * f->linesize[0], f->linesize[0]);
            ASSERT_TRUE(ZMApplyBrightness(f.get(), percent));
            const int64_t q = int64_t(percent) * 256 / 100;
            for (int y = 0; y < H; ++y)
                for (int b = 0; b < W * c.lumaStep; ++b) {
                    const int i = y * f->linesize[0] + b;
                    int want = before->data[0][i];
                    if (b % c.lumaStep == c.lumaOffset)
                        want = static_cast<int>(std::min<int64_t>(c.hi, std::max<int64_t>(c.lo, (q * want) >> 8)));
                    ASSERT_EQ(f->data[0][i], want) << "row " << y << " byte " << b << " was " << int(before->data[0][i]);
                }
        }
}

} // namespace
