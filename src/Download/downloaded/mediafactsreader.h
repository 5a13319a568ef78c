#pragma once
// Reads the facts and thumbnails of many files on a worker thread, in the
// order asked, and hands each result to the owner's thread as it is read, so
// that a long list comes up at once and fills in behind. Destroying the
// reader abandons what is left: the file being read finishes on its own and
// its result is dropped.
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
  };

  // Thumbnails are made at `thumbnailSize` (see readMediaFacts).
  explicit MediaFactsReader(const QSize& thumbnailSize, QObject* parent = nullptr);
  ~MediaFactsReader() override;

  // Queues the files behind those still waiting.
  void read(const QVector<Request>& requests);
  // Files asked for and not yet handed back.
  int pending() const { return m_pending; }

 signals:
  // On the owner's thread, once per file asked for, in the order asked.
  void factsRead(quint64 key, const MediaFacts& facts);

 private:
  class Worker;
  struct Queue;
  void deliver(quint64 key, const MediaFacts& facts);

  QSize m_thumbnailSize;
  std::shared_ptr<Queue> m_queue;
  std::unique_ptr<Worker> m_worker;
  int m_pending = 0;
};
