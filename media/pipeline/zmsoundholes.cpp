#include "zmsoundholes.h"

#include "base/zmstreamparams.h"
#include "encode/izmencoder.h"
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
    // A program stream's sound frames after a hole read back as following
    // those before it, up to half a second early.
    for (const char* programStream : {"mpeg", "vcd", "svcd", "dvd", "vob"})
        if (std::strcmp(format->name, programStream) == 0)
            return false;
    return true;
}

int64_t ZMUnmarkedSoundDelay(const AVOutputFormat* format, IZMAudioEncoder* encoder)
{
    if (!format || !format->name || !encoder)
        return 0;
    if (!ZMSoundStartsWithFirstTick(format))
        return 0;
    const ZMStreamParams* params = encoder->GetCodec();
    const AVCodecParameters* par = params ? params->codecpar.get() : nullptr;
    if (!par || par->initial_padding <= 0 || par->sample_rate <= 0)
        return 0;
    return av_rescale(par->initial_padding, 1000000, par->sample_rate);
}

bool ZMSoundStartsWithFirstTick(const AVOutputFormat* format)
{
    return format && format->name && (std::strcmp(format->name, "avi") == 0 || std::strcmp(format->name, "swf") == 0);
}

uint32_t ZMWriteSoundHolesAsSilence(IZMAudioFilter* filter)
{
    return filter ? filter->SetPadDropFlag(1) : 0;
}
