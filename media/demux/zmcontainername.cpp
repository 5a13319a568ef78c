/*
 * Turns libavformat's reader name into a display name. Families whose name depends on a chosen
 * video stream or on the file's brand are tested first, and the rest go through a table of exact
 * names. The strings returned are literals or the reader's own name, so the caller frees nothing.
 */
#include "zmcontainername.h"

#include <cstring>

bool ZMFormatIs(const AVFormatContext* fmt, const char* name)
{
    return fmt && fmt->iformat && fmt->iformat->name && std::strcmp(fmt->iformat->name, name) == 0;
}

// For readers whose name is a comma-separated list, such as "matroska,webm", which an exact
// comparison with one entry would miss.
bool ZMFormatBegins(const AVFormatContext* fmt, const char* prefix)
{
    return fmt && fmt->iformat && fmt->iformat->name &&
           std::strncmp(fmt->iformat->name, prefix, std::strlen(prefix)) == 0;
}

const char* ZMContainerName(const AVFormatContext* fmt, bool video)
{
    if (!fmt || !fmt->iformat || !fmt->iformat->name)
        return nullptr;
    struct Plain {
        const char* format;
        const char* name;
    };
    static const Plain kPlain[] = {
        {"avi", "AVI"}, {"flv", "FLV"},   {"rm", "RMVB"}, {"mpeg", "MPG"}, {"mpegts", "TS"},
        {"pmp", "PMP"}, {"swf", "SWF"},   {"wav", "WAV"}, {"w64", "WAV"},  {"mp3", "MP3"},
        {"aac", "AAC"}, {"ac3", "AC3"},   {"eac3", "EAC3"}, {"dts", "DTS"}, {"ape", "APE"},
        {"flac", "FLAC"}, {"wv", "WV"},   {"amr", "AMR"}, {"caf", "CAF"},  {"au", "AU"},
        {"aiff", "AIFF"},
    };
    if (ZMFormatIs(fmt, "asf"))
        return video ? "WMV" : "WMA";
    if (ZMFormatIs(fmt, "ogg"))
        return video ? "OGV" : "OGG";
    if (ZMFormatBegins(fmt, "mov")) {
        // One reader serves the whole family; a 3GPP file says what it is in
        // its brand ("3gp4", "3gp6", "3g2a", ...).
        const AVDictionaryEntry* brand = av_dict_get(fmt->metadata, "major_brand", nullptr, 0);
        // Tested before the shorter "3g", which would match these brands too: "3g2a" gives "3G2",
        // "3gp4" falls to the next test and gives "3GP", and "isom" passes both.
        if (brand && std::strncmp(brand->value, "3g2", 3) == 0)
            return "3G2";
        if (brand && std::strncmp(brand->value, "3g", 2) == 0)
            return "3GP";
        return video ? "MP4" : "M4A";
    }
    if (ZMFormatBegins(fmt, "matroska"))
        return video ? "MKV" : "MKA";
    for (const Plain& p : kPlain) {
        if (ZMFormatIs(fmt, p.format))
            return p.name;
    }
    return fmt->iformat->name;
}
