/*
 * Builds the chooser's fixed widgets and an empty m_addLayout, which FormatWidget fills with the
 * category bar and the pages. The main layout starts on a carrier widget; FormatWidget then takes
 * it over, along with the view buttons in it, and hides the carrier. OK and Cancel stand outside
 * that layout and are placed by coordinates.
 */
#pragma once
// Form of the format chooser: the four view buttons on top, then the category
// bar and the tile pages, with OK and Cancel on the bottom band.
#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "common/qimagebutton.h"

class Ui_FormatWidget {
 public:
  QWidget* verticalLayoutWidget;
  QVBoxLayout* m_Layout;
  QGridLayout* gridLayout_2;
  QImageButton* m_btnFavotite;
  QImageButton* m_btnFormat;
  QImageButton* m_btnDevice;
  QImageButton* m_btnSearch;
  QVBoxLayout* m_addLayout;
  QImageButton* m_btnOK;
  QImageButton* m_btnCancel;

  void setupUi(QWidget* form) {
    if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("FormatWidget"));
    form->resize(320, 506);
    // Equal limits fix the width at 320, while the height stays free from its start of 506.
    form->setMinimumWidth(320);
    form->setMaximumWidth(320);
    verticalLayoutWidget = new QWidget(form);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    // Holds only until the dialog takes the layout over; the size of 515 by 391 does not shape the
    // dialog.
    verticalLayoutWidget->setGeometry(QRect(10, 10, 515, 391));
    m_Layout = new QVBoxLayout(verticalLayoutWidget);
    m_Layout->setSpacing(0);
    m_Layout->setObjectName(QStringLiteral("m_Layout"));
    // The 47 at the bottom keeps the pages clear of the band that FormatWidget paints over the
    // last 47 rows; change both together.
    m_Layout->setContentsMargins(0, 0, 0, 47);
    gridLayout_2 = new QGridLayout();
    gridLayout_2->setSpacing(6);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    int left = 0, top = 0, bottom = 0;
    // setContentsMargins takes all four sides, so the three to be kept are read first; nullptr
    // skips the right one, which becomes 0.
    gridLayout_2->getContentsMargins(&left, &top, nullptr, &bottom);
    gridLayout_2->setContentsMargins(left, top, 0, bottom);
    m_btnFavotite = button(verticalLayoutWidget, "m_btnFavotite");
    gridLayout_2->addWidget(m_btnFavotite, 0, 0);
    m_btnFormat = button(verticalLayoutWidget, "m_btnFormat");
    gridLayout_2->addWidget(m_btnFormat, 0, 1);
    m_btnDevice = button(verticalLayoutWidget, "m_btnDevice");
    gridLayout_2->addWidget(m_btnDevice, 0, 2);
    m_btnSearch = button(verticalLayoutWidget, "m_btnSearch");
    gridLayout_2->addWidget(m_btnSearch, 0, 3);
    m_Layout->addLayout(gridLayout_2);
    m_addLayout = new QVBoxLayout();
    m_addLayout->setSpacing(6);
    m_addLayout->setObjectName(QStringLiteral("m_addLayout"));
    int aTop = 0, aBottom = 0;
    m_addLayout->getContentsMargins(nullptr, &aTop, nullptr, &aBottom);
    // One pixel stays free on the left and right of the bar and pages, as beside the painted band.
    m_addLayout->setContentsMargins(1, aTop, 1, aBottom);
    m_Layout->addLayout(m_addLayout);
    // A child of the form and not of the carrier, so hiding the carrier does not hide it; the same
    // goes for Cancel.
    m_btnOK = button(form, "m_btnOK");
    // A starting place only: FormatWidget's paintEvent moves both buttons.
    m_btnOK->setGeometry(QRect(140, 460, 75, 23));
    m_btnCancel = button(form, "m_btnCancel");
    m_btnCancel->setGeometry(QRect(240, 460, 75, 23));
    retranslateUi(form);
    QMetaObject::connectSlotsByName(form);
  }

  void retranslateUi(QWidget* form) {
    form->setWindowTitle(QCoreApplication::translate("FormatWidget", "Form"));
    m_btnFavotite->setText(QCoreApplication::translate("FormatWidget", "m_btnFavotite"));
    m_btnFormat->setText(QCoreApplication::translate("FormatWidget", "m_btnFormat"));
    m_btnDevice->setText(QCoreApplication::translate("FormatWidget", "m_btnDevice"));
    m_btnSearch->setText(QCoreApplication::translate("FormatWidget", "m_btnSearch"));
    m_btnOK->setText(QCoreApplication::translate("FormatWidget", "OK"));
    m_btnCancel->setText(QCoreApplication::translate("FormatWidget", "Cancel"));
  }

 private:
  static QImageButton* button(QWidget* parent, const char* name) {
    auto* b = new QImageButton(parent);
    // FormatWidget::button finds the buttons by this name, so it must stay the same as the one
    // callers pass there.
    b->setObjectName(QString::fromLatin1(name));
    return b;
  }
};

namespace Ui {
class FormatWidget : public Ui_FormatWidget {};
}  // namespace Ui
