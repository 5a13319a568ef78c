/*
 * Routes the two CZMBase effect factories to each class's NewInstance.
 */
#include "zmaudioeffect.h"
#include "zmvideoeffect.h"

IZMVideoEffect* CZMBase::NewVideoEffect()
{
    return CZMVideoEffect::NewInstance();
}

IZMAudioEffect* CZMBase::NewAudioEffect()
{
    return CZMAudioEffect::NewInstance();
}
