#pragma once
// Push button drawn from one picture strip of four equal frames side by side:
// normal, hover, pressed, disabled. It never draws its own text.
#include <QPushButton>

class QImage;

class QImageButton : public QPushButton {
  Q_OBJECT
 public:
  explicit QImageButton(QWidget* parent = nullptr);
  ~QImageButton() override;

  // Loads the strip from a full path and fixes the size to a quarter of its
  // width by its height. False (size untouched) when the picture has width 0.
  bool setBtnImage(QString path);
  // While set, entering the enabled button shows the pointing hand.
  void setCanCursorChaneg(bool change);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void changeEvent(QEvent* e) override;

  // The loaded strip, null before the first load.
  const QImage* strip() const { return m_image; }

 private:
  QImage* m_image = nullptr;
  int m_state = 0;  // 0 normal, 1 hover, 2 pressed, 3 disabled
  bool m_cursorChange = true;
};
