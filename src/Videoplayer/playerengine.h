#pragma once
// The engine's player handle as the player page holds it: released on every
// path out, and a picture the engine returns is copied out of its buffer and
// handed back at once.
#include <QImage>
#include <cstdint>

namespace player {

// A player handle: closed and released when the holder goes.
class PlayerHandle {
 public:
  explicit PlayerHandle(uint32_t flags);
  ~PlayerHandle();
  PlayerHandle(const PlayerHandle&) = delete;
  PlayerHandle& operator=(const PlayerHandle&) = delete;
  void* get() const { return m_handle; }

 private:
  void* m_handle;
};

// The player takes every stream kind.
constexpr uint32_t kPlayerEveryStream = 0xFFFFFFFFu;

// The picture the player `handle` shows, at its source size; null when none.
QImage shownPicture(void* handle);

// A play-list row takes its thumbnail a tenth into the file.
constexpr int kRowThumbnailShare = 10;

}  // namespace player
