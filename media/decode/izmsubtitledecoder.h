#pragma once
// Subtitle decoders: subtitle packets (or, for closed captions, the video
// packets that carry them) in, AVSubtitle records out, pts in microseconds.
//
// Decode(packet) returns an AVSubtitle* that stays the decoder's and is valid
// until its next call, or null. Decode(null) gives the next subtitle of a
// packet that held more than one, null when there is none. TakeDue(time)
// gives, one a call, what a decoder held back for the order in which
// pictures are shown (captions of pictures decoded ahead of those shown
// before them) and is due by that time; the pipelines ask before they draw
// a picture of that time. A blender's
// AddSubtitle takes the record's rectangles over (the record is left empty),
// so nothing is freed twice.

#include "base/zmbase.h"

#include <cstdint>

class IZMSubtitleDecoder : public IZMBase {
public:
    virtual const char* GetName() = 0;
    virtual uint32_t GetCodecID() = 0;
    virtual void* Decode(void* packet) = 0;
    virtual void* Flush() = 0;
    virtual uint32_t Reset() = 0;
    virtual void* TakeDue(uint64_t time) = 0;
};
