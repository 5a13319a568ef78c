/*
 * Places the tile's two child widgets by fixed geometry, with no layout. setupUi must run before
 * either pointer is used. The form owns both children, so they go with it and not with this class.
 */
#pragma once
// Form of the format tile: the label under the icon and the star.
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include "formatitembutton.h"

class Ui_FormatItem {
 public:
  QLabel* m_labName;
  FormatItemButton* m_btnFav;

  void setupUi(QWidget* form) {
    if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("FormatItem"));
    form->setFixedSize(90, 116);
    m_labName = new QLabel(form);
    m_labName->setObjectName(QStringLiteral("m_labName"));
    m_labName->setGeometry(QRect(0, 87, 90, 31));
    m_labName->setFixedWidth(90);
    QFont font;
    font.setPointSize(9);
    m_labName->setFont(font);
    m_labName->setFocusPolicy(Qt::ClickFocus);
    m_labName->setFrameShape(QFrame::NoFrame);
    m_labName->setTextFormat(Qt::AutoText);
    m_labName->setAlignment(Qt::AlignCenter);
    m_labName->setWordWrap(true);
    m_btnFav = new FormatItemButton(form);
    m_btnFav->setObjectName(QStringLiteral("m_btnFav"));
    // Made after the label, so the star lies above it where they overlap (rows 87 to 92) and gets
    // the mouse there.
    m_btnFav->setGeometry(QRect(70, 70, 21, 23));
    retranslateUi(form);
    // Connects only slots named on_object_signal; FormatItem has none and connects the star by
    // hand.
    QMetaObject::connectSlotsByName(form);
  }

  void retranslateUi(QWidget* form) {
    form->setWindowTitle(QCoreApplication::translate("FormatItem", "Form"));
    m_labName->setText(QCoreApplication::translate("FormatItem", "name"));
    m_btnFav->setText(QCoreApplication::translate("FormatItem", "PushButton"));
  }
};

namespace Ui {
class FormatItem : public Ui_FormatItem {};
}  // namespace Ui
