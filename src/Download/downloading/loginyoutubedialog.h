#pragma once
// The dialog that asks for the account a site script needs: a name field, a
// password field, OK (result 1024) and Cancel (result 4194304).
#include "common/qimagedialog.h"
#include "loginyoutubedialog_form.h"

class LoginYouTuBeDialog : public QImageDialog, private Ui::LoginYouTuBeDialog {
  Q_OBJECT

 public:
  explicit LoginYouTuBeDialog(QWidget* parent = nullptr);

  void initControl();
  QString GetUerName() const { return m_lineEditName->text(); }
  QString GetPwd() const { return m_lineEditPassword->text(); }

  static constexpr int kResultOk = 0x400;
  static constexpr int kResultCancel = 0x400000;

 signals:
  void emitNamePWD(QString name, QString pwd);

 public slots:
  void OnClickedOk();
  void OnClickedCancel();
};
