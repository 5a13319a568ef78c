/*
 * Creates the widgets of the dialog at fixed pixel positions and leaves images, signals and
 * current values to the class that inherits it. setupUi makes each page before the controls on it,
 * since the page is their parent: they show, hide and move with it. retranslateUi runs at the end
 * because it uses the finished widgets.
 */
#pragma once
// Form of the preferences dialog: three page buttons, the General, Download
// and Location pages in one layout, and Default, OK and Cancel below.
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "common/dialogformstyle.h"
#include "common/qimagebutton.h"
#include "common/qimagewidget.h"

// The pointers hold no valid value until setupUi has run. The widgets belong to their Qt parents,
// which delete them, so nothing needs to be deleted through these members.
class Ui_PreferencesDialog {
 public:
  QImageButton* m_btnGeneral;
  QImageButton* m_btnDownload;
  QImageButton* m_btnLocation;
  QVBoxLayout* m_Layout;
  QImageWidget* m_generalWid;
  QComboBox* m_comboUpdata;
  QRadioButton* m_btnRadioMin;
  QRadioButton* m_btnRadioExit;
  QImageWidget* m_downWid;
  QComboBox* m_comboMaxTask;
  QImageButton* m_btnRepair;
  QImageButton* m_btnReset;
  QImageWidget* m_locationWid;
  QTextEdit* m_textEditDown;
  QImageButton* m_btnDownChange;
  QTextEdit* m_textEditConvert;
  QImageButton* m_btnConChange;
  QImageButton* m_btnDefault;
  QImageButton* m_btnOK;
  QImageButton* m_btnCancel;

  void setupUi(QDialog* dialog) {
    // A name the caller gave the dialog beforehand is kept.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("PreferencesDialog"));
    dialog->resize(445, 410);
    QFont tahoma;
    tahoma.setFamily(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(12);  // the forms were laid out at 72 dpi, where points are pixels

    // Sets the member itself through a reference to the pointer. The position counts from the
    // parent's corner, and the parent is either the dialog or a page.
    auto button = [](QImageButton*& b, QWidget* parent, const char* name, QPoint at) {
      b = new QImageButton(parent);
      b->setObjectName(QString::fromLatin1(name));
      b->move(at);
    };
    // Pages get no position here, as m_Layout places them.
    auto page = [&](QImageWidget*& w, const char* name) {
      w = new QImageWidget(dialog);
      w->setObjectName(QString::fromLatin1(name));
    };
    button(m_btnGeneral, dialog, "m_btnGeneral", QPoint(10, 34));
    button(m_btnDownload, dialog, "m_btnDownload", QPoint(107, 34));
    button(m_btnLocation, dialog, "m_btnLocation", QPoint(204, 34));

    // Made without a parent; the dialog's constructor installs it with setLayout and then adds the
    // pages.
    m_Layout = new QVBoxLayout;
    m_Layout->setObjectName(QStringLiteral("m_Layout"));
    m_Layout->setSpacing(0);
    // Leaves the pages 441 by 256 pixels in a dialog of 445 by 410, from y 70 to y 326, between
    // the page buttons placed at y 34 and the bottom row at y 345.
    m_Layout->setContentsMargins(2, 70, 2, 84);

    page(m_generalWid, "m_generalWid");
    m_comboUpdata = new QComboBox(m_generalWid);
    m_comboUpdata->setObjectName(QStringLiteral("m_comboUpdata"));
    // Counted from the page's corner: with the page at (2, 70), the box stands at (95, 140) in the
    // dialog.
    m_comboUpdata->setGeometry(QRect(93, 70, 250, 22));
    m_comboUpdata->setFont(tahoma);
    m_comboUpdata->setStyleSheet(QStringLiteral("sss"));
    m_comboUpdata->setLayoutDirection(Qt::LeftToRight);
    m_btnRadioMin = new QRadioButton(m_generalWid);
    m_btnRadioMin->setObjectName(QStringLiteral("m_btnRadioMin"));
    m_btnRadioMin->setGeometry(QRect(50, 180, 131, 21));
    m_btnRadioMin->setFont(tahoma);
    m_btnRadioExit = new QRadioButton(m_generalWid);
    m_btnRadioExit->setObjectName(QStringLiteral("m_btnRadioExit"));
    m_btnRadioExit->setGeometry(QRect(260, 180, 51, 21));
    m_btnRadioExit->setFont(tahoma);

    page(m_downWid, "m_downWid");
    m_comboMaxTask = new QComboBox(m_downWid);
    m_comboMaxTask->setObjectName(QStringLiteral("m_comboMaxTask"));
    m_comboMaxTask->setGeometry(QRect(122, 59, 60, 20));
    m_comboMaxTask->setFont(tahoma);
    m_comboMaxTask->setStyleSheet(QStringLiteral("sss"));
    m_comboMaxTask->setEditable(false);
    m_comboMaxTask->setIconSize(QSize(18, 18));
    button(m_btnRepair, m_downWid, "m_btnRepair", QPoint(200, 140));
    button(m_btnReset, m_downWid, "m_btnReset", QPoint(200, 218));

    page(m_locationWid, "m_locationWid");
    // The fields draw no background or border of their own, so the page picture shows behind the
    // paths.
    const QString fieldStyle = QStringLiteral("QTextEdit{background-color:transparent;border:none}");
    m_textEditDown = new QTextEdit(m_locationWid);
    m_textEditDown->setObjectName(QStringLiteral("m_textEditDown"));
    m_textEditDown->setGeometry(QRect(20, 33, 396, 64));
    // Read-only, so a path comes from the settings or the folder chooser and not from typing.
    m_textEditDown->setReadOnly(true);
    m_textEditDown->setFont(tahoma);
    m_textEditDown->setStyleSheet(fieldStyle);
    button(m_btnDownChange, m_locationWid, "m_btnDownChange", QPoint(310, 106));
    m_textEditConvert = new QTextEdit(m_locationWid);
    m_textEditConvert->setObjectName(QStringLiteral("m_textEditConvert"));
    m_textEditConvert->setGeometry(QRect(20, 153, 396, 64));
    m_textEditConvert->setReadOnly(true);
    m_textEditConvert->setFont(tahoma);
    m_textEditConvert->setStyleSheet(fieldStyle);
    button(m_btnConChange, m_locationWid, "m_btnConChange", QPoint(310, 228));

    // Children of the dialog and not of a page, so these three stay in view whichever page is
    // shown.
    button(m_btnDefault, dialog, "m_btnDefault", QPoint(30, 345));
    button(m_btnOK, dialog, "m_btnOK", QPoint(230, 345));
    button(m_btnCancel, dialog, "m_btnCancel", QPoint(330, 345));

    for (QWidget* w : {static_cast<QWidget*>(m_btnRadioMin), static_cast<QWidget*>(m_btnRadioExit)})
      dialogformstyle::applyTransparentTextPalette(w);
    for (QTextEdit* field : {m_textEditDown, m_textEditConvert})
      field->setPalette(dialogformstyle::textPalette(field->palette(), QPalette::Text));
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    // The qualified call runs QPushButton's setText even where QImageButton declares one of its
    // own.
    m_btnGeneral->QPushButton::setText(QStringLiteral("PushButton"));
    m_btnDownload->QPushButton::setText(QStringLiteral("PushButton"));
    m_btnLocation->QPushButton::setText(QStringLiteral("PushButton"));
    m_btnRadioMin->setText(QStringLiteral("Minimize to Tray"));
    m_btnRadioExit->setText(QStringLiteral("Exit"));
    m_btnRepair->QPushButton::setText(QStringLiteral("repair"));
    m_btnReset->QPushButton::setText(QStringLiteral("reset"));
    m_btnDownChange->QPushButton::setText(QStringLiteral("PushButton"));
    m_btnConChange->QPushButton::setText(QStringLiteral("PushButton"));
    m_btnDefault->QPushButton::setText(QStringLiteral("default"));
    m_btnOK->QPushButton::setText(QStringLiteral("Ok"));
    m_btnCancel->QPushButton::setText(QStringLiteral("Cancel"));
  }
};

namespace Ui {
// Shares its name with the dialog class that inherits it; the namespace keeps the two apart.
class PreferencesDialog : public Ui_PreferencesDialog {};
}  // namespace Ui
