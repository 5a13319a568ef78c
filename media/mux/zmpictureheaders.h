#pragma once
// MPEG program streams date each pack by the first picture whose picture
// start code it holds; libavformat's program stream multiplexer dates it by
// the first packet that begins in it. A key picture's packet begins with the
// sequence and GOP headers: a pack that begins among them got the next
// picture's times, and readers dated the key picture by them, and every
// picture after it up to the next dated pack (two ticks early behind two B
// pictures). Such a packet goes out as two, the headers and the picture, both
// with the picture's times, so that the pack's times are always those of the
// picture readers give them to.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

// Whether pictures of `codec` in a `format` output go out with their headers
// apart.
bool ZMSplitsPictureHeaders(const char* format, AVCodecID codec);

// The length of the headers before the first picture start code of an MPEG
// video packet: 0 where the packet begins with the picture or holds none.
size_t ZMPictureHeadersLength(const uint8_t* data, size_t size);
