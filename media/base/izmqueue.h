#pragma once
// First-in first-out list of AVPackets; no lock of its own (its owner guards it).

#include "zmbase.h"

class IZMQueue : public IZMBase {
public:
    virtual uint32_t Put(void* packet) = 0; // takes ownership on success
    virtual void* Get() = 0;                // the caller owns the packet
    virtual void* Peek() = 0;
    virtual uint32_t Size() = 0;            // payload bytes
    virtual uint32_t Count() = 0;
    virtual uint64_t Duration() = 0;        // microseconds, tail time - head time
    virtual uint32_t Clear() = 0;
};
