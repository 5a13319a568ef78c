/*
 * Delivers video frames to the callback, optionally spaced by a minimum interval. Render and
 * DirectRender both go through Deliver and differ only in whether the interval applies. Deliver
 * records the frame's time first, so GetTime also follows frames that are held back or have no
 * callback. Open clears the callback and the interval, so both must be set after it.
 */
#include "render/zmcbkvideorenderer.h"

#include "base/izmframeconfig.h"

IZMVideoRenderer* CZMCBKVideoRenderer::NewInstance(uint32_t format, uint32_t width, uint32_t height)
{
    return ZMNewOpened<CZMCBKVideoRenderer>(format, width, height);
}

CZMCBKVideoRenderer::~CZMCBKVideoRenderer()
{
    Close();
}

uint32_t CZMCBKVideoRenderer::Open(uint32_t format, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return 0;
    if (m_frameObject) {
        m_frameObject->Release();
        m_frameObject = nullptr;
    }
    m_fn = nullptr;
    m_user = nullptr;
    m_lastFrameTime = m_lastDelivery = 0;
    m_interval = 0;
    m_format = format;
    m_width = width;
    m_height = height;
    return 1;
}

uint32_t CZMCBKVideoRenderer::Close()
{
    if (m_frameObject) {
        m_frameObject->Release();
        m_frameObject = nullptr;
    }
    return 1;
}

uint32_t CZMCBKVideoRenderer::Deliver(void* frame, bool checkInterval)
{
    if (!frame)
        return 0;
    m_lastFrameTime = static_cast<int64_t>(CZMBase::GetFrameTime(frame));
    if (checkInterval && m_interval != 0) {
        const int64_t now = static_cast<int64_t>(CZMBase::MDate());
        // At 30 fps the interval is 33333 us: a frame arriving 20000 us after the last delivery is
        // dropped, yet the call still returns 1.
        if (now < m_lastDelivery + static_cast<int64_t>(m_interval))
            return 1;
        m_lastDelivery = now;
    }
    if (!m_fn)
        return 1;
    if (!m_frameObject)
        m_frameObject = CZMBase::NewFrameConfig();
    if (!m_frameObject)
        return 1;
    m_frameObject->SetFrameConfig(frame);
    // The callback's result is ignored here, while the audio callback renderer passes a refusal
    // back.
    m_fn(m_user, m_frameObject);
    return 1;
}

uint32_t CZMCBKVideoRenderer::Render(void* frame)
{
    return Deliver(frame, true);
}

uint32_t CZMCBKVideoRenderer::DirectRender(void* frame)
{
    return Deliver(frame, false);
}

uint32_t CZMCBKVideoRenderer::Reset()
{
    m_lastFrameTime = 0;
    // Back at 0, so the next frame is not held to the spacing of the old ones.
    m_lastDelivery = 0;
    return 1;
}

uint32_t CZMCBKVideoRenderer::SetView(void*)
{
    return 1;
}

uint32_t CZMCBKVideoRenderer::SetMaxFrameRate(uint32_t fps)
{
    // Zero means no cap; the integer division also gives 0 for rates above 1000000.
    m_interval = fps ? 1000000u / fps : 0;
    return 1;
}

uint32_t CZMCBKVideoRenderer::SetFrameHandle(ZMFrameCallback fn, void* user)
{
    m_fn = fn;
    m_user = user;
    return 1;
}

uint32_t CZMCBKVideoRenderer::SetPositon(uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 1;
}

uint64_t CZMCBKVideoRenderer::GetTime()
{
    return static_cast<uint64_t>(m_lastFrameTime);
}

uint32_t CZMCBKVideoRenderer::GetFormat() { return m_format; }
uint32_t CZMCBKVideoRenderer::GetWidth() { return m_width; }
uint32_t CZMCBKVideoRenderer::GetHeight() { return m_height; }
