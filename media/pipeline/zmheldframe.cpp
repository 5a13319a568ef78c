/*
 * Keeps one frame on hand through an FFmpeg reference of its own: assigning lets the former frame
 * go before the new one is referenced, falling back to the bare pointer, and moving leaves the
 * source empty.
 */
#include "zmheldframe.h"

#include <utility>

ZMHeldFrame::ZMHeldFrame(ZMHeldFrame&& other) noexcept
    : m_frame(std::move(other.m_frame)), m_held(std::exchange(other.m_held, false)),
      m_borrowed(std::exchange(other.m_borrowed, nullptr))
{
}

ZMHeldFrame& ZMHeldFrame::operator=(ZMHeldFrame&& other) noexcept
{
    if (this != &other) {
        m_frame = std::move(other.m_frame);
        m_held = std::exchange(other.m_held, false);
        m_borrowed = std::exchange(other.m_borrowed, nullptr);
    }
    return *this;
}

void ZMHeldFrame::Let()
{
    if (m_held)
        av_frame_unref(m_frame.get());
    m_held = false;
    m_borrowed = nullptr;
}

ZMHeldFrame& ZMHeldFrame::operator=(void* frame)
{
    // The frame held already (a stage that handed its input back unchanged).
    if (frame && frame == static_cast<void*>(*this))
        return *this;
    Let();
    if (!frame)
        return *this;
    if (!m_frame)
        m_frame.reset(av_frame_alloc());
    // av_frame_ref needs a destination that holds nothing, which Let() above has seen to.
    if (m_frame && av_frame_ref(m_frame.get(), static_cast<const AVFrame*>(frame)) == 0)
        m_held = true;
    else
        m_borrowed = frame;
    return *this;
}
