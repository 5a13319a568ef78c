#pragma once
// The facts of one media file as the lists and the player show them, and the
// reading of those facts (and a thumbnail) through the engine.
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

class MediafileInfo {
 public:
  QString name;             // file name: the path after its last '/'
  QString path;             // full path
  quint64 duration = 0;     // microseconds
  QString format;           // container display name ("MP4", "FLV", ...)
  int width = 0;            // 0 without video
  int height = 0;
  int videoBitRate = 0;     // bits per second
  int audioBitRate = 0;     // bits per second
  int reserved = 0;
};

// Stream-selection flags of the information reader.
constexpr uint32_t kInfoEveryStream = 0xFFFFFFFFu;
constexpr uint32_t kInfoVideoAndAudio = 0x3u;

struct MediaFacts {
  MediafileInfo info;
  qint64 fileSize = 0;  // bytes, from the file system
  QImage thumbnail;     // our own copy; null when the file gave no picture
};

// Where a list takes a file's thumbnail: a third into it.
constexpr int kListThumbnailShare = 3;

// Opens the file through the engine and reads its facts and a thumbnail at
// 1/`thumbnailShare` of its length (the first picture when it cannot seek).
// The engine scales the thumbnail to `thumbnailSize`; an empty size keeps
// the picture's own, which costs 8 MiB for a 1080p frame, so callers that
// keep many say the size they draw. A file the engine cannot open gives
// empty facts but still its name and size. A TS or FLV is read whole for
// its length, which takes seconds for a large one: callers read off their
// window's thread, and `goOn` answering false calls the reading off (what
// it gives then is not to be used).
MediaFacts readMediaFacts(const QString& path, uint32_t streamFlags, bool withThumbnail = true,
                          const QSize& thumbnailSize = QSize(), int thumbnailShare = kListThumbnailShare,
                          const std::function<bool()>& goOn = {});

// The picture of `path` shown at `time` (microseconds), at its own size;
// null when the file gives none. Read off the window's thread, as the facts.
QImage readFilePicture(const QString& path, uint64_t time, const std::function<bool()>& goOn = {});

// The size a picture of width x height is shown at, its display aspect
// x:y applied: the short side grows, so no pixel is lost. A picture without
// an aspect keeps its size; an empty size stays empty.
QSize displayPictureSize(int width, int height, uint64_t aspectX, uint64_t aspectY);

// The picture an open information handle gives at `time` (microseconds):
// the first after the seek with `keyOnly`, else the one at that time, in the
// shape it is shown in (its sample aspect applied). It is made at its
// display size, or as large as fits into `size` when one is given; it is
// copied out and the engine's buffer given back. Null when there is none.
QImage readInfoPicture(void* info, uint64_t time, bool keyOnly, const QSize& size = QSize());
// The pixels of a picture the engine returned as a BMP file in memory,
// copied; null unless it is a 32-bit picture of a sane size.
QImage imageFromEngineBmp(const uint8_t* bmp);

// "mm:ss" below an hour, "hh:mm:ss" from an hour on; empty from 24 hours on.
QString durationText(quint64 microseconds);
// Whole mebibytes, rounded down: "%1MB".
QString sizeText(qint64 bytes);
// "%1*%2", width first.
QString resolutionText(int width, int height);
// The file name: the text after the last '/'.
QString fileNameOf(const QString& path);
