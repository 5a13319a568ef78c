#pragma once
// Video filter between a decoder and an encoder, renderer or blender: frame
// pacing, deinterlacing, brightness, rotation, crop, padding, scaling and
// the sample aspect stamp.

#include "base/zmbase.h"

class IZMVideoFilter : public IZMBase {
public:
    // Filters an AVFrame* (null: a repeat in constant-rate mode); returns an
    // AVFrame* valid until the next call, or null.
    virtual void* ProcessFrame(void* frame) = 0;
    virtual void* GetChangedFrame() = 0;
    virtual uint64_t GetNextTime() = 0;
    virtual uint32_t Reset() = 0;
    virtual uint32_t ResetTime(uint64_t time) = 0;
    virtual uint32_t SetFormat(uint32_t format) = 0;
    virtual uint32_t SetSize(uint32_t width, uint32_t height) = 0;
    virtual uint32_t SetBasicSize(uint32_t width, uint32_t height) = 0;
    virtual uint32_t SetFrameRate(uint32_t num, uint32_t den) = 0;
    virtual uint32_t SetAspectRatio(uint32_t x, uint32_t y) = 0;
    virtual uint32_t SetBasicAspectRatio(uint32_t x, uint32_t y) = 0;
    virtual uint32_t SetBrightness(uint32_t percent) = 0;
    virtual uint32_t SetRotate(uint32_t degrees) = 0;
    virtual uint32_t SetMirror(uint32_t mirror) = 0;
    virtual uint32_t SetCrop(uint32_t x, uint32_t y, uint32_t w, uint32_t h) = 0;
    virtual uint32_t SetCropf(double x, double y, double w, double h) = 0;
    virtual uint32_t SetPadAndColor(uint32_t mode, uint32_t rgb) = 0;
    virtual uint32_t SetResizeFlag(uint32_t flag) = 0;
    virtual uint32_t SetFrameRateFlag(uint32_t flag) = 0;
    virtual uint32_t SetDeinterlaceFlag(uint32_t flag) = 0;
    virtual uint32_t SetAppendTime(uint64_t time) = 0;
    virtual uint32_t SetFilterArguments(const char* args) = 0;
};
