/*
 * Adds black bars to pictures whose display shape differs from a reference, so that they match it
 * without scaling. SetReference stores the target aspect, and until it gets a valid size Fit
 * returns its input. Fit also returns the input when the shapes agree, the format is unsuitable or
 * an allocation fails. Otherwise the result is m_out, which stays owned by the object and is
 * refilled by the next fitted picture.
 */
#include "zmpieceshape.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>

namespace {

// Display aspects closer than this are the same shape (rounding of sizes).
constexpr double kSameShape = 0.01;
constexpr int kLargestSide = 16384;

double SampleAspect(AVRational sar)
{
    // An unset ratio such as 0/1 counts as square pixels.
    return sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
}

// Rounds up to a whole number of chroma samples.
int Aligned(double v, int step)
{
    const int n = static_cast<int>(std::lround(v));
    return (n + step - 1) / step * step;
}

} // namespace

void CZMPieceShape::SetReference(int width, int height, AVRational sampleAspect)
{
    m_aspect = width > 0 && height > 0 ? width * SampleAspect(sampleAspect) / height : 0;
}

void* CZMPieceShape::Fit(void* frame)
{
    const AVFrame* in = static_cast<const AVFrame*>(frame);
    if (!in || m_aspect <= 0 || in->width <= 0 || in->height <= 0 || !in->data[0])
        return frame;
    const double sar = SampleAspect(in->sample_aspect_ratio);
    const double aspect = in->width * sar / in->height;
    // The comparison is relative: a difference below 1 percent of the reference is left alone.
    if (std::fabs(aspect / m_aspect - 1) < kSameShape)
        return frame;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return frame;
    const int stepW = 1 << desc->log2_chroma_w, stepH = 1 << desc->log2_chroma_h;
    int width = in->width, height = in->height;
    // Dividing by the sample aspect turns display width into stored pixels. Fitting 640x480 with
    // square pixels to 16:9 gives 853.3, rounded to 853 and then to 854 for a chroma step of 2.
    if (aspect < m_aspect)
        width = Aligned(in->height * m_aspect / sar, stepW); // pillarbox
    else
        height = Aligned(in->width * sar / m_aspect, stepH); // letterbox
    if (width > kLargestSide || height > kLargestSide)
        return frame;
    // Offsets are rounded down to the chroma grid, or colour would shift against brightness: 854 -
    // 640 = 214, half is 107, so left is 106.
    const int left = (width - in->width) / 2 / stepW * stepW;
    const int top = (height - in->height) / 2 / stepH * stepH;

    if (!m_out)
        m_out = ZMMakeFrame();
    if (!m_out)
        return frame;
    // A new buffer each time: the one before may still be held.
    av_frame_unref(m_out.get());
    m_out->format = in->format;
    m_out->width = width;
    m_out->height = height;
    if (av_frame_get_buffer(m_out.get(), 0) < 0 || av_frame_copy_props(m_out.get(), in) < 0)
        return frame;
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i)
        linesizes[i] = m_out->linesize[i];
    // The whole canvas is blacked first and the picture copied over it, so no bar needs separate
    // handling.
    if (av_image_fill_black(m_out->data, linesizes, static_cast<AVPixelFormat>(in->format), in->color_range, width,
                            height) < 0)
        return frame;
    int steps[4];
    av_image_fill_max_pixsteps(steps, nullptr, desc);
    uint8_t* at[4] = {};
    for (int i = 0; i < 4 && m_out->data[i]; ++i) {
        // Planes 1 and 2 use the subsampled offsets; plane 3, alpha, has full size. steps holds
        // bytes per pixel in each plane, so interleaved chroma is addressed correctly too.
        const bool chroma = i == 1 || i == 2;
        const int x = chroma ? left >> desc->log2_chroma_w : left;
        const int y = chroma ? top >> desc->log2_chroma_h : top;
        at[i] = m_out->data[i] + static_cast<ptrdiff_t>(y) * m_out->linesize[i] + static_cast<ptrdiff_t>(x) * steps[i];
    }
    av_image_copy(at, m_out->linesize, const_cast<const uint8_t**>(in->data), in->linesize,
                  static_cast<AVPixelFormat>(in->format), in->width, in->height);
    m_out->sample_aspect_ratio = in->sample_aspect_ratio;
    return m_out.get();
}
