#pragma once
// Helpers shared by the transfer tests: an event-loop wait, a prompter that
// records what the transfer asks, and a recorder of a transfer's signals.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

#include "Download/downloading/downloadingdownthread.h"
#include "common/prompter.h"

namespace downloadtest {

// Runs the event loop until `done` holds; false when `limitMs` passed first
// (a safety net against a hang, not a measurement).
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Waits until the transfer has settled: its run ended and no timer, join or
// scheduled call of it is left, so nothing more comes from it until the next
// start. What it emitted before is in by then (its signals are direct).
inline bool settle(const DownloadingDownThread& transfer) {
  return spinUntil([&] { return transfer.isSettled(); });
}

inline void spinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

class RecordingPrompter : public Prompter {
 public:
  void showMessage(const QString& text) override { messages << text; }
  bool askRetry(const QString& text) override {
    questions << text;
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  QStringList messages;
  QStringList questions;
  std::vector<bool> answers;  // answered in order; No once they run out
};

// Counts what a transfer emits.
struct SignalLog {
  explicit SignalLog(DownloadingDownThread* transfer) {
    QObject::connect(transfer, &DownloadingDownThread::emitDownOK,
                     [this](int state) { outcomes.push_back(state); });
    QObject::connect(transfer, &DownloadingDownThread::emitDownloadSize,
                     [this](qint64 size) { sizes.push_back(size); });
  }
  std::vector<int> outcomes;
  std::vector<qint64> sizes;
};

inline DownloadPolicy quickPolicy() {
  DownloadPolicy policy;
  policy.transferTimeoutMs = 5000;
  policy.firstRetryDelayMs = 5;
  policy.maxRetryDelayMs = 40;
  policy.maxRetryAfterMs = 2000;
  return policy;
}

}  // namespace downloadtest
