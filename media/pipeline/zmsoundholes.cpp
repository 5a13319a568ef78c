#include "zmsoundholes.h"

#include "filter/izmaudiofilter.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <initializer_list>

bool ZMOutputKeepsSoundHoles(const AVOutputFormat* format)
{
    if (!format || !format->name)
        return true;
    // Bare sound streams carry no times at all.
    if (format->flags & AVFMT_NOTIMESTAMPS)
        return false;
    // These place each sound packet after the one before it, whatever its time.
    for (const char* byCount : {"avi", "swf", "wav", "w64", "aiff"})
        if (std::strcmp(format->name, byCount) == 0)
            return false;
    return true;
}

uint32_t ZMWriteSoundHolesAsSilence(IZMAudioFilter* filter)
{
    return filter ? filter->SetPadDropFlag(1) : 0;
}
