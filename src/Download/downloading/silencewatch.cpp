#include "silencewatch.h"

#include <QNetworkReply>

#include <algorithm>

namespace {
// A slot's limit doubles with each of its time-outs, this many times at most.
constexpr int kMaxDoublings = 4;
// Ticks per limit: fine enough that a time-out comes near its limit.
constexpr int kTicksPerLimit = 5;
}  // namespace

SilenceWatch::SilenceWatch(int count, QObject* owner)
    : m_timer(new QTimer(owner)), m_slots(size_t(std::max(count, 0))) {
  QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { tick(); });
}

void SilenceWatch::start(int limitMs, std::function<void(int slot)> expired) {
  m_limitMs = std::max(limitMs, 1);
  m_tickMs = std::clamp(m_limitMs / kTicksPerLimit, 10, 1000);
  std::fill(m_slots.begin(), m_slots.end(), Slot());
  m_expired = std::move(expired);
  m_timer->start(m_tickMs);
}

void SilenceWatch::stop() {
  m_timer->stop();
  for (Slot& slot : m_slots) slot.reply = nullptr;
}

void SilenceWatch::watch(int slot, QNetworkReply* reply) {
  if (slot < 0 || size_t(slot) >= m_slots.size()) return;
  Slot& s = m_slots[size_t(slot)];
  s.reply = reply;
  s.heard = false;
  s.silentTicks = 0;
}

void SilenceWatch::heard(int slot) {
  if (slot < 0 || size_t(slot) >= m_slots.size()) return;
  Slot& s = m_slots[size_t(slot)];
  s.heard = true;
  // The server answers: a later silence is a stall, not a slow start.
  s.timeouts = 0;
}

qint64 SilenceWatch::limitOf(int slot) const {
  const int doublings = std::min(m_slots[size_t(slot)].timeouts, kMaxDoublings);
  return qint64(m_limitMs) << doublings;
}

void SilenceWatch::tick() {
  for (size_t k = 0; k < m_slots.size(); ++k) {
    Slot& s = m_slots[k];
    if (!s.reply) continue;
    if (s.heard || s.reply->bytesAvailable() > 0) {
      // Bytes this process has not read yet: it is behind, not the server.
      s.heard = false;
      s.silentTicks = 0;
      continue;
    }
    ++s.silentTicks;
    if (qint64(s.silentTicks) * m_tickMs < limitOf(int(k))) continue;
    ++s.timeouts;
    s.reply = nullptr;
    s.silentTicks = 0;
    // May end the run (and stop this watch) before the loop goes on.
    if (m_expired) m_expired(int(k));
    if (!m_timer->isActive()) return;
  }
}
