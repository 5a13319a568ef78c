/*
 * Creates file streams, trying one implementation before falling back to another, and hands out
 * callback stream configurations.
 */
#include "zmfile.h"
#include "zmiofile.h"
#include "zmstreamconfig.h"

IZMStream* CZMBase::NewFile(const char* path, uint32_t mode)
{
    if (IZMStream* s = CZMIOFile::NewInstance(path, mode))
        return s;
    return CZMFile::NewInstance(path, mode);
}

IZMStreamConfig* CZMBase::NewStreamConfig()
{
    return CZMStreamConfig::NewInstance();
}
