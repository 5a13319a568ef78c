/*
 * Builds the about box by hand in the shape of a Qt Designer form: setupUi creates the button and
 * labels at fixed positions, then calls retranslateUi to write their texts. The widgets are
 * children of the dialog, which deletes them, so the class only keeps plain pointers.
 */
#pragma once
// Form of the about box.
#include <QDialog>
#include <QFont>
#include <QLabel>

#include "dialogformstyle.h"
#include "qimagebutton.h"

class Ui_AboutDialog {
 public:
  QImageButton* m_btnOK;
  QLabel* m_labSoftName;
  QLabel* label_2;
  QLabel* label_3;
  QLabel* label_4;
  QLabel* label_7;
  QLabel* label_5;
  QLabel* label_6;

  // Call once per dialog, before using any member, since the pointers are unset until then. An
  // object name the caller has already given is kept.
  void setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("AboutDialog"));
    dialog->resize(540, 487);
    m_btnOK = new QImageButton(dialog);
    m_btnOK->setObjectName(QStringLiteral("m_btnOK"));
    m_btnOK->setGeometry(QRect(195, 380, 75, 23));
    m_labSoftName = makeLabel(dialog, "m_labSoftName", QRect(65, 164, 301, 16));
    label_2 = makeLabel(dialog, "label_2", QRect(65, 188, 341, 16));
    label_3 = makeLabel(dialog, "label_3", QRect(65, 212, 341, 16));
    // Lets a click on the link in the rich text open the web browser; without it the label would
    // only emit linkActivated.
    label_3->setOpenExternalLinks(true);
    label_3->setTextFormat(Qt::RichText);
    label_4 = makeLabel(dialog, "label_4", QRect(65, 236, 341, 16));
    label_7 = makeLabel(dialog, "label_7", QRect(65, 260, 421, 16));
    label_5 = makeLabel(dialog, "label_5", QRect(65, 282, 401, 16));
    label_6 = makeLabel(dialog, "label_6", QRect(65, 306, 391, 16));
    retranslateUi(dialog);
  }

  // Needs the widgets to exist. It also resets the window title to "Dialog", so a caller sets its
  // own title after setupUi.
  void retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    // The qualified name calls QPushButton's setText directly, whatever QImageButton may declare
    // under that name.
    m_btnOK->QPushButton::setText(QStringLiteral("PushButton"));
    m_labSoftName->setText(QStringLiteral("Corvane Free Clipharbor"));
    label_2->setText(QStringLiteral("Version 1.2.0.0 Build 1887 Date 2014-6-25"));
    label_3->setText(QStringLiteral(
        "Website: <a href=\"https://www.example.org/clipharbor\"><span style=\"text-decoration: underline; "
        "color:#099fca;\">https://www.example.org/clipharbor</span></a>"));
    label_4->setText(QStringLiteral("Copyright (C) 2014 Corvane. All rights reserved."));
    label_7->setText(QStringLiteral("This program is protected by copyright law and international treaties."));
    // One sentence split over two labels, label_5 and label_6 below it; change both together.
    label_5->setText(QStringLiteral("Download only videos you have the right to keep, and respect"));
    label_6->setText(QStringLiteral("the terms of use of the sites you visit."));
  }

 private:
  // The palette starts from the label's own, so the style helper receives the inherited colours to
  // work on.
  static QLabel* makeLabel(QDialog* dialog, const char* name, const QRect& geometry) {
    QLabel* label = new QLabel(dialog);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);  // 12 points at the 72 dpi the form was laid out for
    font.setWeight(QFont::Normal);
    label->setFont(font);
    label->setPalette(dialogformstyle::textPalette(label->palette()));
    return label;
  }
};

namespace Ui {
// Gives the form the Ui:: name, so that the dialog class can be called AboutDialog too and inherit
// from it.
class AboutDialog : public Ui_AboutDialog {};
}  // namespace Ui
