/*
 * Builds a login dialog from its form, then adds the background, the button pictures and the final
 * positions. OK sends both field texts in a signal and closes; Cancel closes without sending them.
 */
#include "loginyoutubedialog.h"

#include <QDebug>

#include "common/qianyutil.h"

LoginYouTuBeDialog::LoginYouTuBeDialog(QWidget* parent) : QImageDialog(parent, Qt::WindowFlags()) {
  setupUi(this);
  setWindowTitle(QStringLiteral("Login"));
  if (!SetImageBackgroud(QIAnyUtil::getResourcePath() + QStringLiteral("/image/login_YouTube_Bg.png")))
    qDebug() << "Set image backgroud failed!";
  // Needs the widgets setupUi() made, and its moves replace the form's positions.
  initControl();
  connect(m_btnOK, SIGNAL(clicked()), this, SLOT(OnClickedOk()));
  connect(m_btnCancel, SIGNAL(clicked()), this, SLOT(OnClickedCancel()));
}

void LoginYouTuBeDialog::initControl() {
  const QString images = QIAnyUtil::getResourcePath() + QStringLiteral("/image/");
  m_btnOK->setBtnImage(images + QStringLiteral("OK_btn.png"));
  m_btnCancel->setBtnImage(images + QStringLiteral("BTN_Cancel_1.png"));
  m_lineEditName->move(165, 70);
  m_lineEditPassword->move(165, 115);
  m_btnOK->move(106, 145);
  m_btnCancel->move(220, 145);
}

void LoginYouTuBeDialog::OnClickedOk() {
  emit emitNamePWD(m_lineEditName->text(), m_lineEditPassword->text());
  // Callers must compare the result with kResultOk, not with QDialog::Accepted, which is 1.
  done(kResultOk);
}

void LoginYouTuBeDialog::OnClickedCancel() { done(kResultCancel); }
