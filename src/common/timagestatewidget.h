#pragma once
// Shows one frame (normal, hover, pressed) of a picture strip that follows
// the mouse and reports presses, releases, entering and leaving.
#include <QWidget>

class QPixmap;

class TImageStateWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TImageStateWidget(QWidget* parent = nullptr);
  ~TImageStateWidget() override;

  bool setWidgetImage(QString path);
  // 0, 1 or 2; any other value is refused.
  bool setWidgetState(int state);
  int widgetState() const { return m_state; }

 signals:
  void emitPressEvent();
  void emitReleseEvent();
  void emitEnterEvent();
  void emitLeaveEvent();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  QPixmap* m_picture = nullptr;
  int m_state = 0;
};
