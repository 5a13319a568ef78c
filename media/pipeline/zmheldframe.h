#pragma once
// A frame a pipeline keeps its own reference on while it waits to be shown
// or played. The stage that made the frame may be replaced or released
// meanwhile (a subtitle source changed while its picture waits), and the
// frame stays valid all the same. Assigning a frame takes the reference
// (FFmpeg copies a frame whose buffers are not reference counted); assigning
// null lets it go. The value reads as the frame pointer, null when empty.

#include "base/ffmpeg_ptr.h"

class ZMHeldFrame {
public:
    ZMHeldFrame() = default;
    ZMHeldFrame(const ZMHeldFrame&) = delete;
    ZMHeldFrame& operator=(const ZMHeldFrame&) = delete;
    ZMHeldFrame(ZMHeldFrame&& other) noexcept;
    ZMHeldFrame& operator=(ZMHeldFrame&& other) noexcept;

    ZMHeldFrame& operator=(void* frame);
    operator void*() const { return m_held ? m_frame.get() : m_borrowed; }

private:
    void Let();

    ZMFramePtr m_frame; // allocated once, reused for every frame held
    bool m_held = false;
    // Only when no reference could be taken (no memory): the producer's own
    // frame, valid as long as the producer leaves it alone.
    void* m_borrowed = nullptr;
};
