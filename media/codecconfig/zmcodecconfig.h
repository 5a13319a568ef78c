/*
 * Declares the record that gathers encoder, stream, filter and overlay choices for later use.
 * Storage is a tree with three owned roots: picture adjustments and the overlays hang under the
 * video block, sound adjustments hang under the audio block, and the stream selection stands
 * apart. An overlay setting therefore needs the video block first, then the shared overlay holder,
 * then its own part. Setters report through a uint32_t, while the getters hand out bare pointers
 * to blocks that the record goes on owning.
 */
#pragma once
#include "izmcodecconfig.h"

#include <memory>

// The codec configuration record. Blocks appear as setters run and stay
// until the record is destroyed.
class CZMCodecConfig : public CZMObject<IZMCodecConfig> {
public:
    static IZMCodecConfig* NewInstance();

    // Each returns 1 when its block exists or was made, 0 when memory ran out.
    uint32_t AllocVideoCodec();
    uint32_t AllocAudioCodec();
    // Needs neither the video nor the audio block, because the selection is held directly by the
    // record.
    uint32_t AllocStreamAnvancedConfig();
    // The adjustments are a member of the video block, so a record asked only for a crop or a
    // rotation must still have a video block to hold them.
    uint32_t AllocVideoAdvancedConfig();
    uint32_t AllocAudioAdvancedConfig();
    uint32_t AllocSubtlAdvancedConfig();
    uint32_t AllocImageAdvancedConfig();
    uint32_t AllocTextAdvancedConfig();

    // The block belongs to a unique_ptr in the record, so callers must not delete the pointer or
    // use it after the record is gone.
    ZMVideoSettings* GetVideoConfig() override;
    ZMAudioSettings* GetAudioConfig() override;
    uint32_t SetVideoFormat(uint32_t codecId) override;
    uint32_t SetVideoFrameFormat(uint32_t pixFmt) override;
    uint32_t SetVideoProfile(uint32_t profile) override;
    uint32_t SetVideoLevel(uint32_t level) override;
    uint32_t SetVideoCompression(uint32_t level) override;
    // Takes kilobits, while the block's bitRate counts bits per second in 64 bits: 5,000,000 kbps
    // is 5,000,000,000 bits, more than 32 bits can hold.
    uint32_t SetVideoBitRate(uint32_t kbps) override;
    uint32_t SetVideoQuality(uint32_t quality) override;
    uint32_t SetVideoSize(uint32_t width, uint32_t height) override;
    uint32_t SetVideoAspectRatio(uint32_t x, uint32_t y) override;
    // The block keeps a time base, the inverse of the rate: 30000 over 1001, about 29.97 frames
    // per second, corresponds to 1001/30000 of a second.
    uint32_t SetVideoFrameRate(uint32_t rate, uint32_t scale) override;
    uint32_t SetVideoInterlaced(uint32_t mode, uint32_t topFirst) override;
    uint32_t SetVideoIFrameDistance(uint32_t n) override;
    // Zero is a meaningful request here, which is why the block has bFramesGiven beside maxBFrames
    // to tell "none" from "not set".
    uint32_t SetVideoBFrameCount(uint32_t n) override;
    uint32_t SetVideoRFrameCount(uint32_t n) override;
    uint32_t SetAudioFormat(uint32_t codecId) override;
    uint32_t SetAudioFrameFormat(uint32_t sampleFmt) override;
    uint32_t SetAudioProfile(uint32_t profile) override;
    uint32_t SetAudioCompression(uint32_t level) override;
    uint32_t SetAudioBitRate(uint32_t kbps) override;
    uint32_t SetAudioQuality(uint32_t quality) override;
    uint32_t SetAudioSampleRate(uint32_t rate) override;
    uint32_t SetAudioChannels(uint32_t channels) override;
    uint32_t SetAudioChannelLayout(uint64_t layout) override;
    uint32_t SetVideoFilterFlag(uint32_t kind, uint32_t value) override;
    uint32_t SetAudioFilterFlag(uint32_t kind, uint32_t value) override;
    uint32_t SetVideoBrightness(uint32_t percent) override;
    uint32_t SetVideoRotate(uint32_t degrees) override;
    uint32_t SetVideoMirror(uint32_t mirror) override;
    uint32_t SetVideoCrop(uint32_t x, uint32_t y, uint32_t w, uint32_t h) override;
    // Fractions of the picture instead of pixels: a width of 0.5 on a 1920-pixel picture means
    // 960. The block's cropMode says which of the two sets of crop fields counts.
    uint32_t SetVideoCropf(double x, double y, double w, double h) override;
    uint32_t SetVideoPadAndColor(uint32_t pad, uint32_t color) override;
    uint32_t SetAudioVolume(uint32_t percent) override;
    uint32_t SetAudioDelay(int64_t us) override;
    ZMStreamSelection* GetStreamConfig() override;
    uint32_t SetProgrIndex(uint32_t index) override;
    uint32_t SetVideoIndex(uint32_t index) override;
    uint32_t SetAudioIndex(uint32_t index) override;
    uint32_t SetSubtlIndex(uint32_t index) override;
    uint32_t SetSubtlStream(IZMStream* stream) override;
    uint32_t EnableClosedCaption(uint32_t on) override;
    uint32_t SetSubtlAlpha(uint32_t alpha) override;
    uint32_t SetSubtlScale(uint32_t x, uint32_t y) override;
    uint32_t SetSubtlDelay(int64_t us) override;
    // Text is stored as a ZMOwnedText, a private copy, so the caller's buffer need not outlive the
    // call.
    uint32_t SetSubtlTextFont(const char* name) override;
    uint32_t SetSubtlTextFontFile(const char* path) override;
    uint32_t SetSubtlTextSize(uint32_t size) override;
    uint32_t SetSubtlTextBold(uint32_t on) override;
    uint32_t SetSubtlTextItalic(uint32_t on) override;
    uint32_t SetSubtlTextUnderline(uint32_t on) override;
    uint32_t SetSubtlTextStrikeout(uint32_t on) override;
    uint32_t SetSubtlTextColor(uint32_t argb) override;
    uint32_t SetSubtlTextShadowColor(uint32_t argb) override;
    uint32_t SetSubtlTextOutlineColor(uint32_t argb) override;
    uint32_t SetSubtlTextShadowOffset(double offset) override;
    uint32_t SetSubtlTextOutlineSize(double size) override;
    uint32_t SetWatermarkText(const char* text) override;
    uint32_t SetWatermarkImage(IZMStream* stream) override;
    uint32_t SetWatermarkCImage(IZMStream* stream) override;
    uint32_t SetWatermarkTextAlpha(uint32_t alpha) override;
    uint32_t SetWatermarkTextScale(uint32_t x, uint32_t y) override;
    uint32_t SetWatermarkTextFont(const char* name) override;
    uint32_t SetWatermarkTextFontFile(const char* path) override;
    uint32_t SetWatermarkTextSize(uint32_t size) override;
    uint32_t SetWatermarkTextBold(uint32_t on) override;
    uint32_t SetWatermarkTextItalic(uint32_t on) override;
    uint32_t SetWatermarkTextUnderline(uint32_t on) override;
    uint32_t SetWatermarkTextStrikeout(uint32_t on) override;
    uint32_t SetWatermarkTextColor(uint32_t argb) override;
    uint32_t SetWatermarkTextShadowColor(uint32_t argb) override;
    uint32_t SetWatermarkTextOutlineColor(uint32_t argb) override;
    uint32_t SetWatermarkTextShadowOffset(double offset) override;
    uint32_t SetWatermarkTextOutlineSize(double size) override;
    uint32_t SetWatermarkImageAlpha(uint32_t alpha) override;
    uint32_t SetWatermarkImageScale(uint32_t x, uint32_t y) override;
    uint32_t SetWatermarkTextPosition(double x, double y) override;
    uint32_t SetWatermarkImagePosition(double x, double y) override;
    uint32_t SetWatermarkTextLayerTopmost(uint32_t on) override;

protected:
    CZMCodecConfig() = default;
    // Protected, so outside code cannot delete the record through this class or place one on the
    // stack.
    ~CZMCodecConfig() override = default;

private:
    template <class Fn> uint32_t Video(Fn fn);
    template <class Fn> uint32_t Audio(Fn fn);
    template <class Fn> uint32_t VideoAdjust(Fn fn);
    template <class Fn> uint32_t AudioAdjust(Fn fn);
    template <class Fn> uint32_t Streams(Fn fn);
    template <class Fn> uint32_t Subtitle(Fn fn);
    template <class Fn> uint32_t Image(Fn fn);
    template <class Fn> uint32_t Text(Fn fn);
    // The holder is common to subtitles, picture watermark and text watermark, so it has to exist
    // before any of the three parts can be attached.
    uint32_t AllocOverlay();

    // Destroying this block also frees the adjustments and overlays nested in it. The unique_ptr
    // members also make the record non-copyable.
    std::unique_ptr<ZMVideoSettings> m_video;
    std::unique_ptr<ZMAudioSettings> m_audio;
    std::unique_ptr<ZMStreamSelection> m_streams;
};
