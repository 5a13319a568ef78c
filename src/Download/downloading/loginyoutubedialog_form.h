/*
 * Lays out a fixed login form in pixels: two labelled fields and two picture buttons, all children
 * of the dialog passed in. setupUi() must run first, because it creates the widgets that the texts
 * are then written to.
 */
#pragma once
// Form of the login dialog.
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>

#include "common/dialogformstyle.h"
#include "common/qimagebutton.h"

class Ui_LoginYouTuBeDialog {
 public:
  // These pointers are unset until setupUi() runs; afterwards the dialog owns the widgets and
  // deletes them.
  QImageButton* m_btnOK;
  QImageButton* m_btnCancel;
  QLabel* label;
  QLineEdit* m_lineEditName;
  QLabel* label_2;
  QLineEdit* m_lineEditPassword;

  void setupUi(QDialog* dialog) {
    // A name the caller gave the dialog earlier is kept.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("LoginYouTuBeDialog"));
    dialog->resize(450, 231);
    QFont font;
    font.setFamily(QStringLiteral("Tahoma"));
    // A size in pixels, not points, keeps the text in step with the pixel geometry below on
    // screens of other densities.
    font.setPixelSize(11);
    dialog->setFont(font);

    m_btnOK = new QImageButton(dialog);
    m_btnOK->setObjectName(QStringLiteral("m_btnOK"));
    m_btnOK->setGeometry(QRect(110, 160, 81, 32));
    m_btnCancel = new QImageButton(dialog);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    m_btnCancel->setGeometry(QRect(240, 160, 81, 32));
    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(QRect(91, 70, 69, 16));
    m_lineEditName = new QLineEdit(dialog);
    m_lineEditName->setObjectName(QStringLiteral("m_lineEditName"));
    m_lineEditName->setGeometry(QRect(168, 70, 142, 21));
    label_2 = new QLabel(dialog);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(QRect(91, 110, 64, 16));
    m_lineEditPassword = new QLineEdit(dialog);
    m_lineEditPassword->setObjectName(QStringLiteral("m_lineEditPassword"));
    m_lineEditPassword->setGeometry(QRect(170, 110, 142, 21));
    m_lineEditPassword->setEchoMode(QLineEdit::Password);
    m_lineEditPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                            Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    dialogformstyle::applyTransparentTextPalette(label);
    dialogformstyle::applyTransparentTextPalette(label_2);
    retranslateUi(dialog);
    // Looks for slots named on_<object>_<signal>, so it has to come after the object names are
    // set.
    QMetaObject::connectSlotsByName(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(QCoreApplication::translate("LoginYouTuBeDialog", "Dialog"));
    // The qualified call reaches QPushButton's own setText, even if QImageButton declares another.
    m_btnOK->QPushButton::setText(QCoreApplication::translate("LoginYouTuBeDialog", "OK"));
    m_btnCancel->QPushButton::setText(QCoreApplication::translate("LoginYouTuBeDialog", "Cancel"));
    label->setText(QCoreApplication::translate("LoginYouTuBeDialog", "UserName:"));
    label_2->setText(QCoreApplication::translate("LoginYouTuBeDialog", "Password:"));
  }
};

namespace Ui {
class LoginYouTuBeDialog : public Ui_LoginYouTuBeDialog {};
}  // namespace Ui
