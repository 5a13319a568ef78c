/*
 * Puts a transfer's messages and retry question to the user through message boxes.
 */
#include "downloadprompter.h"

#include <QMessageBox>

#include "common/qianyutil.h"

DownloadPrompter::~DownloadPrompter() = default;

namespace {

class MessageBoxPrompter final : public DownloadPrompter {
 public:
  void showMessage(const QString& text) override {
    ShowMessage(text.toUtf8().constData(), "", 0);
  }
  bool askRetry(const QString& text) override {
    // Closing the box without an answer does not count as Yes.
    return QMessageBox::information(nullptr, QStringLiteral("Failed"), text,
                                    QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::NoButton) == QMessageBox::Yes;
  }
};

}  // namespace

DownloadPrompter* messageBoxPrompter() {
  // One static object serves all callers, who must not delete it.
  static MessageBoxPrompter prompter;
  return &prompter;
}
