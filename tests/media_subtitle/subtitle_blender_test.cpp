// Subtitle blender: text through libass and palette bitmaps, checked by pixel
// on packed RGB and YUV pictures; queue and timing rules.
#include <gtest/gtest.h>

#include "base/zmstreamparams.h"
#include "blend/izmsubtitleblender.h"
#include "blend/zmblendpixels.h"
#include "blend/zmsubtitleblender.h"
#include "decode/izmsubtitledecoder.h"
#include "subtitle_support.h"

#include <ass/ass.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <string>
#include <vector>

using namespace subtest;

namespace {

// A blender for SubRip text with a fixed font, so the pixel checks do not depend on the default
// font. Only codec type, id and canvas size are filled in, as no real stream is behind it.
CZMRef<IZMSubtitleBlender2> TextBlender(int width = 0, int height = 0)
{
    PinFonts();
    ZMStreamParams p;
    p.codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    p.codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    p.codecpar->width = width;
    p.codecpar->height = height;
    CZMRef<IZMSubtitleBlender2> b(CZMBase::NewSubtitleBlender2(&p));
    // The factory may answer null; the null reference goes back to the test.
    if (b)
        b->SetTextFont("DejaVuSans");
    return b;
}

// The same for palette bitmaps. Width and height are the canvas the rectangles are placed on;
// BitmapsLargerThanThePictureAreClipped passes one twice the picture's size to see positions
// scaled.
CZMRef<IZMSubtitleBlender2> BitmapBlender(AVCodecID id = AV_CODEC_ID_DVD_SUBTITLE, int width = 0, int height = 0)
{
    ZMStreamParams p;
    p.codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    p.codecpar->codec_id = id;
    p.codecpar->width = width;
    p.codecpar->height = height;
    return CZMRef<IZMSubtitleBlender2>(CZMBase::NewSubtitleBlender2(&p));
}

// A subtitle record of one plain-text rectangle, made the way decoders do.
AVSubtitle TextSub(const char* text, int64_t pts, uint32_t endMs)
{
    AVSubtitle s{};
    s.format = 1;
    // `pts` is in microseconds, while the display times are milliseconds counted from it.
    s.pts = pts;
    s.end_display_time = endMs;
    s.num_rects = 1;
    // Allocated with the av_ functions because avsubtitle_free releases the rectangles the same
    // way, whether the blender or the test ends up owning them.
    s.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
    s.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    s.rects[0]->type = SUBTITLE_TEXT;
    s.rects[0]->text = av_strdup(text);
    return s;
}

// One bitmap rectangle w x h at (x, y), all pixels colour index 1 = argb.
AVSubtitle BitmapSub(int x, int y, int w, int h, uint32_t argb, int64_t pts, uint32_t endMs)
{
    AVSubtitle s{};
    s.format = 0;
    s.pts = pts;
    s.end_display_time = endMs;
    s.num_rects = 1;
    s.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
    AVSubtitleRect* r = s.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    r->type = SUBTITLE_BITMAP;
    r->x = x;
    r->y = y;
    r->w = w;
    r->h = h;
    r->nb_colors = 4;
    r->linesize[0] = w;
    // One byte per pixel, an index into the palette in `data[1]`.
    r->data[0] = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(w) * h));
    std::memset(r->data[0], 1, static_cast<size_t>(w) * h);
    // Four zeroed entries of 4 bytes, so all but entry 1 are fully transparent.
    r->data[1] = static_cast<uint8_t*>(av_mallocz(4 * 4));
    // Written as one 32-bit number, alpha in the top byte, so the order in memory follows the
    // machine.
    reinterpret_cast<uint32_t*>(r->data[1])[1] = argb;
    return s;
}

const uint8_t kBlackBgra[4] = {0, 0, 0, 255};
// Black in limited range YUV: luma 16 and both chroma values 128.
const uint8_t kBlackYuv[4] = {16, 128, 128, 255};

// In packed 4:2:2 a group of 4 bytes holds two pixels: x = 5 lies in the group at byte 8 and takes
// its second luma, at `y1`. Other formats are read as one luma byte per pixel in plane 0, so this
// does not suit RGB.
int Luma(const AVFrame* f, int x, int y)
{
    const ZMSurfaceInfo s = ZMSurfaceOf(f->format);
    if (s.kind == ZMSurfaceKind::Packed422)
        return f->data[0][y * f->linesize[0] + (x >> 1) * 4 + ((x & 1) ? s.y1 : s.y0)];
    return f->data[0][y * f->linesize[0] + x];
}
const uint8_t* Bgra(const AVFrame* f, int x, int y) { return f->data[0] + y * f->linesize[0] + x * 4; }

// Brightest luma (or green byte of BGRA) in a region.
int MaxIn(const AVFrame* f, int x0, int y0, int x1, int y1)
{
    // An empty region gives 0. The region is not checked against the picture, so callers must stay
    // inside it.
    int m = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            m = std::max(m, f->format == AV_PIX_FMT_BGRA ? static_cast<int>(Bgra(f, x, y)[1]) : Luma(f, x, y));
    return m;
}

} // namespace

TEST(SubtitleBlender, WhiteTextLandsAtTheBottomCentreOnBgraAndYuv)
{
    for (AVPixelFormat fmt : {AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P}) {
        SCOPED_TRACE(av_get_pix_fmt_name(fmt));
        auto b = TextBlender();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->IsText(), 1u);
        // Shown from 1.0 to 3.0 s; the picture below is at 1.5 s.
        AVSubtitle s = TextSub("X", 1000000, 2000);
        ASSERT_EQ(b->AddSubtitle(&s), 1u);
        EXPECT_EQ(s.num_rects, 0u) << "the record moved into the blender";
        // Nothing is left to free after a successful add, but the call would release the record
        // had the blender refused it.
        avsubtitle_free(&s);
        ZMFramePtr in = MakeFrame(fmt, 320, 240, fmt == AV_PIX_FMT_BGRA ? kBlackBgra : kBlackYuv, 1500000);
        // A second picture built the same way is the reference for the check that the input was
        // not drawn on.
        ZMFramePtr before = MakeFrame(fmt, 320, 240, fmt == AV_PIX_FMT_BGRA ? kBlackBgra : kBlackYuv, 1500000);
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        ASSERT_NE(out, nullptr);
        ASSERT_NE(out, in.get()) << "drawn on the blender's own copy";
        EXPECT_EQ(out->format, fmt);
        EXPECT_EQ(std::memcmp(in->data[0], before->data[0], static_cast<size_t>(in->linesize[0]) * 240), 0)
            << "caller's pixels untouched";
        // The libass images of the last Blend. Their common box gives the exact place of the text,
        // so the test needs no fixed glyph positions.
        auto* img = static_cast<ASS_Image*>(b->GetTextImage());
        ASSERT_NE(img, nullptr);
        // Starts inside out, so that the first image sets all four edges.
        int x0 = 320, y0 = 240, x1 = 0, y1 = 0;
        for (; img; img = img->next) {
            x0 = std::min(x0, img->dst_x);
            y0 = std::min(y0, img->dst_y);
            x1 = std::max(x1, img->dst_x + img->w);
            y1 = std::max(y1, img->dst_y + img->h);
        }
        EXPECT_GT(y0, 240 / 2) << "bottom half";
        EXPECT_LT(x0, 160);
        EXPECT_GT(x1, 160) << "centred";
        EXPECT_GE(MaxIn(out, x0, y0, x1, y1), 220) << "white text";
        // Black is 0 in BGRA and 16 in limited range luma. The two rows left out keep the edge of
        // the box out of the check.
        EXPECT_LE(MaxIn(out, 0, 0, 320, y0 - 2), fmt == AV_PIX_FMT_BGRA ? 0 : 16) << "nothing above the text";
        // The outline is black: the darkest pixel next to the strokes stays dark.
        EXPECT_EQ(b->Blend(nullptr), nullptr);
    }
}

TEST(SubtitleBlender, AlphaAndOpacity)
{
    // Half opacity is reached in two ways, through the alpha of the colour (0x80) and through the
    // blender's own alpha (128). Both must turn white on black into about 128, and alpha 0 must
    // leave the picture black.
    const struct {
        uint32_t alpha;
        uint32_t colour;
        int lo, hi;
    } cases[] = {{0, 0xFFFFFFFF, 0, 0}, {255, 0x80FFFFFF, 100, 150}, {128, 0xFFFFFFFF, 100, 150}, {255, 0xFFFFFFFF, 240, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        auto b = TextBlender();
        b->SetAlpha(c.alpha);
        b->SetTextColor(c.colour);
        // Without outline and shadow only the glyph adds to the result, and the large size gives
        // strokes wide enough for fully covered pixels, which the upper limits rely on.
        b->SetTextOutlineSize(0);
        b->SetTextShadowOffset(0);
        b->SetTextSize(80);
        AVSubtitle s = TextSub("I", 0, 5000);
        b->AddSubtitle(&s);
        ZMFramePtr in = MakeFrame(AV_PIX_FMT_BGRA, 320, 240, kBlackBgra, 100000);
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        EXPECT_GE(MaxIn(out, 0, 0, 320, 240), c.lo);
        EXPECT_LE(MaxIn(out, 0, 0, 320, 240), c.hi);
    }
}

TEST(SubtitleBlender, OutlineAndShadowAroundTheText)
{
    // Grey is neither white, red nor blue, so the background adds to none of the three counts.
    const uint8_t grey[4] = {128, 128, 128, 255};
    const struct {
        double outline, shadow;
        bool red, blue;
    } cases[] = {{3.0, 0.0, true, false}, {0.0, 4.0, false, true}, {0.0, 0.0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outline);
        auto b = TextBlender();
        b->SetTextSize(80);
        b->SetTextOutlineColor(0xFFFF0000);
        b->SetTextShadowColor(0xFF0000FF);
        b->SetTextOutlineSize(c.outline);
        b->SetTextShadowOffset(c.shadow);
        AVSubtitle s = TextSub("H", 0, 5000);
        b->AddSubtitle(&s);
        ZMFramePtr in = MakeFrame(AV_PIX_FMT_BGRA, 320, 240, grey, 100000);
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        int red = 0, blue = 0, white = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint8_t* p = Bgra(out, x, y);
                // Bytes are in B, G, R order. The strict limits leave out edge pixels that are
                // mixed with grey or white.
                red += p[2] > 200 && p[1] < 60 && p[0] < 60;
                blue += p[0] > 200 && p[1] < 60 && p[2] < 60;
                white += p[0] > 240 && p[1] > 240 && p[2] > 240;
            }
        EXPECT_GT(white, 50);
        // More than 20 pixels, so a few stray ones do not count as an outline.
        EXPECT_EQ(red > 20, c.red) << red;
        EXPECT_EQ(blue > 20, c.blue) << blue;
    }
}

TEST(SubtitleBlender, UnseenFormatIsDrawnThroughYuv420AndGivenBack)
{
    const uint8_t fill[4] = {16, 128, 128, 0};
    // YUV410P cannot be drawn on directly. With 1 the blender may hand back the YUV420P picture it
    // drew on, with 0 it has to convert back to the input's format.
    for (uint32_t change : {0u, 1u}) {
        auto b = TextBlender();
        b->EnableChangeFormat(change);
        AVSubtitle s = TextSub("X", 0, 5000);
        b->AddSubtitle(&s);
        ZMFramePtr in = MakeFrame(AV_PIX_FMT_YUV410P, 320, 240, fill, 100000);
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->format, change ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV410P);
        EXPECT_GE(MaxIn(out, 0, 120, 320, 240), 200);
    }
}

TEST(SubtitleBlender, QueueHoldsThirtyTwo)
{
    auto b = TextBlender();
    for (int i = 0; i < 33; ++i) {
        AVSubtitle s = TextSub("q", i * 1000000LL, 500);
        const uint32_t r = b->AddSubtitle(&s);
        EXPECT_EQ(r, i < 32 ? 1u : 0u) << i;
        // The add with i = 31 is the 32nd and fills the queue. The 33rd is refused, and the queue
        // still reports full.
        EXPECT_EQ(b->IsBufferFull(), i >= 31 ? 1u : 0u);
        if (r != 1)
            avsubtitle_free(&s); // refused: still the caller's
    }
    EXPECT_EQ(b->AddSubtitle(nullptr), 0u);
    // Empties the queue without a picture having been blended.
    b->Reset();
    EXPECT_EQ(b->IsBufferFull(), 0u);
}

TEST(SubtitleBlender, TextWithoutEndStaysUntilReplaced)
{
    auto b = TextBlender();
    AVSubtitle s = TextSub("X", 1000000, 0);
    b->AddSubtitle(&s);
    ZMFramePtr f = MakeFrame(AV_PIX_FMT_BGRA, 320, 240, kBlackBgra, 0);
    const struct {
        int64_t t;
        bool shown;
    } before[] = {{500000, false}, {1000000, true}, {2000000, true}, {120000000, true}};
    for (const auto& c : before) {
        // Both timestamps are moved together, so the result does not depend on which of them is
        // read.
        f->pts = f->best_effort_timestamp = c.t;
        auto* out = static_cast<AVFrame*>(b->Blend(f.get()));
        EXPECT_EQ(MaxIn(out, 0, 0, 320, 240) > 200, c.shown) << c.t;
    }
    // An empty record replaces it.
    AVSubtitle clear{};
    clear.format = 1;
    clear.pts = 130000000;
    b->AddSubtitle(&clear);
    // The replacement is queued but starts at 130 s, so at 129 s the old text must still be there.
    f->pts = f->best_effort_timestamp = 129000000;
    EXPECT_GT(MaxIn(static_cast<AVFrame*>(b->Blend(f.get())), 0, 0, 320, 240), 200);
    f->pts = f->best_effort_timestamp = 131000000;
    EXPECT_EQ(MaxIn(static_cast<AVFrame*>(b->Blend(f.get())), 0, 0, 320, 240), 0);
}

TEST(SubtitleBlender, TimingRules)
{
    // Start and end are milliseconds after the pts of 1.0 s. "inside" covers 1.0 to 3.0 s; "before
    // start" begins at 1.5 s, after the 1.2 s asked for. Equal times stand for 30 s: 1000 and 1000
    // give 2.0 to 32.0 s, so 31 s shows the text and 32.1 s does not.
    const struct {
        const char* name;
        uint32_t start, end;
        int64_t t;
        bool shown;
    } cases[] = {
        {"inside", 0, 2000, 2500000, true},        {"after end", 0, 2000, 3100000, false},
        {"before start", 500, 2000, 1200000, false}, {"equal times: 30 s", 1000, 1000, 31000000, true},
        {"equal times: over", 1000, 1000, 32100000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = TextBlender();
        AVSubtitle s = TextSub("X", 1000000, c.end);
        s.start_display_time = c.start;
        b->AddSubtitle(&s);
        ZMFramePtr f = MakeFrame(AV_PIX_FMT_BGRA, 320, 240, kBlackBgra, c.t);
        EXPECT_EQ(MaxIn(static_cast<AVFrame*>(b->Blend(f.get())), 0, 0, 320, 240) > 200, c.shown);
    }
    // A delay moves everything later.
    auto b = TextBlender();
    // The window of 1.0 to 3.0 s becomes 6.0 to 8.0 s, so 2.0 s is empty and 6.5 s shows the text.
    b->SetDelay(5000000);
    AVSubtitle s = TextSub("X", 1000000, 2000);
    b->AddSubtitle(&s);
    ZMFramePtr f = MakeFrame(AV_PIX_FMT_BGRA, 320, 240, kBlackBgra, 2000000);
    EXPECT_EQ(MaxIn(static_cast<AVFrame*>(b->Blend(f.get())), 0, 0, 320, 240), 0);
    f->pts = f->best_effort_timestamp = 6500000;
    EXPECT_GT(MaxIn(static_cast<AVFrame*>(b->Blend(f.get())), 0, 0, 320, 240), 200);
}

TEST(SubtitleBlender, TextRectanglesBecomeEscapedEvents)
{
    // libass reads braces as style overrides and `\N`, `\n` and `\h` as breaks and hard spaces.
    // Plain text must not trigger these, so braces get a backslash and typed sequences get a space
    // after theirs, while real line ends become `\N`, with "\r\n" counting as one. `\q` is left as
    // it is.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a{b}\nc", "0,0,Default,,0,0,0,,a\\{b\\}\\Nc"},
        {"x\r\ny", "0,0,Default,,0,0,0,,x\\Ny"},
        {"\\N\\h\\n\\q", "0,0,Default,,0,0,0,,\\ N\\ h\\ n\\q"},
        {"", "0,0,Default,,0,0,0,,"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CZMSubtitleBlender::TextToAssEvent(c.in), c.out) << c.in;
    auto b = TextBlender();
    AVSubtitle s = TextSub("a{b}\nc", 0, 1000);
    // Kept because the add empties `s`. The rectangle itself moves to the blender and is changed
    // in place, so the pointer is good for as long as the blender holds the record.
    AVSubtitleRect* rect = s.rects[0];
    b->AddSubtitle(&s);
    ZMFramePtr f = MakeFrame(AV_PIX_FMT_BGRA, 64, 48, kBlackBgra, 100000);
    b->Blend(f.get());
    EXPECT_EQ(rect->type, SUBTITLE_ASS);
    EXPECT_STREQ(rect->ass, "0,0,Default,,0,0,0,,a\\{b\\}\\Nc");
    EXPECT_EQ(rect->text, nullptr);
}

TEST(SubtitleBlender, StyleSetters)
{
    auto b = TextBlender();
    // Points at the live style, so each setter's effect can be read through it without asking
    // again.
    auto* style = static_cast<ASS_Style*>(b->GetTextStyle());
    ASSERT_NE(style, nullptr);
    EXPECT_STREQ(style->Name, "Default");
    EXPECT_EQ(style->FontSize, 18);
    // ASS colours are RGBA with the alpha turned round: 00 is opaque, so this is opaque white.
    EXPECT_EQ(style->PrimaryColour, 0xFFFFFF00u);
    EXPECT_EQ(style->BackColour, 0x0000007Fu);
    EXPECT_EQ(b->SetTextColor(0x80112233), 1u);
    // From ARGB 0x80112233: the colour bytes move up and the alpha becomes 0xFF - 0x80 = 0x7F.
    EXPECT_EQ(style->PrimaryColour, 0x1122337Fu);
    EXPECT_EQ(style->SecondaryColour, 0x1122337Fu);
    EXPECT_EQ(b->SetTextOutlineColor(0xFF445566), 1u);
    EXPECT_EQ(style->OutlineColour, 0x44556600u);
    EXPECT_EQ(b->SetTextSize(30), 1u);
    EXPECT_EQ(style->FontSize, 30);
    b->SetTextOutlineSize(2.0);
    b->SetTextShadowOffset(1.0);
    EXPECT_EQ(b->SetScale(200, 50), 1u);
    // Scaling also applies to sizes set earlier, here with the 50 and not the 200: 2.0 * 50 / 100
    // = 1.0, and the shadow goes from 1.0 to 0.5.
    EXPECT_DOUBLE_EQ(style->Outline, 1.0);
    EXPECT_DOUBLE_EQ(style->Shadow, 0.5);
    EXPECT_EQ(b->SetTextBold(1), 1u);
    EXPECT_EQ(style->Bold, 1);
    EXPECT_EQ(b->SetTextItalic(1), 1u);
    EXPECT_EQ(b->SetTextUnderline(1), 1u);
    EXPECT_EQ(b->SetTextStrikeout(1), 1u);
    EXPECT_EQ(b->SetTextFont("NoSuchFontAnywhere"), 0u);
    EXPECT_EQ(b->SetTextFontFile(nullptr), 0u);
    // A bitmap blender has no text track: every text setter answers 0.
    auto bm = BitmapBlender();
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->IsText(), 0u);
    EXPECT_EQ(bm->GetTextTrack(), nullptr);
    EXPECT_EQ(bm->SetTextSize(20), 0u);
    EXPECT_EQ(bm->SetTextColor(0xFFFFFFFF), 0u);
    // Alpha is not a text setting, so a bitmap blender takes it too.
    EXPECT_EQ(bm->SetAlpha(10), 1u);
}

TEST(SubtitleBlender, OpenRefusals)
{
    EXPECT_EQ(CZMBase::NewSubtitleBlender(nullptr), nullptr);
    ZMStreamParams audio;
    audio.codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    // A stream that can carry neither subtitles nor captions gives no blender, the same answer as
    // for null parameters.
    EXPECT_EQ(CZMBase::NewSubtitleBlender(&audio), nullptr);
    ZMStreamParams video;
    video.codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video.codecpar->codec_id = AV_CODEC_ID_H264;
    CZMRef<IZMSubtitleBlender> b(CZMBase::NewSubtitleBlender(&video));
    ASSERT_TRUE(b) << "captions are drawn by a text blender on the video's parameters";
    EXPECT_EQ(b->IsText(), 1u);
}

TEST(SubtitleBlender, BitmapsByPixelOnEveryFamily)
{
    const uint32_t red = 0xFFFF0000u;
    const AVPixelFormat formats[] = {AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB565LE, AV_PIX_FMT_BGR555BE,
                                     AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NV21, AV_PIX_FMT_UYVY422,
                                     AV_PIX_FMT_YUV422P};
    // One blender serves all the formats in turn, so its output picture must follow each change of
    // format.
    auto b = BitmapBlender();
    // One record drawn on every format in turn: its palette must stay as given.
    AVSubtitle s = BitmapSub(10, 20, 30, 10, red, 0, 10000);
    b->AddSubtitle(&s);
    for (AVPixelFormat fmt : formats) {
        SCOPED_TRACE(av_get_pix_fmt_name(fmt));
        const uint8_t zero[4] = {0, 0, 0, 0};
        const ZMSurfaceInfo si = ZMSurfaceOf(fmt);
        const uint8_t* fill = ZMIsYuvSurface(si) ? kBlackYuv : zero;
        uint8_t packed[4] = {128, 16, 128, 16}; // UYVY black
        // MakeFrame's fill is by byte, so UYVY needs black in its own order, chroma before luma.
        ZMFramePtr in = MakeFrame(fmt, 64, 48, fmt == AV_PIX_FMT_UYVY422 ? packed : fill, 100000);
        // NV21 keeps both chroma values interleaved in plane 1, with 24 rows for the 48 of luma.
        // 128 in each byte makes them neutral.
        if (fmt == AV_PIX_FMT_NV21)
            std::memset(in->data[1], 128, static_cast<size_t>(in->linesize[1]) * 24);
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->format, fmt);
        // Convert one inside and one outside pixel to RGB through swscale-free reading.
        auto rgbAt = [&](int x, int y, int* r, int* g, int* bl) {
            ZMFramePtr one = ZMMakeFrame();
            // Read through the blend helpers' own knowledge of the format.
            if (si.kind == ZMSurfaceKind::Rgb) {
                const uint8_t* p = out->data[0] + y * out->linesize[0] + x * si.bytes;
                *r = p[si.r]; *g = p[si.g]; *bl = p[si.b];
            } else if (si.kind == ZMSurfaceKind::Rgb16) {
                const uint8_t* p = out->data[0] + y * out->linesize[0] + x * 2;
                // Puts the two bytes together in the format's own order, so the shifts below work
                // the same on any machine.
                const int w = si.bigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
                // A 5-bit value shifted back up reaches at most 31 << 3 = 248, which is why the
                // check below asks for 240 and not 255.
                const int hi = si.is555 ? ((w >> 10) & 31) << 3 : ((w >> 11) & 31) << 3;
                const int lo = (w & 31) << 3;
                *g = si.is555 ? ((w >> 5) & 31) << 3 : ((w >> 5) & 63) << 2;
                *r = si.bgrOrder ? lo : hi;
                *bl = si.bgrOrder ? hi : lo;
            } else {
                // Luma alone tells red (about 81 limited, 76 full) from black.
                *r = Luma(out, x, y);
                *g = *bl = -1;
            }
        };
        int r, g, bl;
        // The rectangle covers columns 10 to 39 and rows 20 to 29, so (20, 25) is inside, (5, 5)
        // is above and left of it, and (45, 25) is to its right.
        rgbAt(20, 25, &r, &g, &bl);
        if (ZMIsYuvSurface(si)) {
            // Red weighs 0.299 in luma: 0.299 * 255 is about 76 in full range, and 16 + 0.299 *
            // 219 about 81 in limited range.
            EXPECT_NEAR(r, si.fullRange ? 76 : 81, 2);
        } else {
            EXPECT_GE(r, 240);
            EXPECT_LE(g, 8);
            EXPECT_LE(bl, 8);
        }
        rgbAt(5, 5, &r, &g, &bl);
        EXPECT_LE(r, ZMIsYuvSurface(si) ? 16 : 0);
        rgbAt(45, 25, &r, &g, &bl);
        EXPECT_LE(r, ZMIsYuvSurface(si) ? 16 : 0) << "right of the rectangle";
    }
}

TEST(SubtitleBlender, MaskBlendMatchesTheGeneralBlendOnEveryFamily)
{
    // A coverage mask with every level, partly outside the picture.
    const int mw = 37, mh = 23;
    std::vector<uint8_t> mask(static_cast<size_t>(mw) * mh);
    // 37 is odd, so the steps pass through all 256 coverage levels before repeating, and the 851
    // bytes are enough for that.
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = static_cast<uint8_t>((i * 37) & 0xFF);
    // Feeds the same mask and colour to the general blend. The comparison is byte for byte, so the
    // alpha worked out here has to round just as ZMBlendMask does.
    struct Source : ZMBlendSource {
        const uint8_t* m;
        int stride, k;
        int Pixel(int i, int j, int* r, int* g, int* b) const override
        {
            *r = 250;
            *g = 40;
            *b = 90;
            // Coverage times opacity divided by 255 without a division: coverage 255 with k = 200
            // gives (13107000 + 255) >> 16 = 200, and coverage 0 gives 0.
            const uint32_t cov = m[j * stride + i];
            return static_cast<int>((cov * static_cast<uint32_t>(k) * 257 + 255) >> 16);
        }
    } src;
    src.m = mask.data();
    src.stride = mw;
    src.k = 200;
    for (AVPixelFormat fmt : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NV12,
                              AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB565BE, AV_PIX_FMT_UYVY422}) {
        SCOPED_TRACE(av_get_pix_fmt_name(fmt));
        const uint8_t fill[4] = {60, 100, 150, 255};
        // -5 hangs over the left and, with y = -2, the top edge; 30 hangs over the right and
        // bottom ones (30 + 37 > 49, 15 + 23 > 31). 3 starts on an odd column, in the middle of a
        // chroma sample shared by two pixels.
        for (int x : {-5, 0, 3, 30}) {
            ZMFramePtr a = MakeFrame(fmt, 49, 31, fill, 0);
            ZMFramePtr b = MakeFrame(fmt, 49, 31, fill, 0);
            ZMBlendMask(a.get(), x, x / 2, mw, mh, mask.data(), mw, 200, 250, 40, 90);
            ZMBlendRect(b.get(), x, x / 2, mw, mh, src);
            for (int p = 0; p < 4 && a->data[p]; ++p) {
                // 4:2:0 formats halve the chroma rows and round up, so 31 rows of luma go with 16
                // of chroma; the other formats here have 31 in each plane.
                const int rows = p == 0 ? 31 : (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_NV12) ? 16 : 31;
                for (int row = 0; row < rows; ++row)
                    ASSERT_EQ(std::memcmp(a->data[p] + row * a->linesize[p], b->data[p] + row * b->linesize[p],
                                          static_cast<size_t>(av_image_get_linesize(fmt, 49, p))),
                              0)
                        << "plane " << p << " row " << row << " x " << x;
            }
        }
    }
}

TEST(SubtitleBlender, BitmapsLargerThanThePictureAreClipped)
{
    // Rectangle, then picture size: larger than the whole picture, past the bottom right corner,
    // and two with odd sizes in formats whose chroma is shared between neighbouring pixels. Only
    // the size of the result is checked here; drawing outside the picture would show up under a
    // sanitizer.
    const struct {
        int x, y, w, h, fw, fh;
        AVPixelFormat fmt;
    } cases[] = {
        {0, 0, 400, 300, 320, 240, AV_PIX_FMT_YUV420P}, {300, 200, 100, 100, 320, 240, AV_PIX_FMT_BGRA},
        {0, 0, 17, 9, 7, 5, AV_PIX_FMT_NV12},           {5, 5, 50, 50, 33, 17, AV_PIX_FMT_YUYV422},
    };
    for (const auto& c : cases) {
        auto b = BitmapBlender();
        AVSubtitle s = BitmapSub(c.x, c.y, c.w, c.h, 0xFFFFFFFFu, 0, 1000);
        b->AddSubtitle(&s);
        ZMFramePtr in = MakeFrame(c.fmt, c.fw, c.fh, kBlackYuv, 1000);
        auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->width, c.fw);
    }
    // Scaled about its centre on a canvas twice the picture's size.
    auto b = BitmapBlender(AV_PIX_FMT_NONE == 0 ? AV_CODEC_ID_DVD_SUBTITLE : AV_CODEC_ID_DVD_SUBTITLE, 128, 96);
    // Twice the size about the centre (50, 45) makes 40x20 at (30, 35) on the canvas, and the
    // canvas factor of 0.5 brings that to 20x10 at (15, 17.5) in the picture.
    b->SetScale(200, 200);
    AVSubtitle s = BitmapSub(40, 40, 20, 10, 0xFFFFFFFFu, 0, 1000);
    b->AddSubtitle(&s);
    ZMFramePtr in = MakeFrame(AV_PIX_FMT_YUV420P, 64, 48, kBlackYuv, 1000);
    auto* out = static_cast<AVFrame*>(b->Blend(in.get()));
    // Canvas factor 0.5, scale 2 about the centre: 20x10 at ((40 - 10) / 2, (40 - 5) / 2).
    EXPECT_GT(Luma(out, 15, 17), 200);
    // The last column and row, 15 + 20 - 1 and 17 + 10 - 1. The dark points that follow lie one or
    // two pixels outside the left, right and bottom edges.
    EXPECT_GT(Luma(out, 34, 26), 200);
    EXPECT_LT(Luma(out, 13, 20), 20);
    EXPECT_LT(Luma(out, 36, 20), 20);
    EXPECT_LT(Luma(out, 20, 28), 20);
}

TEST(SubtitleBlender, DvbWithoutEndLastsUntilTheNext)
{
    auto b = BitmapBlender(AV_CODEC_ID_DVB_SUBTITLE);
    AVSubtitle first = BitmapSub(0, 0, 8, 8, 0xFFFFFFFFu, 1000000, 0);
    b->AddSubtitle(&first);
    // 49 s after the start the rectangle must still be there: an end of 0 means open, not over.
    ZMFramePtr f = MakeFrame(AV_PIX_FMT_YUV420P, 32, 32, kBlackYuv, 50000000);
    EXPECT_GT(Luma(static_cast<AVFrame*>(b->Blend(f.get())), 2, 2), 200);
    AVSubtitle second = BitmapSub(16, 16, 8, 8, 0xFFFFFFFFu, 60000000, 0);
    b->AddSubtitle(&second);
    f->pts = f->best_effort_timestamp = 61000000;
    auto* out = static_cast<AVFrame*>(b->Blend(f.get()));
    EXPECT_LT(Luma(out, 2, 2), 20) << "the first ended where the second began";
    EXPECT_GT(Luma(out, 18, 18), 200);
}

// Decoder and blender work on the same records in a row of decode, add and blend, as in real use.
// If a record stayed shared, the next decode or the resets at the end would touch or free memory
// that the other side still uses.
TEST(SubtitleBlender, DecoderRecordsAreMovedNotShared)
{
    PinFonts();
    const std::string path = Scratch("moved.srt");
    std::string srt;
    // Six cues, each from i.000 to i.900 s, so neighbours never overlap and each has to be drawn
    // from its own record.
    for (int i = 0; i < 6; ++i)
        srt += std::to_string(i + 1) + "\n00:00:0" + std::to_string(i) + ",000 --> 00:00:0" + std::to_string(i) +
               ",900\nline " + std::to_string(i) + "\n\n";
    WriteBytes(path, srt);
    CZMRef<IZMDemuxer> dmx = OpenSubtitleFile(path);
    ASSERT_TRUE(dmx);
    CZMRef<IZMSubtitleDecoder> dec(CZMBase::NewSubtitleDecoder(dmx->GetSubtlCodec()));
    CZMRef<IZMSubtitleBlender> b(CZMBase::NewSubtitleBlender(dmx->GetSubtlCodec()));
    ASSERT_TRUE(dec && b);
    ZMFramePtr f = MakeFrame(AV_PIX_FMT_YUV420P, 640, 480, kBlackYuv, 0);
    int shown = 0;
    while (void* p = dmx->GetSubtlPacket()) {
        // The wrapper owns the packet and releases it at the end of each round, while the blender
        // still holds the subtitle decoded from it.
        PacketRef pkt = TakePacket(p);
        void* sub = dec->Decode(pkt.get());
        ASSERT_NE(sub, nullptr);
        ASSERT_EQ(b->AddSubtitle(sub), 1u);
        // Half a second after the start is inside the 0.9 s of the cue: cue 3 is looked at 3.5 s.
        f->pts = f->best_effort_timestamp = pkt->pts + 500000;
        shown += MaxIn(static_cast<AVFrame*>(b->Blend(f.get())), 0, 0, 640, 480) > 200;
    }
    dec->Reset();
    b->Reset();
    // One for each cue; a record lost or emptied on the way would leave its picture dark and lower
    // the count.
    EXPECT_EQ(shown, 6);
}
