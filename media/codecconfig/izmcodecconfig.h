/*
 * Declares a settings record that is written one setter at a time and read back as whole blocks
 * through three getters. In CZMCodecConfig a setter first makes the block it writes to, then
 * stores the value, so calls need no set order and a later call replaces what an earlier one
 * stored in the same field. Picture adjustments, subtitle style and watermarks hang below the
 * video settings, so setting one of these makes GetVideoConfig answer non-null even when no
 * encoder value was given.
 */
#pragma once
// What a caller wants of an output or a pipeline: encoder settings, picture
// and sound adjustments, stream choice, subtitle style and watermarks.
// Every setter answers 1, or 0 when a block could not be made.

#include "zmcodecsettings.h"

class IZMCodecConfig : public IZMBase {
public:
    // The blocks (null while nothing of theirs was set); the record keeps them.
    virtual ZMVideoSettings* GetVideoConfig() = 0;
    // Volume, delay and the audio filter flag make this block too, since their own block hangs
    // below the audio settings.
    virtual ZMAudioSettings* GetAudioConfig() = 0;

    virtual uint32_t SetVideoFormat(uint32_t codecId) = 0;
    virtual uint32_t SetVideoFrameFormat(uint32_t pixFmt) = 0;
    virtual uint32_t SetVideoProfile(uint32_t profile) = 0;
    virtual uint32_t SetVideoLevel(uint32_t level) = 0;
    virtual uint32_t SetVideoCompression(uint32_t level) = 0;
    // Kept as bits per second: 800 is stored as 800000.
    virtual uint32_t SetVideoBitRate(uint32_t kbps) = 0;
    // 0 to 100, higher being better; larger values count as 100.
    virtual uint32_t SetVideoQuality(uint32_t quality) = 0;
    virtual uint32_t SetVideoSize(uint32_t width, uint32_t height) = 0;
    virtual uint32_t SetVideoAspectRatio(uint32_t x, uint32_t y) = 0;
    // Stored inverted, as a time base of scale/rate seconds: 30000 and 1001 give 1001/30000.
    virtual uint32_t SetVideoFrameRate(uint32_t rate, uint32_t scale) = 0;
    // Mode 1 is interlaced, 0 progressive, and other values return the setting to unset; topFirst
    // matters for mode 1 alone.
    virtual uint32_t SetVideoInterlaced(uint32_t mode, uint32_t topFirst) = 0;
    virtual uint32_t SetVideoIFrameDistance(uint32_t n) = 0;
    // 0 is a real choice here, recorded apart from never having called the setter.
    virtual uint32_t SetVideoBFrameCount(uint32_t n) = 0;
    virtual uint32_t SetVideoRFrameCount(uint32_t n) = 0;
    virtual uint32_t SetAudioFormat(uint32_t codecId) = 0;
    virtual uint32_t SetAudioFrameFormat(uint32_t sampleFmt) = 0;
    virtual uint32_t SetAudioProfile(uint32_t profile) = 0;
    virtual uint32_t SetAudioCompression(uint32_t level) = 0;
    virtual uint32_t SetAudioBitRate(uint32_t kbps) = 0;
    virtual uint32_t SetAudioQuality(uint32_t quality) = 0;
    virtual uint32_t SetAudioSampleRate(uint32_t rate) = 0;
    // Also replaces the channel layout, just as SetAudioChannelLayout replaces the count; the
    // later call wins.
    virtual uint32_t SetAudioChannels(uint32_t channels) = 0;
    virtual uint32_t SetAudioChannelLayout(uint64_t layout) = 0;
    // Kinds 0 to 4 exist; a larger one answers 0.
    virtual uint32_t SetVideoFilterFlag(uint32_t kind, uint32_t value) = 0;
    virtual uint32_t SetAudioFilterFlag(uint32_t kind, uint32_t value) = 0;
    virtual uint32_t SetVideoBrightness(uint32_t percent) = 0;
    virtual uint32_t SetVideoRotate(uint32_t degrees) = 0;
    virtual uint32_t SetVideoMirror(uint32_t mirror) = 0;
    virtual uint32_t SetVideoCrop(uint32_t x, uint32_t y, uint32_t w, uint32_t h) = 0;
    // Fractions from 0 to 1. The last of the two crop calls decides which set of values is marked
    // as in use.
    virtual uint32_t SetVideoCropf(double x, double y, double w, double h) = 0;
    virtual uint32_t SetVideoPadAndColor(uint32_t pad, uint32_t color) = 0;
    virtual uint32_t SetAudioVolume(uint32_t percent) = 0;
    virtual uint32_t SetAudioDelay(int64_t us) = 0;
    virtual ZMStreamSelection* GetStreamConfig() = 0;
    virtual uint32_t SetProgrIndex(uint32_t index) = 0;
    virtual uint32_t SetVideoIndex(uint32_t index) = 0;
    virtual uint32_t SetAudioIndex(uint32_t index) = 0;
    virtual uint32_t SetSubtlIndex(uint32_t index) = 0;
    // The record holds a reference of its own to the stream; null lets the held one go.
    virtual uint32_t SetSubtlStream(IZMStream* stream) = 0;
    virtual uint32_t EnableClosedCaption(uint32_t on) = 0;
    virtual uint32_t SetSubtlAlpha(uint32_t alpha) = 0;
    virtual uint32_t SetSubtlScale(uint32_t x, uint32_t y) = 0;
    virtual uint32_t SetSubtlDelay(int64_t us) = 0;
    virtual uint32_t SetSubtlTextFont(const char* name) = 0;
    // Answers 0 for a file that is refused as a font, not just when memory runs out.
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
    // Belongs to the text watermark, so calling it makes that block even when no text was set.
    virtual uint32_t SetWatermarkTextLayerTopmost(uint32_t on) = 0;
};
