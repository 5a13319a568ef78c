#pragma once
// The engine's player and information handles as the player page holds them:
// each is released on every path out, and a picture the engine returns is
// copied out of its buffer and handed back at once.
#include <QImage>
#include <QSize>
#include <QString>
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

// A media-information handle: closed and released when the holder goes.
class InfoHandle {
 public:
  explicit InfoHandle(uint32_t flags);
  ~InfoHandle();
  InfoHandle(const InfoHandle&) = delete;
  InfoHandle& operator=(const InfoHandle&) = delete;
  void* get() const { return m_handle; }

 private:
  void* m_handle;
};

// Pipeline flags of the information reader: video and audio.
constexpr uint32_t kInfoVideoAudio = 0x3u;
// The player takes every stream kind.
constexpr uint32_t kPlayerEveryStream = 0xFFFFFFFFu;

// The picture of `path` at `time` (microseconds) at the source size, as our
// own copy; `keyOnly` takes the first picture after the seek instead of
// decoding on to the exact time. Null when the file gives no picture.
QImage filePicture(const QString& path, uint64_t time, bool keyOnly);
// The picture the player `handle` shows, at its source size; null when none.
QImage shownPicture(void* handle);

// Duration and a picture a tenth into the file (the first picture when the
// file cannot seek), for a play-list row. The picture is scaled to
// `thumbnailSize`; an empty size keeps the video's own.
struct RowFacts {
  bool opened = false;
  uint64_t duration = 0;  // microseconds
  QString format;
  int width = 0;
  int height = 0;
  int videoBitRate = 0;
  QImage thumbnail;
};
RowFacts readRowFacts(const QString& path, const QSize& thumbnailSize);

}  // namespace player
