#include "mediafactsreader.h"

#include <deque>
#include <mutex>

#include "Download/downloading/qutilthread.h"

// What the owner and the run share: the files still to read, and whether a
// run is taking them (a run that finds the queue empty ends, and says so
// under the same lock, so a later read() knows to start another).
struct MediaFactsReader::Queue {
  std::mutex mutex;
  std::deque<Request> waiting;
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
      for (;;) {
        Request next{};
        {
          std::lock_guard<std::mutex> lock(queue->mutex);
          if (run->cancelled() || queue->waiting.empty()) {
            queue->taking = false;
            return;
          }
          next = std::move(queue->waiting.front());
          queue->waiting.pop_front();
        }
        MediaFacts facts = readMediaFacts(next.path, next.streamFlags, true, size);
        const quint64 key = next.key;
        // Dropped when the owner has gone meanwhile.
        run->post([owner, key, facts = std::move(facts)] { owner->deliver(key, facts); });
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
  m_worker->cancel();  // never waits: a file being read finishes on its own
}

void MediaFactsReader::read(const QVector<Request>& requests) {
  if (requests.isEmpty()) return;
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    for (const Request& r : requests) m_queue->waiting.push_back(r);
    start = !m_queue->taking;
    if (start) m_queue->taking = true;
  }
  m_pending += requests.size();
  // A run that has just found the queue empty is ending: start() waits for it.
  if (start && !m_worker->start()) {
    // No thread to be had: read here rather than leave the rows empty.
    std::deque<Request> waiting;
    {
      std::lock_guard<std::mutex> lock(m_queue->mutex);
      waiting.swap(m_queue->waiting);
      m_queue->taking = false;
    }
    for (const Request& r : waiting) deliver(r.key, readMediaFacts(r.path, r.streamFlags, true, m_thumbnailSize));
  }
}

void MediaFactsReader::deliver(quint64 key, const MediaFacts& facts) {
  --m_pending;
  emit factsRead(key, facts);
}
