/*
 * Serves a regular file to the engine's stream through callbacks that get this object as their
 * user pointer. The constructor opens the file, notes its length and registers them; the engine's
 * seeks then set the position and its reads advance it. The object must stay at its address and
 * outlive the stream's use.
 */
#include "mediasource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "api/vantrel.h"

namespace {

struct ReadHook {
  std::mutex mutex;
  std::shared_ptr<const std::function<void()>> hook;
};

ReadHook& readHook() {
  static ReadHook* hook = new ReadHook;  // never destroyed: a late reading may still ask
  return *hook;
}

// Hands out shared ownership, so the hook runs outside the lock and stays alive even if it is
// replaced meanwhile.
std::shared_ptr<const std::function<void()>> currentHook() {
  ReadHook& h = readHook();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.hook;
}

}  // namespace

void MediaSource::setReadHook(std::function<void()> hook) {
  ReadHook& h = readHook();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.hook = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

MediaSource::MediaSource(const QString& path, GoOn goOn) : m_goOn(std::move(goOn)) {
  // Not blocking: a pipe would otherwise hold the open until a writer came.
  m_fd = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (m_fd < 0) return;
  struct stat st{};
  // Tested on the open descriptor, so the answer concerns the very file that will be read.
  if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    return;
  }
  m_length = static_cast<uint64_t>(st.st_size);
  m_stream = Stream_Create();
  if (!m_stream) return;
  Stream_SetReadHandle(m_stream, &MediaSource::readFn, this);
  Stream_SetSeekHandle(m_stream, &MediaSource::seekFn, this);
  Stream_SetGetLengthHandle(m_stream, &MediaSource::lengthFn, this);
}

MediaSource::~MediaSource() {
  // The stream goes first, as its callbacks use the descriptor and this object.
  if (m_stream) Stream_Release(m_stream);
  if (m_fd >= 0) ::close(m_fd);
}

uint32_t MediaSource::readFn(void* user, uint8_t* buffer, uint32_t size) {
  auto* self = static_cast<MediaSource*>(user);
  if (const auto hook = currentHook()) (*hook)();
  if (self->m_goOn && !self->m_goOn()) return 0;  // called off: the file reads as ended
  for (;;) {
    const ssize_t got = ::pread(self->m_fd, buffer, size, static_cast<off_t>(self->m_position));
    if (got < 0 && errno == EINTR) continue;
    // An error and the end of the file look the same to the engine: no bytes.
    if (got <= 0) return 0;
    self->m_position += static_cast<uint64_t>(got);
    return static_cast<uint32_t>(got);
  }
}

uint32_t MediaSource::seekFn(void* user, uint64_t position) {
  auto* self = static_cast<MediaSource*>(user);
  // The end itself is a valid position: with 100 bytes, 100 is accepted and 101 refused.
  if (position > self->m_length) return 0;
  self->m_position = position;
  return 1;
}

uint64_t MediaSource::lengthFn(void* user) { return static_cast<MediaSource*>(user)->m_length; }
