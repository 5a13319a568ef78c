#pragma once
// The player pipeline: one media source read, decoded, processed and handed
// to the caller's frame callbacks on a worker thread, pictures paced against
// the sound actually played (or a wall clock without sound).
// Results: 1 success, 0 failure or not applicable.

#include "base/zmbase.h"
#include "render/izmrenderer.h"

class IZMPlayer : public IZMBase {
public:
    virtual IZMVideoEffect* GetVideoEffect() = 0;
    virtual IZMAudioEffect* GetAudioEffect() = 0;
    // The player keeps its own reference to the stream.
    virtual uint32_t Open(IZMStream* stream) = 0;
    // Returns once the worker has stopped: no frame callback runs afterwards.
    // Refused (0) from inside one of the player's own callbacks.
    virtual uint32_t Close() = 0;
    virtual uint32_t Play() = 0;
    virtual uint32_t Pause() = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t CanSeek() = 0;
    virtual uint32_t Seek(uint64_t time) = 0;
    virtual uint32_t FastSeek(uint64_t time) = 0;
    // Shows count pictures forward (count > 0) or lands count pictures back;
    // |count| is capped at ZM_PLAYER_MAX_STEP.
    virtual uint32_t FrameStep(int32_t count) = 0;
    // 100 = normal speed; kept within ZM_PLAYER_MIN_SPEED..ZM_PLAYER_MAX_SPEED.
    virtual uint32_t ChangeSpeed(uint32_t percent) = 0;
    virtual uint64_t GetDuration() = 0;
    virtual uint64_t GetPlayTime() = 0;
    virtual uint32_t IsCompleted() = 0;
    virtual uint32_t HasVideo() = 0;
    virtual uint32_t HasAudio() = 0;
    virtual uint32_t GetVideoWidth() = 0;
    virtual uint32_t GetVideoHeight() = 0;
    virtual uint32_t GetVideoAspectRatioX() = 0;
    virtual uint32_t GetVideoAspectRatioY() = 0;
    virtual uint32_t GetAudioSampleRate() = 0;
    virtual uint32_t GetAudioChannels() = 0;
    // A complete BMP file (BGRA, top-down) of the picture on screen, each side
    // at most ZM_MAX_IMAGE_SIDE; 0 for a side means the picture's own.
    virtual uint8_t* CaptureVideoImage(uint32_t width, uint32_t height) = 0;
    virtual uint32_t FreeVideoImage(uint8_t* buffer) = 0;
    virtual uint32_t SetVideoDeinterlace(uint32_t on) = 0;
    virtual uint32_t SetVideoBrightness(uint32_t percent) = 0;
    virtual uint32_t SetAudioVolume(uint32_t percent) = 0;
    virtual uint32_t SetAudioDelay(int64_t us) = 0;
    virtual uint32_t SetVideoView(void* view) = 0;
    virtual uint32_t SetVideoMaxShowRate(uint32_t fps) = 0;
    virtual uint32_t ShowVideoFrame() = 0;
    virtual uint32_t SetVideoFrameHandle(ZMFrameCallback fn, void* user) = 0;
    virtual uint32_t SetAudioFrameHandle(ZMFrameCallback fn, void* user) = 0;
    virtual uint32_t GetProgrCount() = 0;
    virtual uint32_t GetVideoCount() = 0;
    virtual uint32_t GetAudioCount() = 0;
    virtual uint32_t GetSubtlCount() = 0;
    virtual uint32_t SetProgrIndex(uint32_t index) = 0;
    virtual uint32_t SetVideoIndex(uint32_t index) = 0;
    virtual uint32_t SetAudioIndex(uint32_t index) = 0;
    virtual uint32_t SetSubtlIndex(uint32_t index) = 0;
    // 1 when a subtitle stream of the file is selected afterwards, else 0.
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
    virtual uint32_t SetWatermarkText(const char* text) = 0;
    virtual uint32_t SetWatermarkImage(IZMStream* stream) = 0;
    virtual uint32_t SetWatermarkCImage(IZMStream* stream) = 0;
    virtual uint32_t SetWatermarkTextAlpha(uint32_t alpha) = 0;
    virtual uint32_t SetWatermarkTextScale(uint32_t x, uint32_t y) = 0;
    virtual uint32_t SetWatermarkTextFont(const char* name) = 0;
    virtual uint32_t SetWatermarkTextFontFile(const char* path) = 0;
    virtual uint32_t SetWatermarkTextSize(uint32_t size) = 0;
    virtual uint32_t SetWatermarkTextBold(uint32_t on) = 0;
    virtual uint32_t SetWatermarkTextItalic(uint32_t on) = 0;
    virtual uint32_t SetWatermarkTextUnderline(uint32_t on) = 0;
    virtual uint32_t SetWatermarkTextStrikeout(uint32_t on) = 0;
    virtual uint32_t SetWatermarkTextColor(uint32_t argb) = 0;
    virtual uint32_t SetWatermarkTextShadowColor(uint32_t argb) = 0;
    virtual uint32_t SetWatermarkTextOutlineColor(uint32_t argb) = 0;
    virtual uint32_t SetWatermarkTextShadowOffset(double offset) = 0;
    virtual uint32_t SetWatermarkTextOutlineSize(double size) = 0;
    virtual uint32_t SetWatermarkImageAlpha(uint32_t alpha) = 0;
    virtual uint32_t SetWatermarkImageScale(uint32_t x, uint32_t y) = 0;
    virtual uint32_t SetWatermarkTextPosition(double x, double y) = 0;
    virtual uint32_t SetWatermarkImagePosition(double x, double y) = 0;
    virtual uint32_t SetWatermarkTextLayerTopmost(uint32_t on) = 0;
    virtual uint32_t SetWatermarkBorderScale(uint32_t scale) = 0;
    virtual uint32_t EnableWatermarkTextBorder(uint32_t on) = 0;
    virtual uint32_t EnableWatermarkImageBorder(uint32_t on) = 0;
    virtual double GetWatermarkTextWidth() = 0;
    virtual double GetWatermarkTextHeight() = 0;
    virtual double GetWatermarkImageWidth() = 0;
    virtual double GetWatermarkImageHeight() = 0;
};

class IZMPlayer2 : public IZMPlayer {
public:
    // Open with a requested picture size and sound format (0: as decoded).
    virtual uint32_t OpenEx(IZMStream* stream, uint32_t width, uint32_t height, uint32_t sampleRate,
                            uint32_t channels) = 0;
    // The unprocessed view: each decoded picture before any picture setting.
    virtual uint32_t SetOrignalVideoView(void* view) = 0;
    virtual uint32_t SetOrignalVideoMaxShowRate(uint32_t fps) = 0;
    virtual uint32_t SetOrignalVideoFrameHandle(ZMFrameCallback fn, void* user) = 0;
    virtual uint32_t SetOrignalAudioFrameHandle(ZMFrameCallback fn, void* user) = 0;
    virtual uint32_t SetVideoAspectRatio(uint32_t x, uint32_t y) = 0;
    virtual uint32_t SetVideoFrameRate(uint32_t num, uint32_t den) = 0;
    virtual uint32_t SetVideoRotate(uint32_t degrees) = 0;
    virtual uint32_t SetVideoMirror(uint32_t mirror) = 0;
    virtual uint32_t SetVideoCrop(double x, double y, double w, double h) = 0;
    virtual uint32_t SetVideoPadAndColor(uint32_t mode, uint32_t rgb) = 0;
    virtual uint32_t SetVideoCropBorderScale(uint32_t scale) = 0;
    virtual uint32_t EnableVideoCropBorder(uint32_t on) = 0;
};

// Bounds of the transport: frame steps per call and playback speed (percent).
constexpr int32_t ZM_PLAYER_MAX_STEP = 1000;
constexpr uint32_t ZM_PLAYER_MIN_SPEED = 25;
constexpr uint32_t ZM_PLAYER_MAX_SPEED = 400;
