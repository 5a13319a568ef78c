#include "playerengine.h"

#include "Download/downloaded/mediafileinfo.h"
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

QImage filePicture(const QString& path, uint64_t time, bool keyOnly) {
  InfoHandle info(kInfoVideoAudio);
  if (!info.get() || Info_Open(info.get(), path.toUtf8().constData()) != 1) return QImage();
  if (Info_GetVideoWidth(info.get()) == 0) return QImage();
  return readInfoPicture(info.get(), time, keyOnly);
}

QImage shownPicture(void* handle) {
  uint8_t* buffer = handle ? Player_CaptureVideoImage(handle, 0, 0) : nullptr;
  if (!buffer) return QImage();
  const QImage image = imageFromEngineBmp(buffer);
  Player_FreeVideoImage(handle, buffer);
  // The picture comes at its stored size; its pixels take the video's sample
  // aspect (a piece of another size keeps its own shape under the same pixels).
  const uint64_t w = Player_GetVideoWidth(handle), h = Player_GetVideoHeight(handle);
  const uint64_t x = Player_GetVideoAspectRatioX(handle), y = Player_GetVideoAspectRatioY(handle);
  if (image.isNull() || w == 0 || h == 0) return image;
  const QSize shown = displayPictureSize(image.width(), image.height(), x * h * uint64_t(image.width()),
                                         y * w * uint64_t(image.height()));
  return shown == image.size() ? image : image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
    facts.thumbnail = readInfoPicture(info.get(), at, true, thumbnailSize);
  }
  return facts;
}

}  // namespace player
