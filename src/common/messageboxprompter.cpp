#include <QApplication>
#include <QEventLoop>
#include <QList>
#include <QMessageBox>
#include <QPointer>

#include "Download/downloading/loginyoutubedialog.h"
#include "Download/downloading/videoresourcedialog.h"
#include "deletetipdialog.h"
#include "messagebox.h"

namespace {

// How far each further open resource choice, or message, stands from the
// one before.
constexpr int kChoiceOffset = 40;

// The window a message belongs over: the modal dialog that is up, else the
// active window. A message of its own would be a window of no owner, which
// the window manager may place under the dialog the user is looking at.
QWidget* messageOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

// The message and question boxes that are open, oldest first.
QList<QPointer<QMessageBox>>& openMessages() {
  static QList<QPointer<QMessageBox>> boxes;
  return boxes;
}

// Runs a message or question box over the window that is up; the box's answer.
int runMessage(QMessageBox& box) {
  QWidget* owner = box.parentWidget();
  // A message that comes while another is up would be centred on it at the
  // same place and size, so that OK on it would seem to do nothing: it
  // stands below and to the right instead.
  if (qobject_cast<QMessageBox*>(owner) && owner->isVisible()) {
    box.adjustSize();
    box.move(owner->pos() + QPoint(kChoiceOffset, kChoiceOffset));
  }
  openMessages().append(&box);
  const int answer = box.exec();
  openMessages().removeAll(&box);
  return answer;
}

// A dialog the program opens by itself (the resource choice when an analysis
// ends, the login a site asks for) is modal and would cover a message that
// is open, leaving it unreadable until the dialog is done. It opens once the
// open messages have been read instead. Returns early only when the event
// loops are told to end (the program is closing).
void waitForOpenMessages() {
  for (;;) {
    openMessages().removeAll(nullptr);
    QMessageBox* open = nullptr;
    for (const QPointer<QMessageBox>& box : openMessages())
      if (box->isVisible()) open = box;
    if (!open) return;
    QEventLoop loop;
    bool closed = false;
    const auto done = [&] {
      closed = true;
      loop.quit();
    };
    QObject::connect(open, &QDialog::finished, &loop, done);
    QObject::connect(open, &QObject::destroyed, &loop, done);
    loop.exec();
    if (!closed) return;
  }
}

}  // namespace

void ShowMessage(const char* text, const char* title, unsigned int /*ignored*/) {
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(title ? title : ""),
                  QString::fromUtf8(text ? text : ""), QMessageBox::Ok, messageOwner());
  runMessage(box);
}

namespace {

class MessageBoxPrompter final : public Prompter {
 public:
  void showMessage(const QString& text) override {
    ShowMessage(text.toUtf8().constData(), "", 0);
  }
  void showTitledMessage(const QString& title, const QString& text) override {
    ShowMessage(text.toUtf8().constData(), title.toUtf8().constData(), 0);
  }
  bool askRetry(const QString& text) override {
    return askYesNo(QStringLiteral("Failed"), text);
  }
  bool askYesNo(const QString& title, const QString& text) override {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No, messageOwner());
    // As QMessageBox::information makes it: the accepting button is the default.
    box.setDefaultButton(QMessageBox::Yes);
    return runMessage(box) == QMessageBox::Yes;
  }
  bool confirmDelete(int kind) override {
    DeleteTipDialog dialog(nullptr);
    dialog.setType(kind);
    bool confirmed = false;
    QObject::connect(&dialog, &DeleteTipDialog::emitDelete, [&](int) { confirmed = true; });
    dialog.exec();
    return confirmed;
  }
  int chooseResource(const QString& pageUrl, QList<ResourcedItem*>* items, QString* folder) override {
    waitForOpenMessages();
    // Made for each choice and gone afterwards.
    VideoResourceDialog dialog(nullptr);
    dialog.setResoured(items);
    dialog.setURL(pageUrl);
    if (folder) dialog.setDownPath(*folder);
    // Two rows analysed at once ask while the first choice is still open:
    // the later dialog stands below and to the right of the one before,
    // not exactly on top of it where it would seem lost.
    static QList<QPointer<VideoResourceDialog>> openChoices;
    openChoices.removeAll(nullptr);
    if (!openChoices.isEmpty() && openChoices.last()->isVisible())
      dialog.move(openChoices.last()->pos() + QPoint(kChoiceOffset, kChoiceOffset));
    openChoices.append(&dialog);
    dialog.exec();
    openChoices.removeAll(&dialog);
    if (folder) *folder = dialog.getDownPath();
    return dialog.getIndex();
  }
  bool askLogin(QString* name, QString* password) override {
    waitForOpenMessages();
    LoginYouTuBeDialog dialog(nullptr);
    if (dialog.exec() != LoginYouTuBeDialog::kResultOk) return false;
    *name = dialog.GetUerName();
    *password = dialog.GetPwd();
    return true;
  }
};

}  // namespace

Prompter* messageBoxPrompter() {
  static MessageBoxPrompter prompter;
  return &prompter;
}

namespace {
Prompter*& currentPrompter() {
  static Prompter* prompter = nullptr;
  return prompter;
}
}  // namespace

Prompter* appPrompter() {
  Prompter* prompter = currentPrompter();
  return prompter ? prompter : messageBoxPrompter();
}

Prompter* setAppPrompter(Prompter* prompter) {
  Prompter* before = appPrompter();
  currentPrompter() = prompter;
  return before;
}
