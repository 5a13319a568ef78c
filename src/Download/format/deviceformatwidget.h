#pragma once
// A panel of device-profile and audio-format buttons; a form without
// behaviour of its own (the chooser shows devices as tiles).
#include <QWidget>

class QPushButton;

class Ui_DeviceFormatWidget {
 public:
  QPushButton* m_btnBlackberry;
  QPushButton* m_btnHTC;
  QPushButton* m_btnGalaxy;
  QPushButton* m_btniPad;
  QPushButton* m_btniPhone;
  QPushButton* m_btniPod;
  QPushButton* m_btnKindle;
  QPushButton* m_btnLG;
  QPushButton* m_btnLumia;
  QPushButton* m_btnMoto_X;
  QPushButton* m_btnNexus;
  QPushButton* m_btnSurface;
  QPushButton* pushButton_17;
  QPushButton* m_btnMP4;
  QPushButton* m_btnMP3High;
  QPushButton* m_btnMP3High16;
  void setupUi(QWidget* form);
};
namespace Ui {
class DeviceFormatWidget : public Ui_DeviceFormatWidget {};
}  // namespace Ui

class DeviceFormatWidget : public QWidget {
  Q_OBJECT
 public:
  explicit DeviceFormatWidget(QWidget* parent = nullptr);
  const Ui::DeviceFormatWidget& form() const { return ui; }

 private:
  Ui::DeviceFormatWidget ui;
};
