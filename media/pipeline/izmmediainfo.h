#pragma once
// Media information: facts and still pictures of a media source, answered on
// the caller's thread. Texts returned by the name, title, language and
// metadata getters belong to the reader and stay valid until the next call
// that changes the stream choice (Set*Index, SetSubtlStream,
// EnableClosedCaption), Open or Close.

#include "base/zmbase.h"

class IZMMediaInfo : public IZMBase {
public:
    virtual uint32_t Open(IZMStream* stream) = 0;
    virtual uint32_t Close() = 0;
    virtual uint32_t CanSeek() = 0;
    virtual uint64_t GetDuration() = 0;
    virtual uint32_t HasVideo() = 0;
    virtual uint32_t HasAudio() = 0;
    virtual uint32_t HasSubtl() = 0;
    virtual const char* GetMetaData(const char* key) = 0;
    virtual const char* GetFormatName() = 0;
    virtual const char* GetVideoName() = 0;
    virtual const char* GetAudioName() = 0;
    virtual const char* GetSubtlName() = 0;
    virtual const char* GetVideoTitle() = 0;
    virtual const char* GetAudioTitle() = 0;
    virtual const char* GetSubtlTitle() = 0;
    virtual const char* GetVideoLanguage() = 0;
    virtual const char* GetAudioLanguage() = 0;
    virtual const char* GetSubtlLanguage() = 0;
    virtual uint32_t GetVideoFormat() = 0;
    virtual uint32_t GetAudioFormat() = 0;
    virtual uint32_t GetSubtlFormat() = 0;
    virtual uint32_t GetVideoWidth() = 0;
    virtual uint32_t GetVideoHeight() = 0;
    virtual uint32_t GetVideoBitRate() = 0;
    virtual uint32_t GetVideoFrameRate() = 0;
    virtual uint32_t GetVideoFrameRateScale() = 0;
    virtual uint32_t GetVideoAspectRatioX() = 0;
    virtual uint32_t GetVideoAspectRatioY() = 0;
    virtual uint32_t GetVideoRotate() = 0;
    // A malloc'd BMP file (BGRA, rows top-down, 54-byte header) of the picture
    // at time, scaled to width x height (0: the decoded size in that
    // dimension; each dimension at most ZM_MAX_IMAGE_SIDE). flag 1: the first
    // picture decoded after the seek; else the first at or after time.
    virtual uint8_t* GetVideoImage(uint64_t time, uint32_t flag, uint32_t width, uint32_t height) = 0;
    virtual uint32_t FreeVideoImage(uint8_t* buffer) = 0;
    virtual uint32_t GetAudioSampleRate() = 0;
    virtual uint32_t GetAudioChannels() = 0;
    virtual uint32_t GetAudioBitRate() = 0;
    virtual uint32_t GetAudioBitDepth() = 0;
    virtual const char* GetProgrName() = 0;
    virtual uint32_t GetProgrCount() = 0;
    virtual uint32_t GetVideoCount() = 0;
    virtual uint32_t GetAudioCount() = 0;
    virtual uint32_t GetSubtlCount() = 0;
    virtual uint32_t SetProgrIndex(uint32_t index) = 0;
    virtual uint32_t SetVideoIndex(uint32_t index) = 0;
    virtual uint32_t SetAudioIndex(uint32_t index) = 0;
    virtual uint32_t SetSubtlIndex(uint32_t index) = 0;
    virtual uint32_t SetSubtlStream(IZMStream* stream) = 0;
    virtual uint32_t EnableClosedCaption(uint32_t on) = 0;
    virtual uint32_t SetSubtlAlpha(uint32_t alpha) = 0;
    virtual uint32_t SetSubtlScale(uint32_t x, uint32_t y) = 0;
    virtual uint32_t SetSubtlDelay(int64_t us) = 0;
    virtual uint32_t SetSubtlTextFont(const char* name) = 0;
    virtual uint32_t SetSubtlTextFontFile(const char* path) = 0;
    virtual uint32_t SetSubtlTextSize(uint32_t size) = 0;
    virtual uint32_t SetSubtlTextBold(uint32_t on) = 0;
    virtual uint32_t SetSubtlTextItalic(uint32_t on) = 0;
    virtual uint32_t SetSubtlTextUnderline(uint32_t on) = 0;
    virtual uint32_t SetSubtlTextStrikeout(uint32_t on) = 0;
    virtual uint32_t SetSubtlTextColor(uint32_t argb) = 0;
    virtual uint32_t SetSubtlTextShadowColor(uint32_t argb) = 0;
    virtual uint32_t SetSubtlTextOutlineColor(uint32_t argb) = 0;
    virtual uint32_t SetSubtlTextShadowOffset(double offset) = 0;
    virtual uint32_t SetSubtlTextOutlineSize(double size) = 0;
};

// Largest width or height of a picture the reader returns.
constexpr uint32_t ZM_MAX_IMAGE_SIDE = 8192;
