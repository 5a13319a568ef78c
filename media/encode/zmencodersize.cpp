/*
 * Rounds a settings context's picture size to one its encoder accepts. ZMFitEncoderSize gets the
 * width and height steps from ZMEncoderSizeSteps, moves each dimension with ZMFitToStep and writes
 * the context only if one changed. Pixel format and interlace flags must be set beforehand, since
 * the x264 steps derive from them.
 */
#include "encode/zmencodersize.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace {

bool NameIs(const AVCodec* codec, const char* name)
{
    return codec && codec->name && std::strcmp(codec->name, name) == 0;
}

} // namespace

ZMSizeSteps ZMEncoderSizeSteps(const AVCodecContext* c, const AVCodec* enc)
{
    ZMSizeSteps steps;
    if (!c)
        return steps;
    switch (c->codec_id) {
    case AV_CODEC_ID_H264:
        if (NameIs(enc, "libx264")) {
            // x264 wants whole chroma blocks in each field it codes.
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c->pix_fmt);
            // For 4:2:0 both shifts are 1, giving steps of 2x2, or 2x4 with field coding; RGB or
            // an unknown format falls back to 1.
            const int cw = d && !(d->flags & AV_PIX_FMT_FLAG_RGB) ? 1 << d->log2_chroma_w : 1;
            const int ch = d && !(d->flags & AV_PIX_FMT_FLAG_RGB) ? 1 << d->log2_chroma_h : 1;
            const bool fields = (c->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) != 0;
            steps.width = cw;
            steps.height = fields ? ch * 2 : ch;
        } else {
            steps.width = steps.height = 2;
        }
        break;
    case AV_CODEC_ID_MPEG4:
        if (NameIs(enc, "libxvid"))
            steps.width = steps.height = 2;
        break;
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
        steps.width = 2;
        break;
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
    case AV_CODEC_ID_RV20:
        steps.width = steps.height = 4;
        break;
    case AV_CODEC_ID_RV10:
        steps.width = steps.height = 16;
        break;
    default:
        break;
    }
    return steps;
}

int ZMFitToStep(int v, int step)
{
    if (step <= 1)
        return v;
    const int down = v / step * step;
    // Values below one step, zero and negative included, are raised to a full step.
    if (down < step)
        return step;
    // With step 4, 1078 is 2 from both neighbours and goes down to 1076, while 1079 goes up to
    // 1080.
    return v - down <= step - (v - down) ? down : down + step;
}

bool ZMFitEncoderSize(AVCodecContext* c, const AVCodec* enc)
{
    const ZMSizeSteps steps = ZMEncoderSizeSteps(c, enc);
    const int w = ZMFitToStep(c->width, steps.width);
    const int h = ZMFitToStep(c->height, steps.height);
    if (w == c->width && h == c->height)
        return false;
    c->width = w;
    c->height = h;
    return true;
}
