/*
 * Builds audio and picture frames in memory and reads pictures back as plain bytes, so that tests
 * can compare pixels by value. Sizes of planes come from libavutil's format descriptions, and the
 * byte reader walks the rows and widths those helpers give it. The makers return null when the
 * buffers cannot be had.
 */
#include "test_frames.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace mediatest {

ZMFramePtr MakeAudio(AVSampleFormat format, int rate, int channels, int samples, int64_t timeUs)
{
    ZMFramePtr f = ZMMakeFrame();
    f->format = format;
    f->sample_rate = rate;
    f->nb_samples = samples;
    // The layout has to be set before the buffers are asked for, as their size depends on the
    // channel count.
    av_channel_layout_default(&f->ch_layout, channels);
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    av_samples_set_silence(f->extended_data, 0, samples, channels, format);
    f->best_effort_timestamp = f->pts = f->pkt_dts = timeUs;
    return f;
}

ZMFramePtr MakePicture(AVPixelFormat format, int width, int height, uint32_t seed)
{
    ZMFramePtr f = ZMMakeFrame();
    f->format = format;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 16) < 0)
        return nullptr;
    uint32_t s = seed * 2654435761u + 12345u;
    // Whole buffers are filled, row padding included, so padding holds noise too and pictures must
    // be compared through PlaneBytes.
    for (int p = 0; p < 4 && f->buf[p]; ++p) {
        for (size_t i = 0; i < f->buf[p]->size; ++i) {
            s = s * 1103515245u + 12345u;
            f->buf[p]->data[i] = static_cast<uint8_t>(s >> 16);
        }
    }
    f->sample_aspect_ratio = AVRational{1, 1};
    return f;
}

int PlaneCount(const AVFrame* f)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (d->flags & AV_PIX_FMT_FLAG_PAL)
        return 1;
    return av_pix_fmt_count_planes(static_cast<AVPixelFormat>(f->format));
}

int PlaneRowBytes(const AVFrame* f, int plane)
{
    int ls[4] = {0};
    av_image_fill_linesizes(ls, static_cast<AVPixelFormat>(f->format), f->width);
    return ls[plane];
}

int PlaneRows(const AVFrame* f, int plane)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (plane == 0 || (d->flags & AV_PIX_FMT_FLAG_ALPHA && plane == 3))
        return f->height;
    // Negating around the shift rounds up: 17 rows with a shift of 1 give 9 chroma rows, where 17
    // >> 1 would lose the last one.
    if (plane == 1 || plane == 2)
        return -((-f->height) >> d->log2_chroma_h);
    return f->height;
}

std::vector<uint8_t> PlaneBytes(const AVFrame* f, int plane)
{
    std::vector<uint8_t> out;
    const int w = PlaneRowBytes(f, plane);
    for (int y = 0; y < PlaneRows(f, plane); ++y) {
        const uint8_t* row = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
        out.insert(out.end(), row, row + w);
    }
    return out;
}

} // namespace mediatest
