#include <QApplication>
#include <QMessageBox>
#include <QList>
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

}  // namespace

void ShowMessage(const char* text, const char* title, unsigned int /*ignored*/) {
  QWidget* owner = messageOwner();
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(title ? title : ""),
                  QString::fromUtf8(text ? text : ""), QMessageBox::Ok, owner);
  // A message that comes while another is up would be centred on it at the
  // same place and size, so that OK on it would seem to do nothing: it
  // stands below and to the right instead.
  if (qobject_cast<QMessageBox*>(owner) && owner->isVisible()) {
    box.adjustSize();
    box.move(owner->pos() + QPoint(kChoiceOffset, kChoiceOffset));
  }
  box.exec();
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
    return QMessageBox::information(messageOwner(), title, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::NoButton) == QMessageBox::Yes;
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
