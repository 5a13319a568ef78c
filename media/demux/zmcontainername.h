#pragma once
// A container by its name: the libavformat reader's name, and the display
// name the demultiplexer gives (GetName).

extern "C" {
#include <libavformat/avformat.h>
}

// The reader of fmt is the one called `name` / whose name begins with `prefix`.
bool ZMFormatIs(const AVFormatContext* fmt, const char* name);
bool ZMFormatBegins(const AVFormatContext* fmt, const char* prefix);

// The display name of the container fmt reads ("MP4", "TS", ...); `video`:
// a video stream is chosen, which tells a film from its sound-only kin
// ("MKV"/"MKA", "WMV"/"WMA", ...). The reader's own name where the table has
// none; null without a reader.
const char* ZMContainerName(const AVFormatContext* fmt, bool video);
