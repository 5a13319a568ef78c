#pragma once
// What a transfer asks of the person at the screen. The application uses the
// message boxes; tests and tools answer through an object of their own.
#include <QString>

class DownloadPrompter {
 public:
  virtual ~DownloadPrompter();
  // A message with one OK button and an empty title.
  virtual void showMessage(const QString& text) = 0;
  // The "Failed" question with Yes and No; true for Yes.
  virtual bool askRetry(const QString& text) = 0;
};

// The message boxes of the application (ShowMessage and a Yes/No box titled
// "Failed"); needs a QApplication.
DownloadPrompter* messageBoxPrompter();
