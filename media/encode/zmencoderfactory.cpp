#include "zmamraudioencoder.h"
#include "zmaudioencoder.h"
#include "zmvideoencoder.h"

#include "vp8/zmvpxvideoencoder.h"

IZMVideoEncoder* CZMBase::NewVideoEncoder(AVCodecContext* settings)
{
    // The libvpx encoder takes VP8 and declines everything else. VP8
    // settings are made for it alone (no FFmpeg encoder was negotiated, the
    // quantisers are libvpx's): when it cannot open, FFmpeg's libvpx wrapper
    // would give a stream of other rate control, so the request fails.
    if (IZMVideoEncoder* e = CZMVPXVideoEncoder::NewInstance(settings))
        return e;
    if (settings && settings->codec_id == AV_CODEC_ID_VP8) {
        CZMBase::DebugLog("video encoder: libvpx did not open for VP8 %dx%d\n", settings->width, settings->height);
        return nullptr;
    }
    return CZMVideoEncoder::NewInstance(settings);
}

IZMAudioEncoder* CZMBase::NewAudioEncoder(AVCodecContext* settings)
{
    // AMR is the engine's own; when it cannot open, the request fails rather
    // than giving a stream of another codec or none.
    if (IZMAudioEncoder* e = CZMAmrAudioEncoder::NewInstance(settings))
        return e;
    if (settings && ZMIsAmr(settings->codec_id)) {
        CZMBase::DebugLog("audio encoder: the AMR encoder did not open\n");
        return nullptr;
    }
    return CZMAudioEncoder::NewInstance(settings);
}
