/*
 * Lays out the delete question: two picture buttons and a check box at fixed pixel positions.
 * setupUi creates them with the dialog as parent and owner, styles them and finishes with
 * retranslateUi; the pointers must not be used before that.
 */
#pragma once
// Form of the delete question.
#include <QCheckBox>
#include <QDialog>
#include <QFont>

#include "dialogformstyle.h"
#include "qimagebutton.h"

class Ui_DeleteTipDialog {
 public:
  QImageButton* m_btnOK;
  QImageButton* m_btnCancel;
  QCheckBox* checkBox;

  void setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("DeleteTipDialog"));
    dialog->resize(449, 187);
    QFont font;
    font.setFamily(QStringLiteral("Tahoma"));
    font.setPixelSize(11);  // the forms were laid out at 72 dpi, where points are pixels
    dialog->setFont(font);

    m_btnOK = new QImageButton(dialog);
    m_btnOK->setObjectName(QStringLiteral("m_btnOK"));
    m_btnOK->setGeometry(QRect(235, 100, 75, 23));
    m_btnCancel = new QImageButton(dialog);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    m_btnCancel->setGeometry(QRect(340, 100, 75, 23));
    checkBox = new QCheckBox(dialog);
    checkBox->setObjectName(QStringLiteral("checkBox"));
    checkBox->setGeometry(QRect(30, 100, 141, 21));
    checkBox->setStyleSheet(dialogformstyle::checkBoxStyleSheet());
    // Placed after the last child is created, because a widget added later would keep its default
    // palette.
    for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      dialogformstyle::applyTransparentTextPalette(child);
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    // Overwritten by the title DeleteTipDialog sets after setupUi, so that order matters.
    dialog->setWindowTitle(QStringLiteral("Form"));
    // Calls QPushButton's version by name, whatever QImageButton declares.
    m_btnOK->QPushButton::setText(QStringLiteral("PushButton"));
    m_btnCancel->QPushButton::setText(QStringLiteral("PushButton"));
    checkBox->setText(QStringLiteral("Don't show it again"));
  }
};

namespace Ui {
class DeleteTipDialog : public Ui_DeleteTipDialog {};
}  // namespace Ui
