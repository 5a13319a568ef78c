#pragma once
// Video decoders: opened from the stream parameters a demultiplexer hands
// out (including its VideoStreamInfo), fed with its packets (times in
// microseconds).
//
// Draining: Decode(packet) once, then Decode(nullptr) until it returns null;
// at the end of input Flush() until null. A returned frame (AVFrame* as
// void*) stays the decoder's and is valid until its next call; it always
// carries a time, the sample aspect and the rotation word (in opaque).

#include "base/zmbase.h"

#include <cstdint>

class IZMVideoDecoder : public IZMBase {
public:
    virtual const char* GetName() = 0;
    virtual uint32_t GetCodecID() = 0;
    virtual void* Decode(void* packet) = 0;
    virtual void* Flush() = 0;
    virtual uint32_t Reset() = 0;
    virtual int32_t GetFormat() = 0; // AVPixelFormat, -1 when closed
    // Displayed size: width and height swap for 90/270 degree rotations.
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual uint64_t GetBitRate() = 0;
    virtual uint32_t GetFrameRate() = 0;      // numerator
    virtual uint32_t GetFrameRateScale() = 0; // denominator
    // Display aspect (after rotation), reduced, each term at most 0xFFFF.
    virtual uint32_t GetAspectRatioX() = 0;
    virtual uint32_t GetAspectRatioY() = 0;
    // How late the pipeline runs (µs): from 200 ms late the decoder skips
    // non-reference frames until it is less than 1 ms late.
    virtual uint32_t SendLateTime(int64_t lateUs) = 0;
    // After Reset, before the next packet: the threads the decoding from
    // there on is to run (a seek that decodes many pictures before the one
    // it shows wants throughput). 1 when the codec now runs them; 0 where
    // the decoder keeps its own.
    virtual uint32_t SetThreading(ZMThreading threading)
    {
        (void)threading;
        return 0;
    }
};
