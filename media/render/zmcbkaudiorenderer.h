/*
 * Declares a renderer with no output device of its own: Render feeds the callback and sets the
 * clock fields, which GetTime and IsEmpty read back.
 */
#pragma once
// Audio renderer that hands every frame to the caller's frame callback and
// models the presentation clock as 100 ms of audio in flight.

#include "render/izmrenderer.h"

class CZMCBKAudioRenderer : public CZMObject<IZMAudioRenderer> {
public:
    static IZMAudioRenderer* NewInstance(uint32_t format, uint32_t sampleRate, uint32_t channels);
    CZMCBKAudioRenderer() = default;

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

protected:
    ~CZMCBKAudioRenderer() override;

private:
    // Owned: created by the first Render that has a callback, released in Close.
    IZMFrameConfig* m_frameObject = nullptr;
    ZMFrameCallback m_fn = nullptr;
    void* m_user = nullptr;
    uint32_t m_speed = 100;
    uint32_t m_format = 0xFFFFFFFFu, m_sampleRate = 0, m_channels = 0;
    // Media times in microseconds: the point taken as playing when the last accepted frame
    // arrived, and that frame's end.
    int64_t m_clockBase = 0, m_clockEnd = 0;
    // The MDate reading that goes with m_clockBase.
    int64_t m_renderTime = 0;
};
