/*
 * Builds the child widgets of the close question at fixed pixel positions. setupUi creates them as
 * children of the dialog, which then owns and deletes them, and calls retranslateUi last for the
 * texts. The member pointers are uninitialised until setupUi has run, so it must come before any
 * use of them.
 */
#pragma once
// Form of the close question.
#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QRadioButton>

#include "dialogformstyle.h"
#include "qimagebutton.h"

class Ui_CloseTipDialog {
 public:
  QRadioButton* m_btnRadioMin;
  QRadioButton* m_btnRadioExit;
  QCheckBox* m_checkBox;
  QImageButton* m_btnOK;
  QImageButton* m_btnCancel;

  void setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("CloseTipDialog"));
    dialog->resize(329, 163);
    QFont font;
    font.setFamily(QStringLiteral("Tahoma"));
    font.setPixelSize(11);  // the forms were laid out at 72 dpi, where points are pixels
    dialog->setFont(font);

    m_btnRadioMin = new QRadioButton(dialog);
    m_btnRadioMin->setObjectName(QStringLiteral("m_btnRadioMin"));
    m_btnRadioMin->setGeometry(QRect(40, 60, 121, 21));
    // Both radio buttons have the dialog as parent, which makes them exclude each other without a
    // button group.
    m_btnRadioExit = new QRadioButton(dialog);
    m_btnRadioExit->setObjectName(QStringLiteral("m_btnRadioExit"));
    m_btnRadioExit->setGeometry(QRect(210, 60, 61, 21));
    m_checkBox = new QCheckBox(dialog);
    m_checkBox->setObjectName(QStringLiteral("m_checkBox"));
    m_checkBox->setGeometry(QRect(20, 110, 141, 21));
    m_checkBox->setStyleSheet(dialogformstyle::checkBoxStyleSheet());
    m_btnOK = new QImageButton(dialog);
    m_btnOK->setObjectName(QStringLiteral("m_btnOK"));
    m_btnOK->setGeometry(QRect(172, 110, 61, 23));
    m_btnCancel = new QImageButton(dialog);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    m_btnCancel->setGeometry(QRect(250, 110, 61, 23));
    // Must follow the creation of the children, since it reaches only those that exist by now.
    for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      dialogformstyle::applyTransparentTextPalette(child);
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    // CloseTipDialog sets its own title after setupUi; a later call of retranslateUi would bring
    // this one back.
    dialog->setWindowTitle(QStringLiteral("Form"));
    m_btnRadioMin->setText(QStringLiteral("Minimize to tray"));
    m_btnRadioExit->setText(QStringLiteral("Exit"));
    m_checkBox->setText(QStringLiteral("Don't show it again"));
    // The qualified name calls QPushButton's setText even if QImageButton has one of its own.
    m_btnOK->QPushButton::setText(QStringLiteral("OK"));
    m_btnCancel->QPushButton::setText(QStringLiteral("Cancel"));
  }
};

namespace Ui {
class CloseTipDialog : public Ui_CloseTipDialog {};
}  // namespace Ui
