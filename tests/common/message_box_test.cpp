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

#include "common/messagebox.h"

TEST(ShowMessage, NullTitleAndTextShowAnEmptyBoxWithOneOkButton) {
  QString title = "unset";
  QString text = "unset";
  int buttons = -1;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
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
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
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
  QTimer::singleShot(0, [&] {
    first = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_FALSE(first.isNull());
    firstBox = first;
    firstOwner = first->parentWidget();
    firstTransient = first->windowHandle() ? first->windowHandle()->transientParent() : nullptr;
    firstAt = first->pos();
    firstSize = first->size();
    QTimer::singleShot(0, [&] {
      second = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_FALSE(second.isNull());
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
