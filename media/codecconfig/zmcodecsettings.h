#pragma once
// The blocks a codec configuration record hands to pipelines, to encoder
// selection and to filters and blenders. Each block is made when a setter
// first needs it; a null block means nothing of its kind was set.
// Plain engine records: nothing here is ever opened as a codec.

#include "base/zmbase.h"

#include <cstdint>
#include <memory>

// A private copy of a caller's text; null when unset.
class ZMOwnedText {
public:
    ZMOwnedText() = default;
    ZMOwnedText(const ZMOwnedText& o) { Set(o.get()); }
    ZMOwnedText& operator=(const ZMOwnedText& o)
    {
        if (this != &o)
            Set(o.get());
        return *this;
    }
    // Copies text (null clears); false when memory ran out.
    bool Set(const char* text);
    const char* get() const { return m_text.get(); }

private:
    struct Free {
        void operator()(char* p) const;
    };
    std::unique_ptr<char, Free> m_text;
};

// One reference on a stream held by the record; setting replaces it.
class ZMHeldStream {
public:
    ZMHeldStream() = default;
    ZMHeldStream(const ZMHeldStream&) = delete;
    ZMHeldStream& operator=(const ZMHeldStream&) = delete;
    ~ZMHeldStream() { Set(nullptr); }
    void Set(IZMStream* stream);
    IZMStream* get() const { return m_stream; }

private:
    IZMStream* m_stream = nullptr;
};

// Picture adjustments (crop, rotation, pad, brightness, filter switches).
struct ZMVideoAdvancedConfig {
    uint32_t frameRateFlag = 0; // 1: keep the source's frame timing in the encoder
    uint32_t resizeFlag = 0;
    uint32_t rotationMode = 0;
    uint32_t deinterlaceFlag = 0;
    uint32_t line1080Flag = 0;
    uint32_t brightness = 100; // percent, 100 unchanged
    uint32_t rotation = 0;     // degrees
    uint32_t mirror = 0;
    uint32_t cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0; // pixels (crop mode 0)
    uint32_t pad = 0;
    uint32_t padColor = 0xFF000000u;
    uint32_t cropMode = 0; // 0 pixels, 1 fractions
    double cropXf = 0.0, cropYf = 0.0, cropWidthf = 0.0, cropHeightf = 0.0; // 0..1 (crop mode 1)
};

// Sound adjustments.
struct ZMAudioAdvancedConfig {
    uint32_t padDropFlag = 0;
    uint32_t volume = 100; // percent
    int64_t delay = 0;     // microseconds
};

// Look of text subtitles.
struct ZMSubtitleStyle {
    uint32_t alpha = 255;
    uint32_t scaleX = 100, scaleY = 100; // percent
    int64_t delay = 0;                   // microseconds
    ZMOwnedText fontName;
    ZMOwnedText fontFile;
    uint32_t size = 18;
    uint32_t bold = 0, italic = 0, underline = 0, strikeout = 0;
    uint32_t textColor = 0xFFFFFFFFu; // ARGB
    uint32_t shadowColor = 0x80000000u;
    uint32_t outlineColor = 0xFF000000u;
    double shadowOffset = 0.5;
    double outlineSize = 1.0;
};

// Picture watermark.
struct ZMImageWatermark {
    uint32_t alpha = 255;
    uint32_t scaleX = 100, scaleY = 100;
    double x = 0.0, y = 0.0; // fractions of the picture
    ZMHeldStream image;
    ZMHeldStream cropImage;
};

// Text watermark.
struct ZMTextWatermark {
    uint32_t alpha = 255;
    uint32_t scaleX = 100, scaleY = 100;
    double x = 0.0, y = 0.0;
    uint32_t topmost = 1;
    ZMOwnedText fontName;
    ZMOwnedText fontFile;
    uint32_t size = 18;
    uint32_t bold = 0, italic = 0, underline = 0, strikeout = 0;
    uint32_t textColor = 0xFFFFFFFFu;
    uint32_t shadowColor = 0x80000000u;
    uint32_t outlineColor = 0xFF000000u;
    double shadowOffset = 0.5;
    double outlineSize = 1.0;
    ZMOwnedText text;
};

// The three overlays; each part is made on first use.
struct ZMOverlayConfig {
    std::unique_ptr<ZMSubtitleStyle> subtitle;
    std::unique_ptr<ZMImageWatermark> image;
    std::unique_ptr<ZMTextWatermark> text;
};

// Interlace choice of SetVideoInterlaced.
enum ZMInterlaceMode : uint32_t {
    ZM_INTERLACE_UNSET = 0,      // nothing said
    ZM_INTERLACE_PROGRESSIVE = 1,
    ZM_INTERLACE_INTERLACED = 2,
};

// Video encoder wishes. Values with the FFmpeg meaning keep FFmpeg's "unset"
// markers: profile and level -99, compression -1, pixel format -1, refs -1.
struct ZMVideoSettings {
    uint32_t codecId = 0; // FFmpeg codec id, or the FourCC 'XVID'; 0 = the container's default
    int32_t pixFmt = -1;
    int32_t profile = -99; // 11 selects the engine's H.264 baseline settings
    int32_t level = -99;
    int32_t compression = -1;
    int64_t bitRate = 0; // bits per second
    int32_t qmin = 0, qmax = 0; // 0..51, 0 = unset
    int32_t width = 0, height = 0;
    int32_t aspectX = 0, aspectY = 0; // display aspect ratio
    int32_t timeBaseNum = 0, timeBaseDen = 0; // scale / rate
    ZMInterlaceMode interlace = ZM_INTERLACE_UNSET;
    int32_t fieldOrder = 0; // FFmpeg AVFieldOrder
    int32_t gopSize = 0;
    uint32_t bFramesGiven = 0;
    int32_t maxBFrames = 0;
    int32_t refs = -1;
    std::unique_ptr<ZMVideoAdvancedConfig> adjust;
    std::unique_ptr<ZMOverlayConfig> overlay;
};

// Audio encoder wishes.
struct ZMAudioSettings {
    uint32_t codecId = 0;
    int32_t sampleFmt = -1;
    int32_t profile = -99;
    int32_t level = -99;
    int32_t compression = -1;
    int64_t bitRate = 0;
    int32_t quality = 0; // 0..100, 0 = unset
    int32_t sampleRate = 0;
    int32_t channels = 0;
    uint64_t channelLayout = 0; // FFmpeg channel mask
    std::unique_ptr<ZMAudioAdvancedConfig> adjust;
};

// Which programme and streams to take.
struct ZMStreamSelection {
    int32_t programIndex = -1; // -1 keeps the current programme
    uint32_t videoIndex = 0;
    uint32_t audioIndex = 0;
    int32_t subtitleIndex = -1; // -1 none
    ZMHeldStream subtitleStream;
    uint32_t closedCaption = 0;
};
