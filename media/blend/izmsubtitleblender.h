#pragma once
// Subtitle blender: draws decoded subtitles (AVSubtitle records from the
// subtitle and closed-caption decoders) onto video frames. Text through
// libass, bitmaps from their palettes.
//
// AddSubtitle takes the record's contents over: on success the caller's
// record is left empty (no rectangles), so the decoder that made it frees
// nothing twice; on 0 (null record or full queue) the caller keeps it.
// Blend returns the frame to use: the caller's own when nothing is due, else
// the blender's picture, valid until the next call. The caller's pixels are
// never changed.
//
// A text subtitle whose end time is 0 stays on screen until the next one
// begins (closed captions work this way); equal non-zero start and end
// times show it for 30 seconds.

#include "base/zmbase.h"

#include <cstdint>

class IZMSubtitleBlender : public IZMBase {
public:
    virtual uint32_t SetTextFont(const char* name) = 0;
    virtual uint32_t SetTextFontFile(const char* path) = 0;
    // Default style of the text track; 0 when there is none.
    virtual uint32_t SetTextSize(uint32_t size) = 0;
    virtual uint32_t SetTextBold(uint32_t on) = 0;
    virtual uint32_t SetTextItalic(uint32_t on) = 0;
    virtual uint32_t SetTextUnderline(uint32_t on) = 0;
    virtual uint32_t SetTextStrikeout(uint32_t on) = 0;
    // Colours are 0xAARRGGBB, AA the opacity.
    virtual uint32_t SetTextColor(uint32_t argb) = 0;
    virtual uint32_t SetTextShadowColor(uint32_t argb) = 0;
    virtual uint32_t SetTextOutlineColor(uint32_t argb) = 0;
    virtual uint32_t SetTextShadowOffset(double offset) = 0;
    virtual uint32_t SetTextOutlineSize(double size) = 0;
    virtual uint32_t SetAlpha(uint32_t alpha) = 0;           // 0..255
    virtual uint32_t SetScale(uint32_t x, uint32_t y) = 0;   // percent
    virtual uint32_t SetDelay(int64_t us) = 0;
    virtual uint32_t IsText() = 0;
    virtual uint32_t IsBufferFull() = 0;
    virtual uint32_t AddSubtitle(void* avsubtitle) = 0;
    virtual void* Blend(void* frame) = 0;
    virtual uint32_t Reset() = 0;
};

class IZMSubtitleBlender2 : public IZMSubtitleBlender {
public:
    // 1: a picture drawn on in another format is handed out in that format.
    virtual uint32_t EnableChangeFormat(uint32_t on) = 0;
    virtual void* GetTextTrack() = 0;  // ASS_Track*
    virtual void* GetTextStyle() = 0;  // ASS_Style* of "Default", null without one
    virtual void* GetTextImage() = 0;  // ASS_Image* of the last Blend
};
