/*
 * Builds the bar's child widgets in code and leaves pointers to them for the owning widget.
 * setupUi must run before any of these pointers is read, as none has an initial value. The widgets
 * hang under the form through Qt's parent links and are deleted with it, so nothing here frees
 * them.
 */
#pragma once
// Form of the category bar: four category buttons over a search field.
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QWidget>

#include "common/qimagebutton.h"

class Ui_FormatBtnWidget {
 public:
  QWidget* gridLayoutWidget;
  QGridLayout* m_Layout;
  QImageButton* m_btnVideo;
  QImageButton* m_btnAudio;
  QImageButton* m_btnHD;
  QImageButton* m_btnWeb;
  QHBoxLayout* horizontalLayout_3;
  QLineEdit* m_searchEdit;

  void setupUi(QWidget* form) {
    if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("FormatBtnWidget"));
    form->resize(507, 215);
    gridLayoutWidget = new QWidget(form);
    gridLayoutWidget->setObjectName(QStringLiteral("gridLayoutWidget"));
    gridLayoutWidget->setGeometry(QRect(40, 20, 412, 161));
    m_Layout = new QGridLayout(gridLayoutWidget);
    m_Layout->setObjectName(QStringLiteral("m_Layout"));
    m_Layout->setSpacing(0);
    m_Layout->setContentsMargins(0, 3, 0, 3);
    QFont small;
    small.setPointSize(6);
    // The two arrays run in parallel and their order is the column order: i = 2 fills m_btnHD,
    // names it "m_btnHD" and puts it in column 2. Addresses are stored so that the loop assigns
    // the members themselves.
    QImageButton** buttons[] = {&m_btnVideo, &m_btnAudio, &m_btnHD, &m_btnWeb};
    const char* names[] = {"m_btnVideo", "m_btnAudio", "m_btnHD", "m_btnWeb"};
    for (int i = 0; i < 4; ++i) {
      *buttons[i] = new QImageButton(gridLayoutWidget);
      (*buttons[i])->setObjectName(QString::fromLatin1(names[i]));
      (*buttons[i])->setMaximumWidth(28);
      (*buttons[i])->setFont(small);
      m_Layout->addWidget(*buttons[i], 0, i);
    }
    // Created without a parent; addLayout below hands it to m_Layout.
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setSpacing(0);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setContentsMargins(4, -1, 4, -1);
    m_searchEdit = new QLineEdit(gridLayoutWidget);
    m_searchEdit->setObjectName(QStringLiteral("m_searchEdit"));
    m_searchEdit->setMinimumHeight(25);
    m_searchEdit->setMaximumHeight(31);
    QFont tahoma;
    tahoma.setFamily(QStringLiteral("Tahoma"));
    tahoma.setPointSize(11);
    m_searchEdit->setFont(tahoma);
    horizontalLayout_3->addWidget(m_searchEdit);
    m_Layout->addLayout(horizontalLayout_3, 1, 0);
    retranslateUi(form);
    // Finds children by object name, so it has to follow the naming of every widget above.
    QMetaObject::connectSlotsByName(form);
  }

  void retranslateUi(QWidget* form) {
    form->setWindowTitle(QCoreApplication::translate("FormatBtnWidget", "Form"));
  }
};

namespace Ui {
class FormatBtnWidget : public Ui_FormatBtnWidget {};
}  // namespace Ui
