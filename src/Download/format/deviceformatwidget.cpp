/*
 * Builds a fixed panel of push buttons from a local table and leaves each one reachable through a
 * member pointer. Those pointers hold no valid value until setupUi has run, which the widget's
 * constructor does. The buttons are children of the form, which deletes them.
 */
#include "deviceformatwidget.h"

#include <QCoreApplication>
#include <QPushButton>

void Ui_DeviceFormatWidget::setupUi(QWidget* form) {
  if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("DeviceFormatWidget"));
  form->resize(400, 300);
  form->setWindowTitle(QCoreApplication::translate("DeviceFormatWidget", "Form"));
  // In the order the form creates them.
  const struct {
    // Address of the member to fill, so the loop can store each new button in it.
    QPushButton** button;
    const char* name;
    int x, y;
    const char* text;
  } buttons[] = {
      {&m_btnBlackberry, "m_btnBlackberry", 50, 130, "Blackberry"},
      {&m_btnHTC, "m_btnHTC", 210, 130, "HTC_One"},
      {&m_btnGalaxy, "m_btnGalaxy", 130, 130, "Galaxy"},
      {&m_btniPad, "m_btniPad", 50, 100, "iPad"},
      {&m_btniPhone, "m_btniPhone", 130, 100, "iPhone"},
      {&m_btniPod, "m_btniPod", 210, 100, "iPod"},
      {&m_btnKindle, "m_btnKindle", 50, 160, "Kindle"},
      {&m_btnLG, "m_btnLG", 130, 160, "LG"},
      {&m_btnLumia, "m_btnLumia", 210, 160, "Lumia"},
      {&m_btnMoto_X, "m_btnMoto_X", 50, 190, "Moto_X"},
      {&m_btnNexus, "m_btnNexus", 130, 190, "Nexus"},
      {&m_btnSurface, "m_btnSurface", 210, 190, "Sony"},
      {&pushButton_17, "pushButton_17", 50, 220, "Surface"},
      {&m_btnMP4, "m_btnMP4", 210, 60, "MP4"},
      {&m_btnMP3High, "m_btnMP3High", 50, 60, "MP3-High"},
      {&m_btnMP3High16, "m_btnMP3High16", 130, 60, "MP3-High-16"},
  };
  // Columns start at 50, 130 and 210, so buttons 75 wide leave gaps of 5.
  for (const auto& b : buttons) {
    *b.button = new QPushButton(form);
    (*b.button)->setObjectName(QString::fromLatin1(b.name));
    (*b.button)->setGeometry(QRect(b.x, b.y, 75, 23));
    (*b.button)->setText(QCoreApplication::translate("DeviceFormatWidget", b.text));
  }
  // Matches slots to children by object name, so it must follow the naming above.
  QMetaObject::connectSlotsByName(form);
}

DeviceFormatWidget::DeviceFormatWidget(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }
