#include "mediafactsreader.h"

#include <QImageWriter>
#include <deque>
#include <mutex>

#include "Download/downloading/qutilthread.h"

// One thing to read, and once read, what it gave.
struct MediaFactsReader::Job {
  Request request;
  bool picture = false;  // a snapshot's picture rather than the facts
  uint64_t time = 0;
  QString saveTo;
  QString format;
  MediaFacts facts;
  PictureSaved saved = PictureSaved::NoPicture;

  void run(const QSize& thumbnailSize, const std::function<bool()>& goOn) {
    if (!picture) {
      facts = readMediaFacts(request.path, request.streamFlags, true, thumbnailSize, request.thumbnailShare, goOn);
      return;
    }
    const QImage image = readFilePicture(request.path, time, goOn);
    if (image.isNull()) return;
    QImageWriter writer(saveTo, format.toLatin1());
    saved = writer.write(image) ? PictureSaved::Saved : PictureSaved::SaveFailed;
  }
};

// What the owner and the run share: the files still to read, and whether a
// run is taking them (a run that finds the queue empty ends, and says so
// under the same lock, so a later read() knows to start another).
struct MediaFactsReader::Queue {
  std::mutex mutex;
  std::deque<std::shared_ptr<Job>> waiting;
  bool taking = false;
};

class MediaFactsReader::Worker : public QUtilThread {
 public:
  Worker(MediaFactsReader* owner, std::shared_ptr<Queue> queue)
      : QUtilThread(owner), m_owner(owner), m_queue(std::move(queue)) {}

 protected:
  std::function<void()> makeRun(const std::shared_ptr<Run>& run) override {
    // The run holds only what it shares; the owner is reached by posting.
    std::shared_ptr<Queue> queue = m_queue;
    MediaFactsReader* owner = m_owner;
    const QSize size = owner->m_thumbnailSize;
    return [run, queue, owner, size] {
      // An abandoned run (the owner gone, the program ending) stops reading
      // at the next read rather than at the end of a large file.
      const std::function<bool()> goOn = [run] { return !run->cancelled(); };
      for (;;) {
        std::shared_ptr<Job> next;
        {
          std::lock_guard<std::mutex> lock(queue->mutex);
          if (run->cancelled() || queue->waiting.empty()) {
            queue->taking = false;
            return;
          }
          next = std::move(queue->waiting.front());
          queue->waiting.pop_front();
        }
        next->run(size, goOn);
        const quint64 key = next->request.key;
        // Dropped when the owner has gone meanwhile.
        run->post([owner, key, next] { owner->deliver(key, next); });
      }
    };
  }

 private:
  MediaFactsReader* m_owner;
  std::shared_ptr<Queue> m_queue;
};

MediaFactsReader::MediaFactsReader(const QSize& thumbnailSize, QObject* parent)
    : QObject(parent), m_thumbnailSize(thumbnailSize), m_queue(std::make_shared<Queue>()) {
  m_worker.reset(new Worker(this, m_queue));
}

MediaFactsReader::~MediaFactsReader() {
  {
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->waiting.clear();
  }
  m_worker->cancel();  // never waits: the file being read is called off at its next read
}

void MediaFactsReader::read(const QVector<Request>& requests) {
  std::vector<Job> jobs(static_cast<size_t>(requests.size()));
  for (int i = 0; i < requests.size(); ++i) jobs[static_cast<size_t>(i)].request = requests[i];
  queue(std::move(jobs));
}

void MediaFactsReader::savePicture(quint64 key, const QString& path, uint64_t time, const QString& saveTo,
                                   const QString& format) {
  Job job;
  job.request = {key, path, kInfoVideoAndAudio};
  job.picture = true;
  job.time = time;
  job.saveTo = saveTo;
  job.format = format;
  queue({job});
}

void MediaFactsReader::queue(std::vector<Job> jobs) {
  if (jobs.empty()) return;
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    for (Job& j : jobs) m_queue->waiting.push_back(std::make_shared<Job>(std::move(j)));
    start = !m_queue->taking;
    if (start) m_queue->taking = true;
  }
  m_pending += static_cast<int>(jobs.size());
  // A run that has just found the queue empty is ending: start() waits for it.
  if (start && !m_worker->start()) {
    // No thread to be had: read here rather than leave the rows empty.
    std::deque<std::shared_ptr<Job>> waiting;
    {
      std::lock_guard<std::mutex> lock(m_queue->mutex);
      waiting.swap(m_queue->waiting);
      m_queue->taking = false;
    }
    for (const std::shared_ptr<Job>& j : waiting) {
      j->run(m_thumbnailSize, {});
      deliver(j->request.key, j);
    }
  }
}

void MediaFactsReader::deliver(quint64 key, const std::shared_ptr<Job>& done) {
  --m_pending;
  if (done->picture)
    emit pictureSaved(key, done->saved);
  else
    emit factsRead(key, done->facts);
}
