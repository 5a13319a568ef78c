#pragma once
// A widget whose whole face is one picture stretched over it; as a top-level
// window it can be moved by dragging anywhere on it.
#include <QWidget>

class QPixmap;

class QImageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit QImageWidget(QWidget* parent = nullptr);
  ~QImageWidget() override;

  // Loads the picture (full path); with fix, the widget takes its size.
  bool SetImageBackgroud(QString path, bool fix);
  bool GetGrabEnable() const { return m_grabEnable; }
  void SetGrabEnable(bool enable) { m_grabEnable = enable; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap* m_background = nullptr;
  bool m_pressed = false;
  bool m_grabEnable = false;
};
