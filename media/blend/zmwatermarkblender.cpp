/*
 * Draws a picture, a line of text, a centred second picture and a crop frame onto video frames.
 * Blend passes each frame through four steps, every step taking the previous one's result. Surface
 * copies or converts the caller's frame for the first step that draws on it, and later steps draw
 * on that same picture. Positions and sizes are fractions of the frame, so they hold for any
 * resolution. The text goes through a subtitle blender, made on first use and refilled from
 * DrawText as frame times move on.
 */
#include "blend/zmwatermarkblender.h"

#include "base/zmstreamparams.h"
#include "blend/izmsubtitleblender.h"
#include "blend/zmblendpixels.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "filter/izmvideofilter.h"
#include "filter/zmframeutil.h"

#include <ass/ass.h>

#include <algorithm>
#include <cstring>

namespace {

double Clamp01(double v)
{
    return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

// Halves go up, as in 2.5 to 3. This holds for values from 0 upwards, which clamped fractions
// times a frame size give.
int Round(double v)
{
    return static_cast<int>(v + 0.5);
}

// An unset or invalid aspect counts as square pixels, so callers can divide by either part.
AVRational SurfaceAspect(const AVFrame* f)
{
    const AVRational a = f->sample_aspect_ratio;
    return a.num > 0 && a.den > 0 ? a : AVRational{1, 1};
}

// An RGBA picture drawn with its own alpha, scaled by the blender's.
class ImageSource : public ZMBlendSource {
public:
    // Keeps only the pointer, so the image must stay valid until the blend is over.
    ImageSource(const AVFrame* img, uint32_t alpha) : m_img(img), m_alpha(alpha) {}
    int Pixel(int i, int j, int* r, int* g, int* b) const override
    {
        const uint8_t* p = m_img->data[0] + static_cast<ptrdiff_t>(j) * m_img->linesize[0] + i * 4;
        *r = p[0];
        *g = p[1];
        *b = p[2];
        const uint32_t a = p[3];
        // Integer form of a * alpha / 255: with a = 255 and alpha = 128 it gives 128. It relies on
        // alpha being at most 255, which SetImageAlpha ensures.
        return m_alpha < 255 ? static_cast<int>((a * m_alpha * 257 + 255) >> 16) : static_cast<int>(a);
    }

private:
    const AVFrame* m_img;
    uint32_t m_alpha;
};

} // namespace

CZMWatermarkBlender* CZMWatermarkBlender::NewInstance(const ZMStreamParams* params)
{
    return ZMNewOpened<CZMWatermarkBlender>(params);
}

CZMWatermarkBlender* CZMWatermarkBlender::NewInstance(uint32_t width, uint32_t height)
{
    ZMStreamParams params;
    if (!params.IsValid())
        return nullptr;
    params.codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    // Capped because a larger unsigned value would turn negative as an int. A width or height of 0
    // is refused by Open.
    params.codecpar->width = static_cast<int>(std::min<uint32_t>(width, INT32_MAX));
    params.codecpar->height = static_cast<int>(std::min<uint32_t>(height, INT32_MAX));
    return NewInstance(&params);
}

IZMWatermarkBlender* CZMBase::NewWatermarkBlender(const ZMStreamParams* params)
{
    return CZMWatermarkBlender::NewInstance(params);
}

IZMWatermarkBlender* CZMBase::NewWatermarkBlender(uint32_t width, uint32_t height)
{
    return CZMWatermarkBlender::NewInstance(width, height);
}

CZMWatermarkBlender::~CZMWatermarkBlender()
{
    Close();
}

uint32_t CZMWatermarkBlender::Close()
{
    ZMDrop(m_textBlender);
    ZMDrop(m_toPicture);
    ZMDrop(m_back);
    ZMDrop(m_imageFilter);
    ZMDrop(m_cimageFilter);
    m_picture.reset();
    m_input = nullptr;
    m_image.reset();
    m_cimage.reset();
    m_text.clear();
    m_hasText = false;
    // Lets TextPart try again after the next Open, even if making the text blender failed before.
    m_textTried = false;
    m_textBorder = m_imageBorder = m_cropBorder = 0;
    m_textTopmost = 1;
    m_textTime = m_queuedTime = 0;
    m_frameWidth = m_frameHeight = 0;
    m_textX = m_textY = m_textW = m_textH = 0;
    m_imageX = m_imageY = m_imageW = m_imageH = 0;
    m_cropX = m_cropY = m_cropW = m_cropH = 0;
    m_imageAlpha = 255;
    m_scaleX = m_scaleY = 100;
    m_borderScale = 100;
    return 1;
}

uint32_t CZMWatermarkBlender::Open(const ZMStreamParams* params)
{
    // Checked before Close, so a refused Open leaves the current state untouched.
    if (!params || !params->IsValid() || params->Type() != AVMEDIA_TYPE_VIDEO || params->codecpar->width <= 0 ||
        params->codecpar->height <= 0)
        return 0;
    Close();
    // Kept because the text blender is made from these later, in TextPart.
    m_textParams = *params;
    m_frameWidth = params->codecpar->width;
    m_frameHeight = params->codecpar->height;
    SetImagePosition(0, 0);
    return 1;
}

IZMSubtitleBlender2* CZMWatermarkBlender::TextPart()
{
    // The text's renderer and font lookup cost tens of milliseconds at a
    // player's open: made when a text or its style is first set.
    if (m_textBlender || m_textTried || m_frameWidth <= 0)
        return m_textBlender;
    // Set before the attempt, so a failure is remembered: later calls return null at once instead
    // of paying for the attempt again.
    m_textTried = true;
    m_textBlender = CZMBase::NewSubtitleBlender2(&m_textParams);
    if (m_textBlender) {
        m_textBlender->EnableChangeFormat(1);
        // Puts the style at the top left from the start, even if no position is ever set.
        PlaceText(m_textX, m_textY);
    }
    return m_textBlender;
}

void CZMWatermarkBlender::QueueText(int64_t time)
{
    // At most one entry is queued; without this the same text would pile up each time it is queued
    // anew.
    m_textBlender->Reset();
    AVSubtitle sub{};
    sub.format = 1;
    sub.start_display_time = 0;
    // Milliseconds counted from pts, so the entry lasts 61 seconds. DrawText queues the text again
    // for longer videos.
    sub.end_display_time = 61000;
    sub.pts = time;
    sub.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
    if (!sub.rects)
        return;
    sub.num_rects = 1;
    sub.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    if (sub.rects[0]) {
        sub.rects[0]->type = SUBTITLE_TEXT;
        sub.rects[0]->text = av_strdup(m_text.c_str());
    }
    // On a result of 1 the text blender owns the rectangles; otherwise they are still ours to
    // free.
    if (!sub.rects[0] || !sub.rects[0]->text || m_textBlender->AddSubtitle(&sub) != 1)
        avsubtitle_free(&sub);
    m_queuedTime = time;
}

// Null removes the text. An empty string still counts as a text, so its border can be drawn.
uint32_t CZMWatermarkBlender::SetText(const char* text)
{
    if (!TextPart())
        return 0;
    m_textBlender->Reset();
    if (!text) {
        m_text.clear();
        m_hasText = false;
        return 1;
    }
    if (text != m_text.c_str())
        m_text = text;
    m_hasText = true;
    // Starts at the last drawn frame's time, so the new text shows from the next frame on. If that
    // frame is earlier, DrawText queues it again.
    QueueText(m_textTime);
    return 1;
}

uint32_t CZMWatermarkBlender::EnableTextBorder(uint32_t on)
{
    if (!TextPart())
        return 0;
    m_textBorder = on;
    return 1;
}

uint32_t CZMWatermarkBlender::SetTextPosition(double x, double y)
{
    return TextPart() ? PlaceText(x, y) : 0;
}

// Needs m_textBlender to be set. It can't call TextPart itself, as TextPart calls it while setting
// up.
uint32_t CZMWatermarkBlender::PlaceText(double x, double y)
{
    auto* track = static_cast<ASS_Track*>(m_textBlender->GetTextTrack());
    auto* style = static_cast<ASS_Style*>(m_textBlender->GetTextStyle());
    if (!track || !style)
        return 0;
    x = Clamp01(x);
    y = Clamp01(y);
    // Margins count in the track's own resolution, not in frame pixels: at PlayResX 384, x = 0.25
    // gives a left margin of 96.
    const int resX = track->PlayResX > 0 ? track->PlayResX : m_frameWidth;
    const int resY = track->PlayResY > 0 ? track->PlayResY : m_frameHeight;
    // libass adds 4 for top to 1 for left here, unlike the keypad numbers of ASS scripts, where 5
    // is the centre. With top alignment MarginV counts down from the upper edge.
    style->Alignment = 5; // top left
    style->MarginL = Round(resX * x);
    style->MarginR = 0;
    style->MarginV = Round(resY * y);
    m_textX = x;
    m_textY = y;
    return 1;
}

uint32_t CZMWatermarkBlender::SetImagePosition(double x, double y)
{
    m_imageX = Clamp01(x);
    m_imageY = Clamp01(y);
    return 1;
}

uint32_t CZMWatermarkBlender::SetImageAlpha(uint32_t alpha)
{
    m_imageAlpha = std::min<uint32_t>(alpha, 255);
    return 1;
}

uint32_t CZMWatermarkBlender::SetImageScale(uint32_t x, uint32_t y)
{
    // Percent; 0 is raised to 1, so the smallest scale is one hundredth.
    m_scaleX = x ? x : 1;
    m_scaleY = y ? y : 1;
    return 1;
}

// A width or height of 0 means up to the right or bottom edge, see DrawCrop.
uint32_t CZMWatermarkBlender::SetCropRect(double x, double y, double w, double h)
{
    m_cropX = Clamp01(x);
    m_cropY = Clamp01(y);
    m_cropW = Clamp01(w);
    m_cropH = Clamp01(h);
    return 1;
}

// The size is that of the border last drawn by DrawText, so it is 0 while the text border is off.
// GetImageRect works the same way.
uint32_t CZMWatermarkBlender::GetTextRect(double* x, double* y, double* w, double* h)
{
    if (x) *x = m_textX;
    if (y) *y = m_textY;
    if (w) *w = m_hasText ? m_textW : 0;
    if (h) *h = m_hasText ? m_textH : 0;
    return 1;
}

uint32_t CZMWatermarkBlender::GetImageRect(double* x, double* y, double* w, double* h)
{
    if (x) *x = m_imageX;
    if (y) *y = m_imageY;
    if (w) *w = m_image ? m_imageW : 0;
    if (h) *h = m_image ? m_imageH : 0;
    return 1;
}

bool CZMWatermarkBlender::DecodeImage(IZMStream* stream, ZMFramePtr& into)
{
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewImageDemuxer(stream));
    if (!demuxer || demuxer->HasVideo() != 1)
        return false;
    CZMRef<IZMVideoDecoder> decoder(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
    if (!decoder)
        return false;
    void* pkt = demuxer->GetVideoPacket();
    if (!pkt)
        return false;
    void* frame = decoder->Decode(pkt);
    CZMBase::FreePacket(pkt);
    // A decoder may hold its picture back after a single packet, so it is asked again without one
    // and then flushed before giving up.
    if (!frame)
        frame = decoder->Decode(nullptr);
    if (!frame)
        frame = decoder->Flush();
    if (!frame)
        return false;
    const AVFrame* f = static_cast<const AVFrame*>(frame);
    // The decoder's reference ends with this function, so the pixels are copied. The target is
    // replaced only at the end, and a failure keeps the old picture.
    ZMFramePtr copy;
    if (!ZMEnsurePicture(copy, f->format, f->width, f->height))
        return false;
    ZMCopyFrameProps(copy.get(), f);
    ZMCopyPicture(copy.get(), f, f->width, f->height);
    into = std::move(copy);
    return true;
}

uint32_t CZMWatermarkBlender::SetImage(IZMStream* stream)
{
    if (!stream) {
        ZMDrop(m_imageFilter);
        m_image.reset();
        return 1;
    }
    if (!DecodeImage(stream, m_image))
        return 0;
    // The next draw makes a new filter, so nothing set up for the old picture is used for this
    // one.
    ZMDrop(m_imageFilter);
    return 1;
}

uint32_t CZMWatermarkBlender::SetCImage(IZMStream* stream)
{
    if (!stream) {
        ZMDrop(m_cimageFilter);
        m_cimage.reset();
        return 1;
    }
    if (!DecodeImage(stream, m_cimage))
        return 0;
    ZMDrop(m_cimageFilter);
    return 1;
}

// Gives a picture the steps may draw on, or null. The caller's frame is recognised by m_input and
// copied into m_picture; other formats become YUV420P, which Blend turns back at the end.
AVFrame* CZMWatermarkBlender::Surface(AVFrame* frame)
{
    if (ZMIsDrawable(frame->format)) {
        if (frame != m_input)
            return frame; // an earlier step's own picture
        if (!ZMEnsurePicture(m_picture, frame->format, frame->width, frame->height))
            return nullptr;
        ZMCopyFrameProps(m_picture.get(), frame);
        ZMCopyPicture(m_picture.get(), frame, frame->width, frame->height);
        return m_picture.get();
    }
    if (!m_toPicture)
        m_toPicture = CZMBase::NewVideoFilter();
    if (!m_toPicture)
        return nullptr;
    m_toPicture->SetFormat(AV_PIX_FMT_YUV420P);
    return static_cast<AVFrame*>(m_toPicture->ProcessFrame(frame));
}

AVFrame* CZMWatermarkBlender::Prepare(IZMVideoFilter*& filter, const AVFrame* image, int w, int h)
{
    if (!filter) {
        filter = CZMBase::NewVideoFilter();
        if (!filter)
            return nullptr;
    }
    filter->SetFormat(AV_PIX_FMT_RGBA);
    filter->SetSize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    auto* out = static_cast<AVFrame*>(filter->ProcessFrame(const_cast<AVFrame*>(image)));
    // ImageSource reads four bytes per pixel over the full w by h area, so any other format or
    // size must be refused.
    if (!out || out->format != AV_PIX_FMT_RGBA || out->width != w || out->height != h)
        return nullptr;
    return out;
}

// Draws the dashed frame, clipped at the right and bottom. The drawn size is written only when the
// result is true, so callers must not read it otherwise.
bool CZMWatermarkBlender::Border(AVFrame* s, int x, int y, int w, int h, int* drawnW, int* drawnH)
{
    const int W = s->width, H = s->height;
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x >= W || y >= H)
        return false;
    // t leads to the thickness of the horizontal edges in rows, v to that of the vertical edges in
    // columns. Non-square pixels enlarge one of them so that both look equally thick: at 1440x1080
    // with aspect 4:3, t is 1920 and v 1440, giving 8 rows and 6 columns.
    int64_t t = std::max(W, H), v = t;
    const AVRational a = s->sample_aspect_ratio;
    if (a.num > 0 && a.den > 0) {
        if (a.num < a.den)
            v = t * a.den / a.num;
        else
            t = t * a.num / a.den;
    }
    int64_t hx = std::max<int64_t>(1, (t + 128) >> 8), vx = std::max<int64_t>(1, (v + 128) >> 8);
    if (m_borderScale != 100) {
        hx = hx * m_borderScale / 100;
        vx = vx * m_borderScale / 100;
    }
    // At least 1 each after the checks above, which the clamps below need for a valid range.
    const int cw = std::min(w, W - x), ch = std::min(h, H - y);
    hx = std::clamp<int64_t>(hx, 1, ch);
    vx = std::clamp<int64_t>(vx, 1, cw);
    const int dh = static_cast<int>(std::max<int64_t>(4, (v + 32) >> 6));
    const int dv = static_cast<int>(std::max<int64_t>(4, (t + 32) >> 6));
    if (!ZMDrawDashedBorder(s, x, y, cw, ch, static_cast<int>(hx), static_cast<int>(vx), dh, dv))
        return false;
    *drawnW = cw;
    *drawnH = ch;
    return true;
}

AVFrame* CZMWatermarkBlender::DrawImage(AVFrame* frame)
{
    if (!m_image || !frame)
        return frame;
    m_imageW = m_imageH = 0;
    AVFrame* s = Surface(frame);
    if (!s)
        return frame;
    const int64_t W = s->width, H = s->height, iw = m_image->width, ih = m_image->height;
    const AVRational a = SurfaceAspect(s);
    // At 100 percent a wide or square picture takes half the frame width, a tall one a quarter.
    // The height follows from the pixel aspect: a 400x200 picture on a 1920 wide frame is 960x480
    // with square pixels, 960x640 at 4:3.
    const int64_t baseW = iw >= ih ? W / 2 : W / 4;
    const int64_t baseH = baseW * ih * a.num / (iw * a.den);
    const int64_t pw = baseW * m_scaleX, ph = baseH * m_scaleY;
    // Both products are still in hundredths of a pixel, so below 100 means less than one whole
    // pixel and nothing to draw.
    if (pw < 100 || ph < 100)
        return s;
    const int w = static_cast<int>(std::min<int64_t>(pw / 100, 16384));
    const int h = static_cast<int>(std::min<int64_t>(ph / 100, 16384));
    const int x = Round(W * m_imageX), y = Round(H * m_imageY);
    // At alpha 0 only the blending is skipped; the border can still show where the picture is.
    if (m_imageAlpha != 0) {
        if (AVFrame* img = Prepare(m_imageFilter, m_image.get(), w, h))
            ZMBlendRect(s, x, y, w, h, ImageSource(img, m_imageAlpha));
    }
    int bw, bh;
    if (m_imageBorder && Border(s, x, y, w, h, &bw, &bh)) {
        m_imageW = static_cast<double>(bw) / W;
        m_imageH = static_cast<double>(bh) / H;
    }
    return s;
}

AVFrame* CZMWatermarkBlender::DrawText(AVFrame* frame)
{
    if (!m_hasText || !frame || !m_textBlender)
        return frame;
    m_textW = m_textH = 0;
    const uint64_t ft = CZMBase::GetFrameTime(frame);
    // Frames without a time count as 0. The cap leaves room for adding durations without overflow.
    m_textTime = ft == ZM_NOTIME ? 0 : static_cast<int64_t>(std::min<uint64_t>(ft, INT64_MAX / 4));
    // After a jump back the queued entry would start too late, and after kTextWindow it would run
    // out. With the text queued at 10 s, a frame at 5 s queues it again from 5 s.
    if (m_textTime < m_queuedTime || m_textTime - m_queuedTime >= kTextWindow)
        QueueText(m_textTime);
    auto* out = static_cast<AVFrame*>(m_textBlender->Blend(frame));
    if (!out)
        return frame;
    if (!m_textBorder)
        return out;
    AVFrame* s = Surface(out);
    if (!s)
        return out;
    const int W = s->width, H = s->height;
    int right = 0, bottom = 0;
    // Only the right and bottom ends are measured; the border starts at the set text position.
    for (auto* img = static_cast<const ASS_Image*>(m_textBlender->GetTextImage()); img; img = img->next) {
        right = std::max(right, img->dst_x + img->w);
        bottom = std::max(bottom, img->dst_y + img->h);
    }
    // With no text images a small square marks the place, 4 percent of the width: 40 pixels wide
    // on a 1000 pixel frame. The pixel aspect adjusts its height so it looks square.
    if (right == 0 || bottom == 0) {
        const AVRational a = s->sample_aspect_ratio;
        const double shape = a.num > 0 && a.den > 0 ? static_cast<double>(a.num) / a.den : 1.0;
        right = Round((m_textX + 0.04) * W);
        bottom = Round(0.04 * shape * W + m_textY * H);
    }
    const int x = Round(W * m_textX), y = Round(H * m_textY);
    int bw, bh;
    if (right >= 1 && bottom >= 1 && Border(s, x, y, right - x, bottom - y, &bw, &bh)) {
        m_textW = static_cast<double>(bw) / W;
        m_textH = static_cast<double>(bh) / H;
    }
    return s;
}

AVFrame* CZMWatermarkBlender::DrawCImage(AVFrame* frame)
{
    if (!m_cimage || !frame)
        return frame;
    AVFrame* s = Surface(frame);
    if (!s)
        return frame;
    const int64_t W = s->width, H = s->height, iw = m_cimage->width, ih = m_cimage->height;
    const AVRational a = SurfaceAspect(s);
    int64_t w, h;
    // Fits the picture into half the width by a quarter of the height, keeping its shape. On
    // 1920x1080 with square pixels, 800x100 is limited by width and becomes 960x120; 100x100 is
    // limited by height and becomes 270x270.
    if (a.den * iw * (H / 4) >= a.num * ih * (W / 2)) {
        w = W / 2;
        h = w * ih * a.num / (iw * a.den);
    } else {
        h = H / 4;
        w = h * iw * a.den / (ih * a.num);
    }
    // A very long, thin picture can round to 0 on one side; it then fills the whole box.
    if (w < 1 || h < 1) {
        w = W / 2;
        h = H / 4;
    }
    if (w < 1 || h < 1)
        return s;
    int64_t x = (W - w) / 2, y = (H - h) / 2;
    if (x < -1) x = 0;
    if (y < -1) y = 0;
    // Drawn with a fixed alpha of 200; SetImageAlpha has no effect here.
    if (AVFrame* img = Prepare(m_cimageFilter, m_cimage.get(), static_cast<int>(w), static_cast<int>(h)))
        ZMBlendRect(s, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h),
                    ImageSource(img, 200));
    return s;
}

AVFrame* CZMWatermarkBlender::DrawCrop(AVFrame* frame)
{
    if (!m_cropBorder || !frame)
        return frame;
    AVFrame* s = Surface(frame);
    if (!s)
        return frame;
    const int W = s->width, H = s->height;
    const int x = Round(m_cropX * W), y = Round(m_cropY * H);
    int w = Round(W * m_cropW), h = Round(H * m_cropH);
    // With x = 480 on a 1920 wide frame, a width of 0 becomes 1440.
    if (w == 0)
        w = W - x;
    if (h == 0)
        h = H - y;
    int bw, bh;
    Border(s, x, y, w, h, &bw, &bh);
    const int cx = std::max(x, 0), cy = std::max(y, 0);
    const int cw = std::min(x + w, W) - cx, ch = std::min(y + h, H) - cy;
    // A rectangle covering the whole picture leaves nothing outside to darken.
    if (!(cx == 0 && cy == 0 && cw >= W && ch >= H))
        ZMDarkenOutside(s, cx, cy, std::max(cw, 0), std::max(ch, 0));
    return s;
}

void* CZMWatermarkBlender::Blend(void* frame)
{
    if (!frame)
        return nullptr;
    AVFrame* in = static_cast<AVFrame*>(frame);
    m_input = in;
    // What is drawn later lies on top, so the text covers the picture when m_textTopmost is 1. The
    // crop comes last, so it darkens the other marks outside its rectangle too.
    AVFrame* f = m_textTopmost == 1 ? DrawText(DrawImage(in)) : DrawImage(DrawText(in));
    f = DrawCrop(DrawCImage(f));
    m_input = nullptr;
    if (f && f->format != in->format) {
        if (!m_back)
            m_back = CZMBase::NewVideoFilter();
        if (!m_back)
            return f;
        m_back->SetFormat(static_cast<uint32_t>(in->format));
        void* back = m_back->ProcessFrame(f);
        // If the way back fails, the drawn picture is returned in its working format, so the
        // result's format can differ from the input's.
        return back ? back : f;
    }
    return f;
}
