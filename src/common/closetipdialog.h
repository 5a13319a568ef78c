#pragma once
// The question asked when the main window is closed: minimise to the tray or
// exit, with "Don't show it again". OK stores and saves the answer and ends
// the dialog with a code the main window acts on.
#include "closetipdialog_form.h"
#include "qimagedialog.h"

class CloseTipDialog : public QImageDialog, public Ui::CloseTipDialog {
  Q_OBJECT
 public:
  // Result codes of the modal run.
  static constexpr int kResultExit = 0x400;
  static constexpr int kResultMinimize = 0x4000;
  static constexpr int kResultCancel = 0x200000;

  explicit CloseTipDialog(QWidget* parent = nullptr);
  ~CloseTipDialog() override;

 signals:
  void emitResult();

 public slots:
  void OnClose();
  void OnOK();

 protected:
  void paintEvent(QPaintEvent* e) override;
};
