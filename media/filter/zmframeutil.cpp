/*
 * Manages the properties and buffers of AVFrames for the filters. The Ensure and Alloc helpers
 * create the frame record on demand and give it buffers of its own, while the View and Ref helpers
 * point it at another frame's data. Each of these unrefs the old content before refilling, which
 * leaves other holders of that buffer unaffected. On false the record may exist but must not be
 * used as filled.
 */
#include "filter/zmframeutil.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

bool ZMCopyFrameProps(AVFrame* dst, const AVFrame* src)
{
    // Removing by type can delete several entries at once, so the loop rereads the count.
    // av_frame_copy_props adds to existing side data and metadata; without this, a reused frame
    // would collect them.
    while (dst->nb_side_data > 0)
        av_frame_remove_side_data(dst, dst->side_data[0]->type);
    av_dict_free(&dst->metadata);
    return av_frame_copy_props(dst, src) >= 0;
}

bool ZMEnsurePicture(ZMFramePtr& f, int format, int width, int height)
{
    if (!f) {
        f.reset(av_frame_alloc());
        if (!f)
            return false;
    }
    // A shared buffer is not writable, so it is replaced even when the size matches.
    if (f->buf[0] && f->format == format && f->width == width && f->height == height &&
        av_frame_is_writable(f.get()))
        return true;
    av_frame_unref(f.get());
    if (width <= 0 || height <= 0)
        return false;
    f->format = format;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), kZMPictureAlign) < 0) {
        av_frame_unref(f.get());
        return false;
    }
    return true;
}

bool ZMAllocSamples(ZMFramePtr& f, int format, const AVChannelLayout& layout, int capacity)
{
    if (!f) {
        f.reset(av_frame_alloc());
        if (!f)
            return false;
    }
    av_frame_unref(f.get());
    if (capacity <= 0)
        return false;
    f->format = format;
    f->nb_samples = capacity;
    // av_frame_get_buffer sizes the planes from format, nb_samples and layout, so these must be
    // set first.
    if (av_channel_layout_copy(&f->ch_layout, &layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0) {
        av_frame_unref(f.get());
        return false;
    }
    return true;
}

bool ZMViewFrame(ZMFramePtr& dst, const AVFrame* src)
{
    if (!dst) {
        dst.reset(av_frame_alloc());
        if (!dst)
            return false;
    }
    av_frame_unref(dst.get());
    if (av_frame_copy_props(dst.get(), src) < 0)
        return false;
    dst->format = src->format;
    dst->width = src->width;
    dst->height = src->height;
    dst->nb_samples = src->nb_samples;
    dst->sample_rate = src->sample_rate;
    if (av_channel_layout_copy(&dst->ch_layout, &src->ch_layout) < 0)
        return false;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        dst->data[i] = src->data[i];
        dst->linesize[i] = src->linesize[i];
    }
    // Only the planes in data are visible through a view. It holds no reference, so src must
    // outlive it.
    dst->extended_data = dst->data;
    return true;
}

bool ZMRefOrViewFrame(ZMFramePtr& dst, const AVFrame* src)
{
    if (!src->buf[0])
        return ZMViewFrame(dst, src);
    if (!dst) {
        dst.reset(av_frame_alloc());
        if (!dst)
            return false;
    }
    av_frame_unref(dst.get());
    return av_frame_ref(dst.get(), src) >= 0;
}

void ZMCopyPicture(AVFrame* dst, const AVFrame* src, int width, int height)
{
    // av_image_copy takes four planes, hence the shortened arrays.
    uint8_t* d[4] = {dst->data[0], dst->data[1], dst->data[2], dst->data[3]};
    const uint8_t* s[4] = {src->data[0], src->data[1], src->data[2], src->data[3]};
    int dl[4] = {dst->linesize[0], dst->linesize[1], dst->linesize[2], dst->linesize[3]};
    int sl[4] = {src->linesize[0], src->linesize[1], src->linesize[2], src->linesize[3]};
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_PAL)) {
        // Only the picture: the palette plane is 1024 bytes, not rows.
        av_image_copy_plane(d[0], dl[0], s[0], sl[0], width, height);
        if (d[1] && s[1])
            memcpy(d[1], s[1], 1024);
        return;
    }
    av_image_copy(d, dl, s, sl, static_cast<AVPixelFormat>(src->format), width, height);
}

void ZMFreeFrame(ZMFramePtr& f)
{
    f.reset();
}
