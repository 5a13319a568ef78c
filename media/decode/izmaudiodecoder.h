#pragma once
// Audio decoders: opened from the stream parameters a demultiplexer hands
// out, fed with its packets (times in microseconds).
//
// Draining: Decode(packet) once, then Decode(nullptr) until it returns null;
// at the end of input Flush() until null. A returned frame (AVFrame* as
// void*) stays the decoder's and is valid until its next call; its time,
// sample rate and channel layout are always filled in.

#include "base/zmbase.h"

#include <cstdint>

class IZMAudioDecoder : public IZMBase {
public:
    virtual const char* GetName() = 0;
    virtual uint32_t GetCodecID() = 0;
    virtual void* Decode(void* packet) = 0;
    virtual void* Flush() = 0;
    virtual uint32_t Reset() = 0;
    virtual int32_t GetFormat() = 0; // AVSampleFormat, -1 when closed
    virtual uint32_t GetSampleRate() = 0;
    virtual uint32_t GetChannels() = 0;
    virtual uint64_t GetChanelsLayout() = 0; // channel mask
    virtual uint64_t GetBitRate() = 0;
    virtual uint32_t GetBitsPerSample() = 0;
};
