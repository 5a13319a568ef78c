#pragma once
// Writes a container into an IZMStream. Order of use: SetVideoCodec /
// SetAudioCodec (parameters from the encoders' GetCodec) -> WriteHeader ->
// packets (times in microseconds; the caller keeps and frees them, their times
// are rewritten in place) -> WriteTrailer -> Release.

#include "base/zmbase.h"

struct AVOutputFormat;
struct ZMStreamParams;

class IZMMuxer : public IZMBase {
public:
    virtual const AVOutputFormat* GetOutFormat() = 0; // null when closed
    virtual uint32_t Reopen() = 0;
    // The parameters are read again on every packet (late extradata), so they
    // must stay valid until the trailer is written.
    virtual uint32_t SetVideoCodec(const ZMStreamParams* params) = 0;
    virtual uint32_t SetAudioCodec(const ZMStreamParams* params) = 0;
    virtual uint32_t WriteHeader() = 0;
    virtual uint32_t WriteTrailer() = 0;
    virtual uint32_t WriteVideoPacket(void* pkt) = 0;
    virtual uint32_t WriteAudioPacket(void* pkt) = 0;
    // The clock of the video stream in the container, num/den seconds a
    // tick, final once the header is written; 0/1 without a video stream.
    virtual void GetVideoClock(int32_t* num, int32_t* den) = 0;
};
