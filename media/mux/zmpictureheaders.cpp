#include "zmpictureheaders.h"

#include <cstring>
#include <initializer_list>

bool ZMSplitsPictureHeaders(const char* format, AVCodecID codec)
{
    if (!format || (codec != AV_CODEC_ID_MPEG1VIDEO && codec != AV_CODEC_ID_MPEG2VIDEO))
        return false;
    // The program stream multiplexers; a transport stream gives each packet
    // a PES packet of its own.
    for (const char* ps : {"mpeg", "vcd", "dvd", "vob", "svcd"})
        if (std::strcmp(format, ps) == 0)
            return true;
    return false;
}

size_t ZMPictureHeadersLength(const uint8_t* data, size_t size)
{
    if (!data || size < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] == 0)
        return 0;
    for (size_t i = 4; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0)
            return i;
    return 0;
}
