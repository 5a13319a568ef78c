/*
 * Declares a renderer that draws nothing itself: SetView and SetPositon accept their arguments and
 * change nothing, and frames leave through the private Deliver step.
 */
#pragma once
// Video renderer that hands every frame to the caller's frame callback, with
// an optional cap on the delivery rate.

#include "render/izmrenderer.h"

class CZMCBKVideoRenderer : public CZMObject<IZMVideoRenderer> {
public:
    static IZMVideoRenderer* NewInstance(uint32_t format, uint32_t width, uint32_t height);

    uint32_t Open(uint32_t format, uint32_t width, uint32_t height);
    uint32_t Close();

    uint32_t Render(void* frame) override;
    uint32_t DirectRender(void* frame) override;
    uint32_t Reset() override;
    uint32_t SetView(void* view) override;
    uint32_t SetMaxFrameRate(uint32_t fps) override;
    uint32_t SetFrameHandle(ZMFrameCallback fn, void* user) override;
    uint32_t SetPositon(uint32_t x, uint32_t y, uint32_t w, uint32_t h) override;
    uint64_t GetTime() override;
    uint32_t GetFormat() override;
    uint32_t GetWidth() override;
    uint32_t GetHeight() override;

protected:
    // Protected, so outside code cannot delete the object directly.
    ~CZMCBKVideoRenderer() override;

public:
    CZMCBKVideoRenderer() = default;

private:
    uint32_t Deliver(void* frame, bool checkInterval);

    // Made on the first delivery that has a callback, then reused; Open and Close release it.
    IZMFrameConfig* m_frameObject = nullptr;
    ZMFrameCallback m_fn = nullptr;
    void* m_user = nullptr;
    uint32_t m_format = 0, m_width = 0, m_height = 0;
    // Time of the last frame offered, whether or not it was delivered.
    int64_t m_lastFrameTime = 0;
    int64_t m_lastDelivery = 0;
    // Least gap between capped deliveries in microseconds; 0 lifts the cap.
    uint32_t m_interval = 0;
};
