#include "homepageguard.h"

void HomePageGuard::loading(const QString& address, const QString& home, bool forced) {
  if (home.isEmpty() || address != home) {
    // Another address: whatever the site did before, this is where the person goes now.
    m_requested = false;
    m_returned = false;
    return;
  }
  m_requested = true;
  if (!forced) m_returned = false;
}

bool HomePageGuard::titleChanged(const QString& current, const QString& home) {
  if (!m_requested) return false;
  m_requested = false;
  if (current == home || m_returned) return false;
  m_returned = true;
  return true;
}
