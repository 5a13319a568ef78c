#pragma once
// A media file as the lists and the player hand it to the engine's
// information reader: through a stream of our own over the file, so that
// a read can be called off from another thread. Once `goOn` answers false
// the file reads as ended, and a long reading (a TS or FLV read whole for
// its length) ends at its next read instead of at the file's end.
#include <QString>
#include <cstdint>
#include <functional>

class MediaSource {
 public:
  using GoOn = std::function<bool()>;

  // Opens `path` when it is a regular file: nothing that could make the
  // open wait (a pipe, a device) is opened. An empty `goOn` never calls off.
  MediaSource(const QString& path, GoOn goOn);
  ~MediaSource();
  MediaSource(const MediaSource&) = delete;
  MediaSource& operator=(const MediaSource&) = delete;

  // The engine's stream (for Info_OpenStream); null when the file did not
  // open. It reads this object: release the information handle first.
  void* stream() const { return m_stream; }

  // Tests: `hook` runs on the reading thread before each read of a file's
  // bytes (an empty one: none), so a test can hold a reading at will.
  static void setReadHook(std::function<void()> hook);

 private:
  static uint32_t readFn(void* user, uint8_t* buffer, uint32_t size);
  static uint32_t seekFn(void* user, uint64_t position);
  static uint64_t lengthFn(void* user);

  int m_fd = -1;
  uint64_t m_length = 0;
  uint64_t m_position = 0;
  GoOn m_goOn;
  void* m_stream = nullptr;
};
