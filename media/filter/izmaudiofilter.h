#pragma once
// Audio filter between a decoder and an encoder or renderer: resampling,
// volume, delay and gap-free time stamping.

#include "base/zmbase.h"

class IZMAudioFilter : public IZMBase {
public:
    // Runs the stages on an AVFrame* (null: the next pending output); returns
    // an AVFrame* valid until the next call, or null.
    virtual void* ProcessFrame(void* frame) = 0;
    virtual uint64_t GetNextTime() = 0;
    virtual uint32_t Reset() = 0;
    virtual uint32_t ResetTime(uint64_t time) = 0;
    virtual uint32_t SetFormat(uint32_t format) = 0;
    virtual uint32_t SetSampleRate(uint32_t rate) = 0;
    virtual uint32_t SetChannels(uint32_t channels) = 0;
    virtual uint32_t SetChannelLayout(uint64_t layout) = 0;
    virtual uint32_t SetVolume(uint32_t percent) = 0;
    virtual uint32_t SetDelay(int64_t us) = 0;
    virtual uint32_t SetPadDropFlag(uint32_t flag) = 0;
    virtual uint32_t SetAppendTime(uint64_t us) = 0;
    virtual uint32_t SetFilterArguments(const char* args) = 0;
};
