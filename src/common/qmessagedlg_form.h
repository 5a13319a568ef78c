/*
 * Creates the three picture buttons as children of the dialog, which therefore deletes them, and
 * gives them names and starting texts.
 */
#pragma once
// Form of the framed message dialog; the dialog places the buttons itself.
#include <QDialog>

#include "qimagebutton.h"

class Ui_QMessageDlg {
 public:
  // The pointers hold no valid value until setupUi has run.
  QImageButton* m_btnOk;
  QImageButton* m_btnCancel;
  QImageButton* m_btnClose;

  void setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("QMessageDlg"));
    dialog->resize(400, 300);
    m_btnOk = new QImageButton(dialog);
    m_btnOk->setObjectName(QStringLiteral("m_btnOk"));
    // Only a starting place: loading a picture fixes the button's size, and the dialog moves it
    // when shown.
    m_btnOk->setGeometry(QRect(80, 220, 75, 23));
    m_btnCancel = new QImageButton(dialog);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    m_btnCancel->setGeometry(QRect(230, 220, 75, 23));
    m_btnClose = new QImageButton(dialog);
    m_btnClose->setObjectName(QStringLiteral("m_btnClose"));
    m_btnClose->setGeometry(QRect(310, 30, 75, 23));
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    // Stored but not painted, since QImageButton's paintEvent draws only the strip.
    m_btnOk->QPushButton::setText(QStringLiteral("ok"));
    m_btnCancel->QPushButton::setText(QStringLiteral("cancel"));
    m_btnClose->QPushButton::setText(QStringLiteral("close"));
  }
};

namespace Ui {
class QMessageDlg : public Ui_QMessageDlg {};
}  // namespace Ui
