#pragma once
// What the logic asks of the person at the screen. The logic never opens a
// window itself: it asks through a Prompter. This base class is the silent
// prompter (it shows nothing and answers every question with no); the
// widgets library supplies the message-box prompter and the page host hands
// it to the pages. Tests answer through prompters of their own.
#include <QString>
#include <QStringList>

class Prompter {
 public:
  virtual ~Prompter();
  // A message with one OK button and an empty title.
  virtual void showMessage(const QString& text);
  // A message with one OK button and a title.
  virtual void showTitledMessage(const QString& title, const QString& text);
  // The "Failed" question with Yes and No; true for Yes.
  virtual bool askRetry(const QString& text);
  // A question with Yes and No under the given title; true for Yes.
  virtual bool askYesNo(const QString& title, const QString& text);
  // Files to open, chosen by the user (Qt's own dialog, not the native one);
  // empty when cancelled.
  virtual QStringList chooseOpenFiles(const QString& caption, const QString& folder, const QString& filter);
};

// The prompter that opens nothing and answers no; never null.
Prompter* silentPrompter();
