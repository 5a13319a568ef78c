// The video decoder factory: the VP8 decoder first (it takes VP8 only),
// else the libavcodec decoder.
#include "decode/zmvideodecoder.h"

#if __has_include("vp8/zmvpxvideodecoder.h")
#include "vp8/zmvpxvideodecoder.h"
#define ZM_HAVE_VPX_DECODER 1
#endif

IZMVideoDecoder* CZMBase::NewVideoDecoder(const ZMStreamParams* params, ZMThreading threading)
{
#ifdef ZM_HAVE_VPX_DECODER
    if (IZMVideoDecoder* vpx = CZMVPXVideoDecoder::NewInstance(params))
        return vpx;
#endif
    return CZMVideoDecoder::NewInstance(params, threading);
}

IZMVideoDecoder* CZMBase::NewVideoDecoder(const ZMStreamParams* params)
{
    return NewVideoDecoder(params, ZMThreading::Latency);
}
