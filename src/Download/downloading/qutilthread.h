#pragma once
// One POSIX thread per run of a piece of work. A run is prepared on the
// owner's thread, runs on its own thread and reaches the owner only by
// posting to it, so the owner may abandon a run (cancel) and even be
// destroyed while the run is still busy: the run then finishes on its own
// and whatever it posts is dropped.
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

class QUtilThread {
 public:
  // What a run shares with its owner.
  class Run {
   public:
    bool cancelled() const;
    // Queues `fn` on the owner's thread; dropped when the run was abandoned
    // or the owner is gone by the time it would run. False when dropped now.
    bool post(std::function<void()> fn);
    // Sleeps until `ready()` holds (checked under the run's lock) or the run
    // is abandoned; true when `ready()` holds.
    bool wait(const std::function<bool()>& ready);
    // Runs `change` under the run's lock, then wakes the waiters.
    void update(const std::function<void()>& change);

   private:
    friend class QUtilThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_cancelled = false;
    bool m_ended = false;
    QObject* m_owner = nullptr;
    pthread_t m_thread{};
  };

  // `owner` is the object runs post to; it must live on the calling thread.
  explicit QUtilThread(QObject* owner);
  virtual ~QUtilThread();  // abandons a run in progress; never waits for it
  QUtilThread(const QUtilThread&) = delete;
  QUtilThread& operator=(const QUtilThread&) = delete;

  // Waits for the previous run (stop), then starts a new one. False when no
  // thread could be made: then nothing runs.
  bool start();
  // Waits until the run started last has ended, keeping the calling
  // thread's events flowing (so a run that needs the owner can finish), and
  // delivers what it posted; a run that abandonHeldUpRun() gives up is
  // dropped instead (it delivers nothing). Always true.
  bool stop();
  // Abandons the run in progress without waiting: its later posts are dropped.
  void cancel();
  bool isRunning() const;

  // Waits, at most `timeoutMs`, until no run of any owner is still busy (an
  // abandoned run may be inside a blocking plug-in call). True when none is.
  // It also runs by itself when the QCoreApplication is destroyed, bounded by
  // kTeardownWaitMs, so that no run is left working while the process takes
  // its libraries down.
  static bool waitForAllRuns(int timeoutMs);
  static constexpr int kTeardownWaitMs = 10000;

 protected:
  // Called by start() on the owner's thread: the work of one run, which then
  // runs on the new thread. It must reach the owner only through `run`.
  virtual std::function<void()> makeRun(const std::shared_ptr<Run>& run) = 0;
  // Called by stop() on the owner's thread before it waits for a run that
  // has not ended: a run waiting for an answer that only a caller further
  // down this thread's stack can give is released here.
  virtual void releaseWaitingRun() {}
  // Called by stop() on the owner's thread while it waits: true when `run`
  // has not begun its work and is held up behind work of other owners that
  // may itself wait for this thread (a dialog open further down its stack);
  // the override then marks the run abandoned (abandon()) so that it never
  // begins, and stop() returns without waiting for it. A held-up run should
  // post to its owner when it starts to wait, so that stop() asks again.
  virtual bool abandonHeldUpRun(Run& /*run*/) { return false; }
  // Marks `run` abandoned: cancelled() holds from now on and its posts are
  // dropped.
  static void abandon(Run& run);
  std::shared_ptr<Run> currentRun() const { return m_run; }

 private:
  static void* ThreadProc(void* arg);
  // Joins the threads of abandoned runs that have ended.
  static void reapEndedRuns();

  QObject* m_owner;
  std::shared_ptr<Run> m_run;
};
