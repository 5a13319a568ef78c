// Runs that their owner abandoned finish on their own; the program can still
// wait for them before it takes its libraries down.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QObject>
#include <gtest/gtest.h>

#include "Download/downloading/qutilthread.h"

namespace {

// A gate the run waits at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex);
    opened.wait(lock, [&] { return open; });
  }
};

class GatedWork : public QUtilThread {
 public:
  GatedWork(QObject* owner, Gate* gate, std::atomic<bool>* finished)
      : QUtilThread(owner), m_gate(gate), m_finished(finished) {}

 protected:
  std::function<void()> makeRun(const std::shared_ptr<Run>&) override {
    Gate* gate = m_gate;
    std::atomic<bool>* finished = m_finished;
    return [gate, finished] {
      gate->pass();
      *finished = true;
    };
  }

 private:
  Gate* m_gate;
  std::atomic<bool>* m_finished;
};

}  // namespace

TEST(UtilThread, AnAbandonedRunIsWaitedForUntilItEnds) {
  QObject owner;
  Gate gate;
  std::atomic<bool> finished{false};
  {
    GatedWork work(&owner, &gate, &finished);
    ASSERT_TRUE(work.start());
  }  // the owner's worker is gone; its run goes on, detached
  EXPECT_FALSE(QUtilThread::waitForAllRuns(50));
  EXPECT_FALSE(finished);
  gate.release();
  EXPECT_TRUE(QUtilThread::waitForAllRuns(60000));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(QUtilThread::waitForAllRuns(0));  // nothing left
}
