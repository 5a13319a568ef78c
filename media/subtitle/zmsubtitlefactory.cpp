// The subtitle decoder factory: caption tracks go to the closed-caption
// decoder, everything else to libavcodec's subtitle decoders.
#include "subtitle/zmsubtitledecoder.h"

#include "base/zmstreamparams.h"

IZMSubtitleDecoder* CZMBase::NewSubtitleDecoder(const ZMStreamParams* params)
{
    if (params && params->Type() == AVMEDIA_TYPE_SUBTITLE && params->CodecId() == AV_CODEC_ID_EIA_608) {
        if (IZMSubtitleDecoder* cc = NewClosedCaptionDecoder(params))
            return cc;
    }
    return CZMSubtitleDecoder::NewInstance(params);
}
