#pragma once
// The draggable knob of qSliderCtrl: a four-frame picture button that reports
// mouse moves while it is held.
#include <QPushButton>

class QImage;

class QSliderCtrlBtn : public QPushButton {
  Q_OBJECT
 public:
  explicit QSliderCtrlBtn(QWidget* parent = nullptr);
  ~QSliderCtrlBtn() override;

  // Replaces the picture; the knob takes a quarter of its width by its height.
  bool setBtnImage(QString path);
  void setStatePress();
  void setStateNormal();
  bool getMove() const { return true; }
  int state() const { return m_state; }

 signals:
  // A move while pressed; x is where the pointer was inside the knob at the press.
  void mouseMove(QMouseEvent* e, int x);

 protected:
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  int m_pressOffset = 0;
  QImage* m_image = nullptr;
  int m_state = 0;
};
