#pragma once
// Seeking an MP4 to the key picture a time needs. Its index is searched by
// decoding times, and holds only key pictures the sample table marks; an
// edit list that starts between key pictures, or after a picture the table
// does not mark, leaves pictures shown at the start that no marked key
// picture precedes.

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

// Puts the reading of `fmt` on the key picture of stream `video` from which
// the picture shown at `ts` (microseconds in the container's own times) is
// decoded. Where the index marks no key picture before the time, on the
// first sample the index holds, from which opening the file reads too.
// False where the format cannot seek there.
bool ZMSeekMovShownKeyFrame(AVFormatContext* fmt, int video, int64_t ts);
