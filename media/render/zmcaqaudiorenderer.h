#pragma once
// The default audio renderer: plays packed PCM through the audio output layer
// with four buffers and takes its clock from the output's sample time. A
// buffer is queued once it holds 576 frames, or the output's preferred
// buffer size where that is larger.

#include "audioout/izmaudioout.h"
#include "render/izmrenderer.h"

class IZMMutex;

class CZMCAQAudioRenderer : public CZMObject<IZMAudioRenderer> {
public:
    static constexpr int kBuffers = 4;
    static constexpr uint32_t kMinFrames = 576;

    static IZMAudioRenderer* NewInstance(uint32_t format, uint32_t sampleRate, uint32_t channels);
    CZMCAQAudioRenderer();

    uint32_t Open(uint32_t format, uint32_t sampleRate, uint32_t channels);
    uint32_t Close();

    uint32_t Render(void* frame) override;
    uint32_t Reset() override;
    uint32_t Pause() override;
    uint32_t Restart() override;
    uint32_t IsEmpty() override;
    uint64_t GetTime() override;
    uint32_t SetSpeed(uint32_t percent) override;
    uint32_t SetFrameHandle(ZMFrameCallback fn, void* user) override;
    uint32_t GetFormat() override;
    uint32_t GetSampleRate() override;
    uint32_t GetChannels() override;

    uint32_t BufferCapacity() const { return m_capacity; }
    // Frames a buffer holds before it is queued: 576, or more where the
    // output asks for more.
    uint32_t QueueFrames() const { return m_queueFrames; }

protected:
    ~CZMCAQAudioRenderer() override;

private:
    static void BufferDone(void* user, ZMAudioOutBuffer* buffer);
    void OnBufferDone(ZMAudioOutBuffer* buffer);
    uint32_t BytesPerFrame() const;
    // Under the lock: records the fill buffer as queued and moves on.
    ZMAudioOutBuffer* QueueFillLocked();
    // Under the lock: replaces the fill buffer by one of `bytes`, keeping
    // what it holds; false when that cannot be had.
    bool GrowFillLocked(uint64_t bytes);
    // Without the lock: hands a queued buffer to the output.
    void EnqueueOrReturn(ZMAudioOutBuffer* buffer);
    uint64_t Scaled(uint64_t bytes) const;

    IZMFrameConfig* m_frameObject = nullptr;
    ZMFrameCallback m_fn = nullptr;
    void* m_user = nullptr;
    IZMMutex* m_lock = nullptr;
    IZMAudioOut* m_out = nullptr;
    ZMAudioOutBuffer* m_buffers[kBuffers] = {};
    int64_t m_startTime[kBuffers] = {};
    int64_t m_byteCount[kBuffers] = {};
    uint64_t m_playedBytes = 0;
    uint32_t m_capacity = 0;
    uint32_t m_queueFrames = kMinFrames; // a buffer is queued once it holds this many
    uint32_t m_fillIndex = 0;
    uint32_t m_freeBuffers = kBuffers;
    uint32_t m_format = 0, m_sampleRate = 0, m_channels = 0;
    uint32_t m_speed = 100;
    uint32_t m_bytesPerSecond = 0;
};
