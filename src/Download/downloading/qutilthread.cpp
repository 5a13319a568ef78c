#include "qutilthread.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

namespace {

struct Start {
  std::shared_ptr<QUtilThread::Run> run;
  std::function<void()> work;
};

// Runs whose thread is still busy, over every owner in the process. An
// abandoned run finishes on its own and no owner knows it any more: this is
// what the teardown waits on.
struct LiveRuns {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
  // Threads of abandoned runs, joined later rather than detached, so that a
  // wait for them also covers what the thread tears down after its work
  // (thread-local state of the libraries the run used).
  std::vector<pthread_t> abandoned;
};

LiveRuns& liveRuns() {
  static LiveRuns* runs = new LiveRuns;  // never destroyed: late threads may still touch it
  return *runs;
}

void waitForRunsAtTeardown() {
  if (!QUtilThread::waitForAllRuns(QUtilThread::kTeardownWaitMs))
    qWarning("an analysis or join run was still busy when the program ended");
}

}  // namespace

bool QUtilThread::waitForAllRuns(int timeoutMs) {
  LiveRuns& runs = liveRuns();
  std::vector<pthread_t> abandoned;
  {
    std::unique_lock<std::mutex> lock(runs.mutex);
    if (!runs.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return runs.count == 0; }))
      return false;
    abandoned.swap(runs.abandoned);
  }
  // Every run's work is over; what is left is each thread's own ending.
  for (pthread_t thread : abandoned) pthread_join(thread, nullptr);
  return true;
}

void QUtilThread::reapEndedRuns() {
  LiveRuns& runs = liveRuns();
  std::lock_guard<std::mutex> lock(runs.mutex);
  auto& threads = runs.abandoned;
  threads.erase(std::remove_if(threads.begin(), threads.end(),
                               [](pthread_t t) { return pthread_tryjoin_np(t, nullptr) == 0; }),
                threads.end());
}

bool QUtilThread::Run::cancelled() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cancelled;
}

bool QUtilThread::Run::post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Under the lock: cancel() clears the owner under the same lock, so the
  // owner cannot go away while the event is being queued.
  if (m_cancelled || !m_owner) return false;
  QMetaObject::invokeMethod(m_owner, std::move(fn), Qt::QueuedConnection);
  return true;
}

bool QUtilThread::Run::wait(const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_cancelled || ready(); });
  return !m_cancelled;
}

void QUtilThread::Run::update(const std::function<void()>& change) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    change();
  }
  m_changed.notify_all();
}

QUtilThread::QUtilThread(QObject* owner) : m_owner(owner) {}

QUtilThread::~QUtilThread() { cancel(); }

void* QUtilThread::ThreadProc(void* arg) {
  if (!arg) return nullptr;
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  start->work();
  start->work = nullptr;  // what the work held goes before the end is announced
  Run& run = *start->run;
  {
    std::lock_guard<std::mutex> lock(run.m_mutex);
    run.m_ended = true;
    // Wakes an owner waiting in stop().
    if (!run.m_cancelled && run.m_owner)
      QMetaObject::invokeMethod(run.m_owner, [] {}, Qt::QueuedConnection);
  }
  run.m_changed.notify_all();
  LiveRuns& runs = liveRuns();
  {
    std::lock_guard<std::mutex> lock(runs.mutex);
    --runs.count;
  }
  runs.ended.notify_all();
  return nullptr;
}

bool QUtilThread::start() {
  // The wait lets events through, and one of them may have started a run of
  // its own; that run is waited for too, so only one run is ever alive.
  while (m_run) stop();
  auto run = std::make_shared<Run>();
  run->m_owner = m_owner;
  reapEndedRuns();
  auto* begin = new Start{run, makeRun(run)};
  static std::once_flag teardownHook;
  std::call_once(teardownHook, [] { qAddPostRoutine(waitForRunsAtTeardown); });
  LiveRuns& runs = liveRuns();
  {
    std::lock_guard<std::mutex> lock(runs.mutex);
    ++runs.count;
  }
  if (pthread_create(&run->m_thread, nullptr, &QUtilThread::ThreadProc, begin) != 0) {
    delete begin;
    {
      std::lock_guard<std::mutex> lock(runs.mutex);
      --runs.count;
    }
    runs.ended.notify_all();
    return false;
  }
  m_run = run;
  return true;
}

bool QUtilThread::isRunning() const {
  if (!m_run) return false;
  std::lock_guard<std::mutex> lock(m_run->m_mutex);
  return !m_run->m_ended;
}

bool QUtilThread::stop() {
  const std::shared_ptr<Run> run = m_run;
  if (!run) return true;
  if (isRunning()) releaseWaitingRun();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(run->m_mutex);
      if (run->m_ended) break;
    }
    if (abandonHeldUpRun(*run)) {
      // The run will not begin; nothing it could deliver is waited for.
      if (m_run == run) cancel();
      return true;
    }
    // Sleeps until an event arrives; the ending run posts one, and so does
    // a run that starts to wait behind others.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  // A slot run from the loop above may have started or stopped runs itself.
  if (m_run == run) {
    pthread_join(run->m_thread, nullptr);
    m_run.reset();
  }
  QCoreApplication::sendPostedEvents(m_owner, QEvent::MetaCall);
  return true;
}

void QUtilThread::abandon(Run& run) {
  {
    std::lock_guard<std::mutex> lock(run.m_mutex);
    run.m_cancelled = true;
  }
  run.m_changed.notify_all();
}

void QUtilThread::cancel() {
  const std::shared_ptr<Run> run = m_run;
  if (!run) return;
  m_run.reset();
  bool ended;
  {
    std::lock_guard<std::mutex> lock(run->m_mutex);
    run->m_cancelled = true;
    run->m_owner = nullptr;
    ended = run->m_ended;
  }
  run->m_changed.notify_all();
  if (ended) {
    pthread_join(run->m_thread, nullptr);
  } else {
    // It finishes on its own; its thread is joined by a later start or at
    // teardown.
    LiveRuns& runs = liveRuns();
    std::lock_guard<std::mutex> lock(runs.mutex);
    runs.abandoned.push_back(run->m_thread);
  }
}
