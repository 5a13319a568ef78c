#pragma once
// A one-slot hand-over of pictures from the engine's thread to the main
// thread. The producer copies into the slot and posts only when the slot was
// empty; a newer picture replaces one not yet taken. Once closed, nothing is
// copied or posted any more.
#include <QByteArray>
#include <functional>
#include <mutex>

namespace player {

struct VideoFrame {
  QByteArray pixels;  // BGRA rows, stride bytes each; empty: a blank picture
  int width = 0;
  int height = 0;
  int stride = 0;
  bool isBlank() const { return width <= 0 || height <= 0 || pixels.isEmpty(); }
};

class FrameMailbox {
 public:
  // Copies the picture (null data: a blank picture). `post` runs under the
  // mailbox's lock, only when the slot was empty and the mailbox is open.
  // False when closed.
  bool put(const uint8_t* data, int width, int height, int stride, const std::function<void()>& post);
  // Moves the waiting picture into `out` (reusing out's buffer next time);
  // false when the slot is empty.
  bool take(VideoFrame* out);
  // After close returns, put copies and posts nothing.
  void close();
  void reopen();
  bool isClosed() const;

 private:
  mutable std::mutex m_mutex;
  VideoFrame m_slot;
  bool m_full = false;
  bool m_closed = false;
};

}  // namespace player
