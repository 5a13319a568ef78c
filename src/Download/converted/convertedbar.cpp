/*
 * Builds one row of fixed-position child widgets, then connects them to the behaviour it inherits
 * from MediaListRow. The constructor runs setupUi first, because useParts takes the pointers
 * setupUi fills in.
 */
#include "convertedbar.h"

#include <QCoreApplication>

#include "Download/downloaded/downedvideoinfowidget.h"
#include "Download/downloaded/mediafileinfo.h"
#include "common/mouseimagewidget.h"
#include "common/qimagebutton.h"
#include "common/retractlabel.h"

void Ui_ConvertedBar::setupUi(QWidget* form) {
  if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("ConvertedBar"));
  form->resize(733, 97);
  m_videoIconWidget = new MouseImageWidget(form);
  m_videoIconWidget->setObjectName(QStringLiteral("m_videoIconWidget"));
  m_videoIconWidget->setGeometry(QRect(30, 10, 101, 80));
  m_labVideoName = new RetractLabel(form);
  m_labVideoName->setObjectName(QStringLiteral("m_labVideoName"));
  m_labVideoName->setGeometry(QRect(150, 12, 411, 22));
  QFont nameFont(QStringLiteral("Tahoma"));
  nameFont.setPointSize(10);
  nameFont.setBold(true);
  m_labVideoName->setFont(nameFont);
  setListTextColour(m_labVideoName, QColor(38, 55, 60));
  m_btnEdit = new QImageButton(form);
  m_btnEdit->setObjectName(QStringLiteral("m_btnEdit"));
  m_btnEdit->setGeometry(QRect(590, 12, 22, 22));
  m_btnClose = new QImageButton(form);
  m_btnClose->setObjectName(QStringLiteral("m_btnClose"));
  m_btnClose->setGeometry(QRect(700, 0, 31, 23));
  m_infoWidget = new DownedVideoinfoWidget(form);
  m_infoWidget->setObjectName(QStringLiteral("m_infoWidget"));
  // DownedVideoinfoWidget resizes itself to 579 by 182 while it is constructed, so the row's own
  // geometry has to be set afterwards.
  m_infoWidget->setGeometry(QRect(150, 37, 301, 31));
  m_infoWidget->setFixedHeight(31);
  retranslateUi(form);
}

void Ui_ConvertedBar::retranslateUi(QWidget* form) {
  auto tr = [](const char* text) { return QCoreApplication::translate("ConvertedBar", text); };
  form->setWindowTitle(tr("Form"));
  // The qualified call runs QLabel's setText itself, not one that RetractLabel may declare.
  m_labVideoName->QLabel::setText(tr("TextLabel"));
  m_btnEdit->setText(tr("PushButton"));
  m_btnClose->setText(tr("PushButton"));
}

ConvertedBar::ConvertedBar(QWidget* parent) : MediaListRow(parent) {
  qRegisterMetaType<QConvertedMouseState>("QConvertedMouseState");
  setupUi(this);
  // Replaces the height of 97 that setupUi gave the form and keeps layouts from stretching the
  // row.
  setFixedHeight(98);
  useParts({m_videoIconWidget, m_labVideoName, m_btnEdit, m_btnClose, m_infoWidget});
  // Signal to signal: a click only passes the request on, and the row does not remove itself here.
  connect(m_btnClose, SIGNAL(clicked()), this, SIGNAL(emitDelete()));
}

void ConvertedBar::setNameLabelText(QString path) { showName(path); }

