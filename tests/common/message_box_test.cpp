// The application's message boxes and the prompter that uses them.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "Download/downloading/loginyoutubedialog.h"
#include "common/messagebox.h"

namespace {

// A check inside a timer runs while the test waits in a message's own event
// loop, and a failed ASSERT there only leaves the timer's function: the
// message would stay up and the test hang until its limit. A failed check
// made through here closes every message that is up, and every one that
// opens afterwards while the guard lives, so the waiting call returns and
// the test fails at once.
class CloseMessagesOnFailure {
 public:
  CloseMessagesOnFailure() {
    sweep_.setInterval(10);
    QObject::connect(&sweep_, &QTimer::timeout, [] { closeAll(); });
  }
  // True when `held`; otherwise the failure is recorded and the messages go.
  bool check(bool held, const char* what) {
    if (held) return true;
    ADD_FAILURE() << what;
    sweep_.start();
    closeAll();
    return false;
  }

 private:
  static void closeAll() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
  }
  QTimer sweep_;
};

}  // namespace

TEST(ShowMessage, NullTitleAndTextShowAnEmptyBoxWithOneOkButton) {
  QString title = "unset";
  QString text = "unset";
  int buttons = -1;
  CloseMessagesOnFailure guard;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!guard.check(box != nullptr, "no message box is up")) return;
    title = box->windowTitle();
    text = box->text();
    buttons = box->buttons().size();
    box->accept();
  });
  ShowMessage(nullptr, nullptr, 7);
  EXPECT_TRUE(title.isEmpty());
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(buttons, 1);
}

TEST(MessageBoxPrompter, AsksTheFailedQuestionAndAnswersWhatThePersonClicked) {
  for (const QMessageBox::StandardButton click : {QMessageBox::Yes, QMessageBox::No}) {
    QString title;
    CloseMessagesOnFailure guard;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!guard.check(box != nullptr, "no message box is up")) return;
      title = box->windowTitle();
      box->button(click)->click();
    });
    EXPECT_EQ(messageBoxPrompter()->askRetry("Download failed: x"), click == QMessageBox::Yes);
    EXPECT_EQ(title, "Failed");
  }
}

TEST(Prompter, TheSilentOneOpensNothingAndAnswersNo) {
  Prompter* silent = silentPrompter();
  silent->showMessage("text");
  silent->showTitledMessage("title", "text");
  EXPECT_FALSE(silent->askRetry("again?"));
  EXPECT_FALSE(silent->askYesNo("title", "sure?"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A message belongs to the window that is up: over a modal dialog it is that
// dialog's own, so the window manager keeps it above the dialog. A second
// message while the first is up stands apart from it, not on it at the same
// place and size.
TEST(MessageBoxPrompter, AMessageOpensOverTheDialogThatIsUpAndASecondOneApart) {
  QDialog dialog;
  dialog.resize(500, 400);
  dialog.setModal(true);
  dialog.show();
  QPointer<QMessageBox> first, second;
  QWidget* firstBox = nullptr;
  QWidget* firstOwner = nullptr;
  QWindow* firstTransient = nullptr;
  QWidget* secondOwner = nullptr;
  QPoint firstAt, secondAt;
  QSize firstSize;
  CloseMessagesOnFailure guard;
  QTimer::singleShot(0, [&] {
    first = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!guard.check(!first.isNull(), "the first message is not up")) return;
    firstBox = first;
    firstOwner = first->parentWidget();
    firstTransient = first->windowHandle() ? first->windowHandle()->transientParent() : nullptr;
    firstAt = first->pos();
    firstSize = first->size();
    QTimer::singleShot(0, [&] {
      second = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!guard.check(!second.isNull(), "the second message is not up")) return;
      secondOwner = second->parentWidget();
      secondAt = second->pos();
      // Under an X server, a picture of the screen for a person to look at.
      const QString shots = qEnvironmentVariable("REELWARDEN_SHOT_DIR");
      if (!shots.isEmpty() && QTest::qWaitForWindowExposed(second.data()))
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/two_messages_over_a_dialog.png");
      second->accept();
      first->accept();
    });
    messageBoxPrompter()->showMessage("The list could not be saved to \"b\".");
  });
  messageBoxPrompter()->showMessage("The list could not be saved to \"a\".");
  EXPECT_EQ(firstOwner, &dialog);
  EXPECT_EQ(firstTransient, dialog.windowHandle());
  EXPECT_EQ(secondOwner, firstBox);
  EXPECT_NE(secondAt, firstAt) << "the second message hides the first";
  EXPECT_GE((secondAt - firstAt).manhattanLength(), 40);
  dialog.hide();
}

// A dialog the program opens by itself (here the login a site asks for)
// waits until every open message has been read, not only one of them: with
// two messages up, closing either leaves the dialog unopened while the
// other is still up.
TEST(MessageBoxPrompter, ADialogOfItsOwnWaitsUntilEveryOpenMessageIsClosed) {
  for (const bool olderFirst : {true, false}) {
    SCOPED_TRACE(olderFirst ? "the older message closed first" : "the newer message closed first");
    QPointer<QMessageBox> older, newer;
    bool asked = false;
    int closed = 0;
    int dialogs = 0;
    int messagesUpAtDialog = -1;
    CloseMessagesOnFailure guard;
    const auto messagesUp = [] {
      int up = 0;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++up;
      return up;
    };
    // Each tick either answers the dialog, which has opened, or closes the
    // next message; whether the dialog opens after a close is settled before
    // the next tick.
    QTimer drive;
    drive.setInterval(10);
    QObject::connect(&drive, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* login = qobject_cast<LoginYouTuBeDialog*>(w); login && login->isVisible()) {
          ++dialogs;
          messagesUpAtDialog = messagesUp();
          login->reject();
          return;
        }
      }
      if (!asked || closed == 2) return;
      QMessageBox* next = (closed == 0) == olderFirst ? older : newer;
      if (!guard.check(next != nullptr, "a message went away by itself")) return;
      next->done(0);
      ++closed;
    });
    QTimer::singleShot(0, [&] {
      older = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!guard.check(!older.isNull(), "the first message is not up")) return;
      QTimer::singleShot(0, [&] {
        newer = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!guard.check(!newer.isNull() && newer != older, "the second message is not up")) return;
        QTimer::singleShot(0, [&] {
          asked = true;
          drive.start();
          QString name, password;
          EXPECT_FALSE(messageBoxPrompter()->askLogin(&name, &password));
        });
      });
      messageBoxPrompter()->showMessage("The list could not be saved to \"b\".");
    });
    messageBoxPrompter()->showMessage("The list could not be saved to \"a\".");
    drive.stop();
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(messagesUpAtDialog, 0) << "the dialog opened over a message still up";
  }
}
