#include "playerengine.h"

#include <cstring>

#include "api/vantrel.h"

namespace player {

PlayerHandle::PlayerHandle(uint32_t flags) : m_handle(Player_Create(flags)) {}

PlayerHandle::~PlayerHandle() {
  if (m_handle) {
    Player_Close(m_handle);
    Player_Release(m_handle);
  }
}

InfoHandle::InfoHandle(uint32_t flags) : m_handle(Info_Create(flags)) {}

InfoHandle::~InfoHandle() {
  if (m_handle) {
    Info_Close(m_handle);
    Info_Release(m_handle);
  }
}

namespace {

int32_t readLe32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(v);  // x86-64 hosts are little-endian
}

// The pixels of the engine's BMP buffer, copied.
QImage fromBmp(const uint8_t* buffer) {
  const int32_t width = readLe32(buffer + 18);
  const int32_t height = readLe32(buffer + 22);
  const int rows = height < 0 ? -height : height;
  if (width <= 0 || width > 8192 || rows <= 0 || rows > 8192 || buffer[28] != 32) return QImage();
  const QImage view(buffer + 54, width, rows, width * 4, QImage::Format_RGB32);
  return height < 0 ? view.copy() : view.mirrored(false, true);  // bottom-up when positive
}

// Copies the pixels out of the engine's BMP buffer and gives the buffer back.
QImage copyPicture(void* info, uint8_t* buffer) {
  const QImage image = fromBmp(buffer);
  Info_FreeVideoImage(info, buffer);
  return image;
}

}  // namespace

QImage filePicture(const QString& path, uint64_t time, bool keyOnly) {
  InfoHandle info(kInfoVideoAudio);
  if (!info.get() || Info_Open(info.get(), path.toUtf8().constData()) != 1) return QImage();
  if (Info_GetVideoWidth(info.get()) == 0) return QImage();
  uint8_t* buffer = Info_GetVideoImage(info.get(), time, keyOnly ? 1 : 0, 0, 0);
  return buffer ? copyPicture(info.get(), buffer) : QImage();
}

QImage shownPicture(void* handle) {
  uint8_t* buffer = handle ? Player_CaptureVideoImage(handle, 0, 0) : nullptr;
  if (!buffer) return QImage();
  const QImage image = fromBmp(buffer);
  Player_FreeVideoImage(handle, buffer);
  return image;
}

RowFacts readRowFacts(const QString& path, const QSize& thumbnailSize) {
  RowFacts facts;
  InfoHandle info(kInfoVideoAudio);
  if (!info.get() || Info_Open(info.get(), path.toUtf8().constData()) != 1) return facts;
  facts.opened = true;
  facts.duration = Info_GetDuration(info.get());
  if (const char* name = Info_GetFormatName(info.get())) facts.format = QString::fromUtf8(name);
  facts.width = static_cast<int>(Info_GetVideoWidth(info.get()));
  facts.height = static_cast<int>(Info_GetVideoHeight(info.get()));
  facts.videoBitRate = static_cast<int>(Info_GetVideoBitRate(info.get()));
  if (facts.width > 0 && facts.height > 0) {
    const uint64_t at = Info_CanSeek(info.get()) ? facts.duration / 10 : 0;
    const bool sized = thumbnailSize.width() > 0 && thumbnailSize.height() > 0;
    const uint32_t w = sized ? static_cast<uint32_t>(thumbnailSize.width()) : 0;
    const uint32_t h = sized ? static_cast<uint32_t>(thumbnailSize.height()) : 0;
    if (uint8_t* buffer = Info_GetVideoImage(info.get(), at, 1, w, h))
      facts.thumbnail = copyPicture(info.get(), buffer);
  }
  return facts;
}

}  // namespace player
