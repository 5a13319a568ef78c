#pragma once
// Byte streams: what demultiplexers read and multiplexers write.

#include "zmbase.h"

class IZMStream : public IZMBase {
public:
    virtual uint32_t Read(uint8_t* buffer, uint32_t size) = 0;
    virtual uint32_t Write(const uint8_t* data, uint32_t size) = 0;
    virtual uint32_t Seek(uint64_t position) = 0; // from the start
    virtual uint64_t GetLength() = 0;
    virtual uint64_t GetPos() = 0;
    virtual uint32_t CanSeek() = 0;
    virtual uint32_t Reset() = 0;
    // 1 when the last Read delivered nothing because the source failed, not
    // because it ended. Sources that cannot tell the two apart answer 0.
    virtual uint32_t ReadFailed() { return 0; }
    // A second reader of the same bytes with a position of its own, for
    // reading beside this one on another thread; nullptr where the source
    // cannot give one (a caller's callbacks, a file opened for writing).
    virtual IZMStream* OpenAnother() { return nullptr; }
};

typedef uint32_t (*ZMReadHandle)(void* user, uint8_t* buffer, uint32_t size);
typedef uint32_t (*ZMWriteHandle)(void* user, const uint8_t* data, uint32_t size);
typedef uint32_t (*ZMSeekHandle)(void* user, uint64_t position);
typedef uint64_t (*ZMGetLengthHandle)(void* user);

// A stream over caller callbacks. GetStream() gives the IZMStream face that
// pipelines take; both faces share one reference count, so either may be released.
class IZMStreamConfig : public IZMBase {
public:
    virtual IZMStream* GetStream() = 0;
    virtual uint32_t SetBufferSize(uint32_t size) = 0;
    virtual uint32_t SetReadHandle(ZMReadHandle fn, void* user) = 0;
    virtual uint32_t SetWriteHandle(ZMWriteHandle fn, void* user) = 0;
    virtual uint32_t SetSeekHandle(ZMSeekHandle fn, void* user) = 0;
    virtual uint32_t SetGetLengthHandle(ZMGetLengthHandle fn, void* user) = 0;
    virtual uint32_t Read(uint8_t* buffer, uint32_t size) = 0;
    virtual uint32_t Write(const uint8_t* data, uint32_t size) = 0;
    virtual uint32_t Seek(uint64_t position) = 0;
    virtual uint64_t GetLength() = 0;
    virtual uint64_t GetPos() = 0;
    virtual uint32_t CanSeek() = 0;
    virtual uint32_t Reset() = 0;
};
