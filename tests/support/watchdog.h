#pragma once
// A step that may block in the kernel (opening a named pipe, reading a
// socket nobody writes to) cannot be timed out from the thread that is
// blocked. A Watchdog ends the whole test program with a message naming the
// step when the step outlives its limit, so the run fails in seconds with a
// reason instead of waiting for the test runner to kill it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string step)
      : step_(std::move(step)), thread_([this, limit] { watch(limit); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void watch(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, limit, [this] { return done_; })) return;
    std::fprintf(stderr, "\nFAILED: still blocked after %lld s: %s\n", static_cast<long long>(limit.count()),
                 step_.c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }

  std::string step_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace testsupport
