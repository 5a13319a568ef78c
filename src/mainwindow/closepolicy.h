#pragma once
// What closing the main window does: ask the close question, minimise, or
// exit through the exit sequence, as the settings and the answer decide.
// Every close that ends in minimising or exiting saves the settings. The
// window answers the actions; the decisions live here.

// The window's side of a close.
class CloseActions {
 public:
  virtual ~CloseActions();
  // Runs the close question modally; it stores and saves its own answer.
  // Returns ClosePolicy::kExit, kMinimize or kDismissed.
  virtual int askCloseQuestion() = 0;
  virtual void saveSettings() = 0;
  // Resets the window flags to the default before minimising.
  virtual void resetWindowFlags() = 0;
  // Minimises to the task bar (never hides: the window stays in reach).
  virtual void minimise() = 0;
  // Starts the exit sequence (web plug-ins off, downloads stopped, pages paced).
  virtual void startExit() = 0;
};

class ClosePolicy {
 public:
  static constexpr int kExit = 0x400;
  static constexpr int kMinimize = 0x4000;
  static constexpr int kDismissed = 0x200000;
  static constexpr int kMinimizedBySetting = 0x400000;

  explicit ClosePolicy(CloseActions* actions) : m_actions(actions) {}

  // A close request (the window's close button, the system's close): true
  // when the close event is to be accepted.
  bool closeRequested();

  // Asks the question when the setting says so, else runs CloseWind().
  // *asked tells whether the question was asked.
  int OnBtnClose(bool* asked = nullptr);

  // Saves the settings, then minimises (kMinimizedBySetting) or starts the
  // exit (kExit), as Preferences::s_closeToTray says.
  int CloseWind();

  // An exit asked for without the question (the tray's Quit): saves the
  // settings and starts the exit. False when an exit already runs or ran.
  bool quitRequested();

  // The exit sequence has ended: the next close request is accepted as it is.
  void setExitFinished() { m_closeOk = true; }
  bool exitFinished() const { return m_closeOk; }
  bool exiting() const { return m_exiting; }

 private:
  void beginExit();

  CloseActions* m_actions;
  bool m_exiting = false;
  bool m_closeOk = false;
};
