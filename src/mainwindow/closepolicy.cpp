#include "closepolicy.h"

#include "Preferences/preferences.h"

CloseActions::~CloseActions() = default;

bool ClosePolicy::closeRequested() {
  if (m_closeOk) return true;
  // The window is already on its way out; a further request starts nothing.
  if (m_exiting) return true;
  bool asked = false;
  const int result = OnBtnClose(&asked);
  switch (result) {
    case kMinimize:
      m_actions->resetWindowFlags();
      m_actions->minimise();
      return false;
    case kExit:
      // The answer "Exit" has set s_closeToTray to false, so CloseWind exits.
      // Should it minimise all the same, the window must not be closed.
      if (asked) return CloseWind() == kExit;
      return true;
    default:
      return false;
  }
}

int ClosePolicy::OnBtnClose(bool* asked) {
  if (asked) *asked = false;
  if (Preferences::s_showCloseTipWindow) {
    if (asked) *asked = true;
    return m_actions->askCloseQuestion();
  }
  return CloseWind();
}

int ClosePolicy::CloseWind() {
  const bool toTray = Preferences::s_closeToTray;
  m_actions->saveSettings();
  if (toTray) {
    m_actions->minimise();
    return kMinimizedBySetting;
  }
  beginExit();
  return kExit;
}

bool ClosePolicy::quitRequested() {
  if (m_exiting || m_closeOk) return false;
  m_actions->saveSettings();
  beginExit();
  return true;
}

void ClosePolicy::beginExit() {
  if (m_exiting || m_closeOk) return;
  m_exiting = true;
  m_actions->startExit();
}
