#pragma once
// Watermark blender: stamps a text, an image and a centred crop image on
// video frames, can outline each with a dashed border, and can mark a crop
// rectangle by darkening everything outside it. Positions and sizes are
// fractions (0..1) of the frame. Blend returns the frame to use (the
// blender's own picture when anything was drawn, valid until the next
// call); the caller's pixels are never changed.

#include "base/zmbase.h"

#include <cstdint>

class IZMSubtitleBlender2;

class IZMWatermarkBlender : public IZMBase {
public:
    // The inner text blender: its style setters style the text.
    virtual IZMSubtitleBlender2* GetTextBlender() = 0;
    virtual uint32_t SetText(const char* text) = 0;     // null clears
    virtual uint32_t SetImage(IZMStream* stream) = 0;   // null clears; 0: not a decodable image
    virtual uint32_t SetCImage(IZMStream* stream) = 0;
    virtual uint32_t HasText() = 0;
    virtual uint32_t HasImage() = 0;
    virtual uint32_t HasCImage() = 0;
    virtual uint32_t EnableTextBorder(uint32_t on) = 0;
    virtual uint32_t EnableImageBorder(uint32_t on) = 0;
    virtual uint32_t EnableCropBorder(uint32_t on) = 0;
    virtual uint32_t SetBorderScale(uint32_t percent) = 0;
    virtual uint32_t SetTextLayerTopmost(uint32_t on) = 0;
    virtual uint32_t SetTextPosition(double x, double y) = 0;
    virtual uint32_t SetImagePosition(double x, double y) = 0;
    virtual uint32_t SetImageAlpha(uint32_t alpha) = 0;
    virtual uint32_t SetImageScale(uint32_t x, uint32_t y) = 0;
    virtual uint32_t SetCropRect(double x, double y, double w, double h) = 0;
    virtual uint32_t GetTextRect(double* x, double* y, double* w, double* h) = 0;
    virtual uint32_t GetImageRect(double* x, double* y, double* w, double* h) = 0;
    virtual void* Blend(void* frame) = 0;
    virtual uint32_t Reset() = 0;
};
