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
  return image;
}

}  // namespace player
