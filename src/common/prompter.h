#pragma once
// What the logic asks of the person at the screen. The logic never opens a
// window itself: it asks through a Prompter. This base class is the silent
// prompter (it shows nothing and answers every question with no); the
// widgets library supplies the message-box prompter and the page host hands
// it to the pages. Tests answer through prompters of their own.
#include <QList>
#include <QString>

class ResourcedItem;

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
  // Confirms a deletion of download rows: kind 1 a row's own delete button,
  // 2 the menu "Delete", 3 "Delete ALL"; true to delete.
  virtual bool confirmDelete(int kind);
  // Offers the resources found for `pageUrl`; `folder` comes in with the
  // proposed download folder and goes out with the one chosen. The index of
  // the chosen item, -1 when nothing was chosen.
  virtual int chooseResource(const QString& pageUrl, QList<ResourcedItem*>* items, QString* folder);
  // Asks for the account a site needs; false when cancelled.
  virtual bool askLogin(QString* name, QString* password);
};

// The prompter that opens nothing and answers no; never null.
Prompter* silentPrompter();
