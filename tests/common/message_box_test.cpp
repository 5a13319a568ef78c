// The application's message boxes and the prompter that uses them.
#include <QAbstractButton>
#include <QApplication>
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
