// The close policy as a table: the two settings and the close question's
// answer decide between minimising, exiting and staying, and which closes
// save the settings.
#include <gtest/gtest.h>

#include <QStringList>

#include "Preferences/preferences.h"
#include "mainwindow/closepolicy.h"

namespace {

// Records what the policy asks of the window. The question behaves like the
// real one: its OK stores the answer in the settings.
class RecordingWindow : public CloseActions {
 public:
  int answer = ClosePolicy::kDismissed;
  QStringList log;

  int askCloseQuestion() override {
    log << "ask";
    if (answer != ClosePolicy::kDismissed) Preferences::s_closeToTray = answer == ClosePolicy::kMinimize;
    return answer;
  }
  void saveSettings() override { log << "save"; }
  void resetWindowFlags() override { log << "flags"; }
  void minimise() override { log << "minimise"; }
  void startExit() override { log << "exit"; }
};

}  // namespace

TEST(ClosePolicy, SettingsAndAnswerDecide) {
  struct Case {
    const char* name;
    bool ask;
    bool toTray;
    int answer;
    bool accepted;
    const char* log;
  } cases[] = {
      {"no question, to tray", false, true, 0, false, "save minimise"},
      {"no question, exit", false, false, 0, true, "save exit"},
      {"question: exit", true, true, ClosePolicy::kExit, true, "ask save exit"},
      {"question: exit (setting already exit)", true, false, ClosePolicy::kExit, true, "ask save exit"},
      // The question has saved the settings itself.
      {"question: minimise", true, false, ClosePolicy::kMinimize, false, "ask flags minimise"},
      {"question dismissed", true, false, ClosePolicy::kDismissed, false, "ask"},
      {"question dismissed (to tray)", true, true, ClosePolicy::kDismissed, false, "ask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Preferences::s_showCloseTipWindow = c.ask;
    Preferences::s_closeToTray = c.toTray;
    RecordingWindow window;
    window.answer = c.answer;
    ClosePolicy policy(&window);
    EXPECT_EQ(policy.closeRequested(), c.accepted);
    EXPECT_EQ(window.log.join(' '), QString(c.log));
    EXPECT_EQ(policy.exiting(), window.log.contains("exit"));
  }
}

TEST(ClosePolicy, OutcomeCodes) {
  struct Case {
    bool ask;
    bool toTray;
    int answer;
    int onBtnClose;
    bool asked;
  } cases[] = {
      {false, true, 0, ClosePolicy::kMinimizedBySetting, false},
      {false, false, 0, ClosePolicy::kExit, false},
      {true, true, ClosePolicy::kExit, ClosePolicy::kExit, true},
      {true, true, ClosePolicy::kMinimize, ClosePolicy::kMinimize, true},
      {true, false, ClosePolicy::kDismissed, ClosePolicy::kDismissed, true},
  };
  for (const Case& c : cases) {
    Preferences::s_showCloseTipWindow = c.ask;
    Preferences::s_closeToTray = c.toTray;
    RecordingWindow window;
    window.answer = c.answer;
    ClosePolicy policy(&window);
    bool asked = !c.asked;
    EXPECT_EQ(policy.OnBtnClose(&asked), c.onBtnClose);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(ClosePolicy, AfterTheExitEveryCloseIsAcceptedWithoutAsking) {
  Preferences::s_showCloseTipWindow = true;
  RecordingWindow window;
  window.answer = ClosePolicy::kExit;
  ClosePolicy policy(&window);
  EXPECT_TRUE(policy.closeRequested());
  EXPECT_EQ(window.log.join(' '), "ask save exit");

  // While the exit runs, and after it ended, nothing more is asked or started.
  Preferences::s_showCloseTipWindow = true;
  EXPECT_TRUE(policy.closeRequested());
  EXPECT_FALSE(policy.quitRequested());
  policy.setExitFinished();
  EXPECT_TRUE(policy.closeRequested());
  EXPECT_FALSE(policy.quitRequested());
  EXPECT_EQ(window.log.join(' '), "ask save exit");
}

TEST(ClosePolicy, QuitFromTheTrayTakesTheSameExitOnce) {
  for (bool toTray : {true, false}) {
    Preferences::s_showCloseTipWindow = true;
    Preferences::s_closeToTray = toTray;
    RecordingWindow window;
    ClosePolicy policy(&window);
    EXPECT_TRUE(policy.quitRequested());
    EXPECT_FALSE(policy.quitRequested());
    EXPECT_TRUE(policy.closeRequested());  // the window's close while it runs
    EXPECT_EQ(window.log.join(' '), "save exit");
  }
}

TEST(ClosePolicy, AnExitAnswerThatStillMinimisesKeepsTheWindow) {
  // A question that answers Exit without clearing the tray setting: the
  // window minimises and must not be closed out of reach.
  class Stubborn : public RecordingWindow {
    int askCloseQuestion() override {
      log << "ask";
      return ClosePolicy::kExit;
    }
  } window;
  Preferences::s_showCloseTipWindow = true;
  Preferences::s_closeToTray = true;
  ClosePolicy policy(&window);
  EXPECT_FALSE(policy.closeRequested());
  EXPECT_EQ(window.log.join(' '), "ask save minimise");
}
