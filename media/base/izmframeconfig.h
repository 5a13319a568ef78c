/*
 * An abstract record that carries either a picture or a block of samples, with setters and getters
 * for each property and void pointers in place of FFmpeg types, so users need no FFmpeg headers.
 * Video has four plane slots, each a pointer with its stride, while audio has a single pointer and
 * a sample count.
 */
#pragma once
// One decoded picture or block of samples, as the engine hands it out.
// A thin record around an AVFrame; plane buffers always stay their owner's.

#include "zmbase.h"

class IZMFrameConfig : public IZMBase {
public:
    virtual void* GetFrameConfig() = 0; // the AVFrame*, null if none
    virtual uint32_t SetFrameTime(uint64_t us) = 0;
    virtual uint32_t SetVideoFormat(uint32_t format) = 0;
    virtual uint32_t SetVideoRotate(uint32_t degrees) = 0;
    virtual uint32_t SetVideoMirror(uint32_t mirror) = 0;
    virtual uint32_t SetVideoSize(uint32_t width, uint32_t height) = 0;
    // The stride is unsigned, so the negative line size FFmpeg allows for bottom-up pictures
    // cannot be expressed here.
    virtual uint32_t SetVideoData0(uint8_t* data, uint32_t stride) = 0;
    virtual uint32_t SetVideoData1(uint8_t* data, uint32_t stride) = 0;
    virtual uint32_t SetVideoData2(uint8_t* data, uint32_t stride) = 0;
    virtual uint32_t SetVideoData3(uint8_t* data, uint32_t stride) = 0;
    virtual uint32_t SetAudioFormat(uint32_t format) = 0;
    virtual uint32_t SetAudioSampleRate(uint32_t rate) = 0;
    virtual uint32_t SetAudioChannels(uint32_t channels) = 0;
    virtual uint32_t SetAudioChannelLayout(uint64_t layout) = 0;
    virtual uint32_t SetAudioData(uint8_t* data, uint32_t samples) = 0;
    // The parameter is untyped, so the compiler will not catch a pointer to something other than
    // an AVFrame.
    virtual uint32_t SetFrameConfig(void* frame) = 0; // adopt a frame owned elsewhere
    virtual uint64_t GetFrameTime() = 0;
    virtual uint32_t GetVideoFormat() = 0;
    virtual uint32_t GetVideoWidth() = 0;
    virtual uint32_t GetVideoHeight() = 0;
    virtual uint32_t GetVideoStride0() = 0;
    virtual uint32_t GetVideoStride1() = 0;
    virtual uint32_t GetVideoStride2() = 0;
    virtual uint32_t GetVideoStride3() = 0;
    virtual uint8_t* GetVideoData0() = 0;
    virtual uint8_t* GetVideoData1() = 0;
    virtual uint8_t* GetVideoData2() = 0;
    virtual uint8_t* GetVideoData3() = 0;
    virtual uint32_t GetAudioFormat() = 0;
    virtual uint32_t GetAudioSampleRate() = 0;
    virtual uint32_t GetAudioChannels() = 0;
    virtual uint64_t GetAudioChannelLayout() = 0;
    virtual uint32_t GetAudioSamples() = 0;
    // The length comes from GetAudioSamples, a count of samples and not of bytes.
    virtual uint8_t* GetAudioData() = 0;
};
