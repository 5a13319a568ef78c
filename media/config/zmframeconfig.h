#pragma once
#include "base/ffmpeg_ptr.h"
#include "base/izmframeconfig.h"


// The engine's handle on one AVFrame. Setters allocate a frame record on
// first use (owned); SetFrameConfig adopts a frame that stays its giver's.
// Plane buffers are never freed here.
class CZMFrameConfig : public CZMObject<IZMFrameConfig> {
public:
    static IZMFrameConfig* NewInstance();

    uint32_t AllocCodec();

    void* GetFrameConfig() override;
    uint32_t SetFrameTime(uint64_t us) override;
    uint32_t SetVideoFormat(uint32_t format) override;
    uint32_t SetVideoRotate(uint32_t degrees) override;
    uint32_t SetVideoMirror(uint32_t mirror) override;
    uint32_t SetVideoSize(uint32_t width, uint32_t height) override;
    uint32_t SetVideoData0(uint8_t* data, uint32_t stride) override;
    uint32_t SetVideoData1(uint8_t* data, uint32_t stride) override;
    uint32_t SetVideoData2(uint8_t* data, uint32_t stride) override;
    uint32_t SetVideoData3(uint8_t* data, uint32_t stride) override;
    uint32_t SetAudioFormat(uint32_t format) override;
    uint32_t SetAudioSampleRate(uint32_t rate) override;
    uint32_t SetAudioChannels(uint32_t channels) override;
    uint32_t SetAudioChannelLayout(uint64_t layout) override;
    uint32_t SetAudioData(uint8_t* data, uint32_t samples) override;
    uint32_t SetFrameConfig(void* frame) override;
    uint64_t GetFrameTime() override;
    uint32_t GetVideoFormat() override;
    uint32_t GetVideoWidth() override;
    uint32_t GetVideoHeight() override;
    uint32_t GetVideoStride0() override;
    uint32_t GetVideoStride1() override;
    uint32_t GetVideoStride2() override;
    uint32_t GetVideoStride3() override;
    uint8_t* GetVideoData0() override;
    uint8_t* GetVideoData1() override;
    uint8_t* GetVideoData2() override;
    uint8_t* GetVideoData3() override;
    uint32_t GetAudioFormat() override;
    uint32_t GetAudioSampleRate() override;
    uint32_t GetAudioChannels() override;
    uint64_t GetAudioChannelLayout() override;
    uint32_t GetAudioSamples() override;
    uint8_t* GetAudioData() override;

protected:
    ~CZMFrameConfig() override;

private:
    uint32_t SetPlane(int i, uint8_t* data, uint32_t stride);
    uint32_t Stride(int i);
    uint8_t* Data(int i);
    void FreeOwned();

    AVFrame* m_frame = nullptr; // the frame in use: m_ownFrame's, or an adopted one
    ZMFramePtr m_ownFrame;      // set when this record allocated the frame itself
    uint32_t m_owned = 0;
};
