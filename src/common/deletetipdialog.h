#pragma once
// Confirmation asked before rows are deleted. The list sets the kind of
// deletion, shows the dialog without blocking and gets the kind back from
// emitDelete(int) when the user confirms.
#include "deletetipdialog_form.h"
#include "qimagedialog.h"

class DeleteTipDialog : public QImageDialog, public Ui::DeleteTipDialog {
  Q_OBJECT
 public:
  explicit DeleteTipDialog(QWidget* parent = nullptr);
  ~DeleteTipDialog() override;

  void setType(int type) { m_type = type; }

 signals:
  void emitDelete(int type);

 public slots:
  void OnBtnOK();
  void OnBtnClose();
  void OnBtnCancel();

 private:
  int m_type = -1;
};
