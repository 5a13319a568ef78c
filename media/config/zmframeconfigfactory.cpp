/*
 * Makes NewFrameConfig hand out a CZMFrameConfig behind the IZMFrameConfig interface.
 */
#include "zmframeconfig.h"

IZMFrameConfig* CZMBase::NewFrameConfig()
{
    return CZMFrameConfig::NewInstance();
}
