#include "zmaudioencoder.h"
#include "zmvideoencoder.h"

#include "vp8/zmvpxvideoencoder.h"

IZMVideoEncoder* CZMBase::NewVideoEncoder(AVCodecContext* settings)
{
    // The libvpx encoder takes VP8 and declines everything else.
    if (IZMVideoEncoder* e = CZMVPXVideoEncoder::NewInstance(settings))
        return e;
    return CZMVideoEncoder::NewInstance(settings);
}

IZMAudioEncoder* CZMBase::NewAudioEncoder(AVCodecContext* settings)
{
    return CZMAudioEncoder::NewInstance(settings);
}
