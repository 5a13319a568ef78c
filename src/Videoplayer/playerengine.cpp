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

}  // namespace player
