#pragma once
// Holds the reading of media files for their facts, thumbnails and
// snapshot pictures (every read of their bytes) while it is shut, for
// tests that look at the window while a large file is being read. A read on
// the window's thread is counted and let through, never held: held there,
// it would hang the test instead of failing it.
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "Download/downloaded/mediasource.h"

namespace testsupport {

class FactsGate {
 public:
  // Shut from the start unless told otherwise.
  explicit FactsGate(bool shut = true) : m_state(std::make_shared<State>()) {
    m_state->shut = shut;
    std::shared_ptr<State> state = m_state;
    MediaSource::setReadHook([state] { state->pass(); });
  }
  ~FactsGate() {
    open();
    MediaSource::setReadHook(nullptr);
  }
  FactsGate(const FactsGate&) = delete;
  FactsGate& operator=(const FactsGate&) = delete;

  void open() { m_state->set([](State& s) { s.shut = false; }); }
  void shut() { m_state->set([](State& s) { s.shut = true; }); }
  // Waits until a reading off the window's thread is held at the gate, or a
  // read was made on the window's thread; true for the first. `hangMs` only
  // ends a test that would otherwise hang.
  bool waitHeld(int hangMs = 300000) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->changed.wait_for(lock, std::chrono::milliseconds(hangMs),
                              [&] { return m_state->held > 0 || m_state->onWindowThread > 0; });
    return m_state->held > 0;
  }
  // Reads made on the window's thread.
  int readsOnWindowThread() const { return m_state->get([](const State& s) { return s.onWindowThread; }); }
  // Reads let through since the gate was made.
  int reads() const { return m_state->get([](const State& s) { return s.reads; }); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool shut = true;
    int held = 0;
    int onWindowThread = 0;
    int reads = 0;

    void pass() {
      std::unique_lock<std::mutex> lock(mutex);
      const QCoreApplication* app = QCoreApplication::instance();
      if (app && QThread::currentThread() == app->thread()) {
        ++onWindowThread;
      } else {
        ++held;
        changed.notify_all();
        changed.wait(lock, [this] { return !shut; });
        --held;
      }
      ++reads;
      changed.notify_all();
    }
    void set(const std::function<void(State&)>& change) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        change(*this);
      }
      changed.notify_all();
    }
    int get(const std::function<int(const State&)>& read) {
      std::lock_guard<std::mutex> lock(mutex);
      return read(*this);
    }
  };
  std::shared_ptr<State> m_state;
};

}  // namespace testsupport
