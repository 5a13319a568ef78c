#pragma once
// Encoders: frames in (AVFrame*, times in microseconds), packets out
// (av_packet_alloc'ed AVPacket*, times in microseconds; the caller frees each
// with CZMBase::FreePacket). Encode(frame) once per frame, then Encode(nullptr)
// until it returns null; Flush() until null at the end. Reset() drops
// whatever the codec still holds and starts the next run on an empty encoder
// (times may start again from 0); input given after a Flush without a Reset
// starts a fresh encoder as well, after the drained packets not yet taken.

#include "base/zmbase.h"

struct ZMStreamParams;

class IZMVideoEncoder : public IZMBase {
public:
    virtual void* Encode(void* frame) = 0;
    virtual void* Flush() = 0;
    virtual uint32_t Reset() = 0;
    // What the multiplexer takes for its stream; valid while the encoder is
    // open. Its extradata may appear only after the first packet.
    virtual const ZMStreamParams* GetCodec() = 0;
    // 1 when the codec refused a frame or failed to give its packets since
    // it was opened or Reset: the output is missing something.
    virtual uint32_t Refused() = 0;
    // The clock the codec times pictures on, num/den seconds a tick (for a
    // codec of fixed rates, a picture's length); 0/1 when closed.
    virtual void GetClock(int32_t* num, int32_t* den) = 0;
};

class IZMAudioEncoder : public IZMBase {
public:
    virtual void* Encode(void* frame) = 0;
    virtual void* Flush() = 0;
    virtual uint32_t Reset() = 0;
    virtual const ZMStreamParams* GetCodec() = 0;
    // 1 when the codec refused a frame or failed to give its packets since
    // it was opened or Reset: the output is missing something.
    virtual uint32_t Refused() = 0;
};
