/*
 * Confirms a deletion without blocking: OK sends the kind last given to setType out through
 * emitDelete, while Cancel only hides. Hiding keeps the object, so m_type and the tick survive
 * until the next showing.
 */
#include "deletetipdialog.h"

#include "Preferences/preferences.h"
#include "qianyutil.h"

DeleteTipDialog::DeleteTipDialog(QWidget* parent) : QImageDialog(parent) {
  setupUi(this);
  setWindowFlags(Qt::Dialog);
  setWindowTitle(QStringLiteral("Information"));
  m_btnCancel->setBtnImage(QIAnyUtil::getResourcePath() + "/image/Cancel_btn.png");
  m_btnOK->setBtnImage(QIAnyUtil::getResourcePath() + "/image/OK_btn.png");
  SetImageBackgroud(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/Free_Clipharbor.png");
  connect(m_btnCancel, SIGNAL(clicked()), this, SLOT(OnBtnCancel()));
  connect(m_btnOK, SIGNAL(clicked()), this, SLOT(OnBtnOK()));
}

DeleteTipDialog::~DeleteTipDialog() = default;

void DeleteTipDialog::OnBtnOK() {
  // The choice lasts for this run; it reaches the file when the settings are
  // next saved.
  if (checkBox->isChecked()) Preferences::s_showDeleteWindow = false;
  // Sent before hide(), so directly connected slots run while the dialog is still visible.
  emit emitDelete(m_type);
  hide();
}

void DeleteTipDialog::OnBtnClose() { hide(); }

void DeleteTipDialog::OnBtnCancel() { hide(); }
