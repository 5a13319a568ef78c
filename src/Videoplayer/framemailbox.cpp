/*
 * Keeps only the newest picture, under one mutex: put posts when the slot goes from empty to full,
 * and take empties it again, so the next put posts anew. m_full, not the pixels, tells whether
 * something waits, since a blank picture fills the slot too.
 */
#include "framemailbox.h"

#include <cstring>

namespace player {

bool FrameMailbox::put(const uint8_t* data, int width, int height, int stride,
                       const std::function<void()>& post) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return false;
  if (data && width > 0 && height > 0 && stride >= width * 4) {
    const int bytes = stride * height;
    if (m_slot.pixels.size() != bytes) m_slot.pixels.resize(bytes);
    std::memcpy(m_slot.pixels.data(), data, static_cast<size_t>(bytes));
    m_slot.width = width;
    m_slot.height = height;
    m_slot.stride = stride;
  } else {
    m_slot.pixels.clear();
    m_slot.width = m_slot.height = m_slot.stride = 0;
  }
  const bool wasEmpty = !m_full;
  m_full = true;
  // The lock is held and not recursive, so post must not call back into this mailbox.
  if (wasEmpty && post) post();
  return true;
}

bool FrameMailbox::take(VideoFrame* out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_full) return false;
  // The slot gets out's old buffer, which put refills without resizing when the byte count
  // matches.
  std::swap(*out, m_slot);
  m_full = false;
  return true;
}

void FrameMailbox::close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = true;
  m_full = false;
}

void FrameMailbox::reopen() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = false;
}

bool FrameMailbox::isClosed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_closed;
}

}  // namespace player
