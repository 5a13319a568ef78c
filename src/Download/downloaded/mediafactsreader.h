#pragma once
// Reads the facts and thumbnails of files, and pictures for snapshots, on a
// worker thread, in the order asked, and hands each result to the owner's
// thread as it is read, so that the window never waits for the engine (a
// TS or FLV is read whole for its length: seconds for a large one).
// Destroying the reader abandons what is left and calls off the file being
// read at its next read; its result is dropped.
#include <QImage>
#include <QObject>
#include <QSize>
#include <QVector>
#include <memory>

#include "mediafileinfo.h"

class MediaFactsReader : public QObject {
  Q_OBJECT
 public:
  struct Request {
    quint64 key;  // the caller's name for the file; handed back with its facts
    QString path;
    uint32_t streamFlags;
    // The thumbnail is the picture at 1/thumbnailShare of the length.
    int thumbnailShare = kListThumbnailShare;
  };
  // What became of a snapshot's picture.
  enum class PictureSaved { NoPicture, Saved, SaveFailed };

  // Thumbnails are made at `thumbnailSize` (see readMediaFacts).
  explicit MediaFactsReader(const QSize& thumbnailSize, QObject* parent = nullptr);
  ~MediaFactsReader() override;

  // Queues the files behind those still waiting.
  void read(const QVector<Request>& requests);
  // Queues the picture of `path` shown at `time`, to be saved at `saveTo` in
  // `format`.
  void savePicture(quint64 key, const QString& path, uint64_t time, const QString& saveTo, const QString& format);
  // Files asked for and not yet handed back.
  int pending() const { return m_pending; }

 signals:
  // On the owner's thread, once per file asked for, in the order asked.
  void factsRead(quint64 key, const MediaFacts& facts);
  void pictureSaved(quint64 key, MediaFactsReader::PictureSaved outcome);

 private:
  struct Job;
  class Worker;
  struct Queue;
  void queue(std::vector<Job> jobs);
  void deliver(quint64 key, const std::shared_ptr<Job>& done);

  QSize m_thumbnailSize;
  std::shared_ptr<Queue> m_queue;
  std::unique_ptr<Worker> m_worker;
  int m_pending = 0;
};
