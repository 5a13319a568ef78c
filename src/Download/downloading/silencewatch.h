#pragma once
// Tells which request of a transfer has heard nothing from its server for
// too long. Silence is counted in ticks of its own timer, not read off the
// wall clock: a process starved by a busy machine gets its ticks late and so
// counts less silence, never more, and bytes that arrived but wait to be
// read are not silence. Each time a slot's request times out before any
// byte came, that slot's next request is given twice as long (up to 16 times
// the limit), so a server that is slow to answer is waited for rather than
// given up on.
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class QNetworkReply;

class SilenceWatch {
 public:
  // `count` requests can be watched at once, numbered from 0; the timer is a
  // child of `owner`.
  SilenceWatch(int count, QObject* owner);

  // Starts counting for a new run: every slot is unwatched, with no time-out
  // behind it. `expired(slot)` is called on the owner's thread when a slot's
  // request stayed silent for `limitMs` of its ticks (doubled per earlier
  // time-out of the slot in this run); that request is no longer watched.
  void start(int limitMs, std::function<void(int slot)> expired);
  void stop();
  bool isActive() const { return m_timer->isActive(); }

  // `reply` is now the request of `slot` (nullptr: none).
  void watch(int slot, QNetworkReply* reply);
  // Bytes came for `slot`: its silence and its doubled limit start anew.
  void heard(int slot);

  // The silence a slot's request may have before it times out, in ms.
  qint64 limitOf(int slot) const;

 private:
  struct Slot {
    QPointer<QNetworkReply> reply;
    bool heard = false;
    int silentTicks = 0;
    int timeouts = 0;
  };
  void tick();

  QTimer* m_timer;
  int m_limitMs = 0;
  int m_tickMs = 1000;
  std::vector<Slot> m_slots;
  std::function<void(int)> m_expired;
};
