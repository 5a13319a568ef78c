/*
 * Reads a media file's facts and pictures through the engine's Info_ calls and turns its numbers
 * into text for the lists. readMediaFacts and readFilePicture each open a MediaSource and an
 * InfoHandle of their own, and both get their picture from readInfoPicture. That one works out the
 * size to ask for, has imageFromEngineBmp copy the engine's bitmap into a QImage, and gives the
 * buffer back. Failures come out as null images or partly filled facts, not as errors.
 */
#include "mediafileinfo.h"

#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/vantrel.h"
#include "mediasource.h"

namespace {

// One media-information handle, closed and released on every path out.
class InfoHandle {
 public:
  explicit InfoHandle(uint32_t flags) : m_handle(Info_Create(flags)) {}
  ~InfoHandle() {
    if (m_handle) {
      Info_Close(m_handle);
      Info_Release(m_handle);
    }
  }
  // A copy would close and release the same handle a second time.
  InfoHandle(const InfoHandle&) = delete;
  InfoHandle& operator=(const InfoHandle&) = delete;
  void* get() const { return m_handle; }

 private:
  void* m_handle;
};

// The fields read start at offsets 18 and 22, which are not multiples of four, so the bytes are
// copied rather than read through a cast pointer. The signed result keeps a negative height.
int32_t readLe32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(v);  // little-endian hosts only (x86-64)
}

}  // namespace

// The caller must pass a non-null buffer holding the 54 header bytes and all the rows; only the
// header's values are checked here.
QImage imageFromEngineBmp(const uint8_t* bmp) {
  // The header tells the real picture size (a rotated picture is stored turned).
  const int32_t width = readLe32(bmp + 18);
  const int32_t height = readLe32(bmp + 22);
  const int rows = height < 0 ? -height : height;
  // At 32 bits a pixel the rows need no padding, so width * 4 is the exact stride used below.
  if (width <= 0 || width > 8192 || rows <= 0 || rows > 8192 || bmp[28] != 32) return QImage();
  // This only wraps the engine's buffer; copy() and mirrored() below give the result memory of its
  // own.
  const QImage view(bmp + 54, width, rows, width * 4, QImage::Format_RGB32);
  return height < 0 ? view.copy() : view.mirrored(false, true);  // bottom-up when positive
}

// One side is stretched and neither is shrunk. 720x576 shown at 16:9 becomes 1024x576; 720x480 at
// 4:3 would need a width of only 640, so the height grows instead, to 720x540.
QSize displayPictureSize(int width, int height, uint64_t aspectX, uint64_t aspectY) {
  if (width <= 0 || height <= 0) return QSize();
  if (aspectX == 0 || aspectY == 0) return QSize(width, height);
  const double shown = double(aspectX) / double(aspectY);
  if (shown * height >= width) return QSize(static_cast<int>(std::max(1L, std::lround(height * shown))), height);
  return QSize(width, static_cast<int>(std::max(1L, std::lround(width / shown))));
}

QImage readInfoPicture(void* info, uint64_t time, bool keyOnly, const QSize& size) {
  if (!info) return QImage();
  // Non-square pixels (DVD, 3GP, broadcast) are drawn out to their shape here,
  // so every caller gets the picture as a viewer sees it.
  QSize want = displayPictureSize(static_cast<int>(Info_GetVideoWidth(info)), static_cast<int>(Info_GetVideoHeight(info)),
                                  Info_GetVideoAspectRatioX(info), Info_GetVideoAspectRatioY(info));
  const bool boxed = size.width() > 0 && size.height() > 0;
  if (want.isEmpty()) {
    want = boxed ? size : QSize(0, 0);  // no size known: the engine takes the picture's own
  } else {
    // Fits the shape inside the box: 1920x1080 in 160x120 becomes 160x90.
    if (boxed) want = want.scaled(size, Qt::KeepAspectRatio);
    // The engine's largest side, reached without changing the shape.
    constexpr int kMostSide = 8192;
    if (want.width() > kMostSide || want.height() > kMostSide)
      want = want.scaled(kMostSide, kMostSide, Qt::KeepAspectRatio);
    // A very flat picture can scale to a zero side: 4000x10 in 100x100 gives 100x0, lifted here to
    // 100x1.
    want = want.expandedTo(QSize(1, 1));
  }
  uint8_t* buffer = Info_GetVideoImage(info, time, keyOnly ? 1 : 0, static_cast<uint32_t>(want.width()),
                                       static_cast<uint32_t>(want.height()));
  if (!buffer) return QImage();
  // Copied out: the buffer goes back to the engine before the handle is released.
  const QImage image = imageFromEngineBmp(buffer);
  Info_FreeVideoImage(info, buffer);
  return image;
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

// QTime holds less than a day, so longer lengths give an empty text. 3725000000 becomes 3725 s and
// reads "01:02:05"; 59 s reads "00:59".
QString durationText(quint64 microseconds) {
  const quint64 s = microseconds / 1000000;
  if (s >= 24 * 3600) return QString();
  const QTime time(static_cast<int>(s / 3600), static_cast<int>((s / 60) % 60), static_cast<int>(s % 60));
  return time.toString(s < 3600 ? "mm:ss" : "hh:mm:ss");
}

// The shift rounds down: 1572864 bytes read "1MB", and anything under 1048576 reads "0MB".
QString sizeText(qint64 bytes) { return QString("%1MB").arg(bytes < 0 ? 0 : bytes >> 20); }

QString resolutionText(int width, int height) { return QString("%1*%2").arg(width).arg(height); }

MediaFacts readMediaFacts(const QString& path, uint32_t streamFlags, bool withThumbnail, const QSize& thumbnailSize,
                          int thumbnailShare, const std::function<bool()>& goOn) {
  MediaFacts facts;
  facts.info.path = path;
  facts.info.name = fileNameOf(path);
  const QFileInfo file(path);
  facts.fileSize = file.exists() ? file.size() : 0;

  // The source outlives the handle that reads it.
  MediaSource source(path, goOn);
  InfoHandle info(streamFlags);
  // When opening fails, the path, name and file size are still returned, so a row has something to
  // show.
  if (!source.stream() || !info.get() || Info_OpenStream(info.get(), source.stream()) != 1) return facts;

  facts.info.duration = Info_GetDuration(info.get());
  if (const char* name = Info_GetFormatName(info.get())) facts.info.format = QString::fromUtf8(name);
  facts.info.width = static_cast<int>(Info_GetVideoWidth(info.get()));
  facts.info.height = static_cast<int>(Info_GetVideoHeight(info.get()));
  facts.info.videoBitRate = static_cast<int>(Info_GetVideoBitRate(info.get()));
  facts.info.audioBitRate = static_cast<int>(Info_GetAudioBitRate(info.get()));

  if (withThumbnail && facts.info.width > 0 && facts.info.height > 0) {
    // A share of zero or less counts as 1, which avoids dividing by zero. A length of 100 with a
    // share of 4 asks for the picture at 25; a source that cannot seek gives its start.
    const uint64_t share = thumbnailShare > 0 ? static_cast<uint64_t>(thumbnailShare) : 1;
    const uint64_t at = Info_CanSeek(info.get()) ? facts.info.duration / share : 0;
    facts.thumbnail = readInfoPicture(info.get(), at, true, thumbnailSize);
  }
  return facts;
}

QImage readFilePicture(const QString& path, uint64_t time, const std::function<bool()>& goOn) {
  MediaSource source(path, goOn);
  InfoHandle info(kInfoVideoAndAudio);
  if (!source.stream() || !info.get() || Info_OpenStream(info.get(), source.stream()) != 1) return QImage();
  if (Info_GetVideoWidth(info.get()) == 0) return QImage();
  // Unlike a thumbnail, this asks for the picture at the given time without the key-picture flag,
  // and passes no box to fit it into.
  return readInfoPicture(info.get(), time, false);
}
