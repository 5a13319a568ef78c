// The subtitle decoder factory.
#include "subtitle/zmsubtitledecoder.h"

#include "base/zmstreamparams.h"

IZMSubtitleDecoder* CZMBase::NewSubtitleDecoder(const ZMStreamParams* params)
{
    return CZMSubtitleDecoder::NewInstance(params);
}
