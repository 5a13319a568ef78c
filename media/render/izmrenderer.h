#pragma once
// Renderers: where a pipeline hands decoded video and audio frames, and where
// its presentation clock comes from.

#include "base/zmbase.h"

// The frame callback shared by every renderer and frame-handle setter: the
// user value first, then an IZMFrameConfig* that belongs to the renderer and
// is valid only during the call. Runs on the rendering (worker) thread.
typedef uint32_t (*ZMFrameCallback)(void* user, void* frame);

class IZMVideoRenderer : public IZMBase {
public:
    virtual uint32_t Render(void* frame) = 0;
    virtual uint32_t DirectRender(void* frame) = 0;
    virtual uint32_t Reset() = 0;
    virtual uint32_t SetView(void* view) = 0;
    virtual uint32_t SetMaxFrameRate(uint32_t fps) = 0;
    virtual uint32_t SetFrameHandle(ZMFrameCallback fn, void* user) = 0;
    virtual uint32_t SetPositon(uint32_t x, uint32_t y, uint32_t w, uint32_t h) = 0;
    virtual uint64_t GetTime() = 0;
    virtual uint32_t GetFormat() = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
};

class IZMAudioRenderer : public IZMBase {
public:
    virtual uint32_t Render(void* frame) = 0;
    virtual uint32_t Reset() = 0;
    virtual uint32_t Pause() = 0;
    virtual uint32_t Restart() = 0;
    virtual uint32_t IsEmpty() = 0;
    virtual uint64_t GetTime() = 0;
    virtual uint32_t SetSpeed(uint32_t percent) = 0;
    virtual uint32_t SetFrameHandle(ZMFrameCallback fn, void* user) = 0;
    virtual uint32_t GetFormat() = 0;
    virtual uint32_t GetSampleRate() = 0;
    virtual uint32_t GetChannels() = 0;
};
