#pragma once
// Horizontal bar painted from pictures: a track, a fill that grows with the
// value, an optional draggable knob and an optional percentage. Clicks and
// drags report the new position as a fraction 0..1.
#include <QWidget>

class QPixmap;
class QSliderCtrlBtn;

class qSliderCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit qSliderCtrl(QWidget* parent = nullptr);
  ~qSliderCtrl() override;

  bool setBottomImage(QString path);
  bool setTopImage(QString path);
  // Creates the knob; call once, after setBottomImage.
  bool setBtnImage(QString path);
  void setCircle(bool circle) { m_circle = circle; }
  void setCircleLenght(int length) { m_circleLength = length; }
  void setEnabledPull(bool enabled) { m_pullEnabled = enabled; }
  void setShowValue(bool show) { m_showValue = show; }
  void setBtnHide();
  void setWidth(int w);
  void setValueRange(qint64 min, qint64 max);
  void setValue(float v);
  float getValue() const { return m_value; }

  // Length of the fill band in pixels, and the knob (null when none).
  int position() const { return m_pos; }
  QSliderCtrlBtn* knob() const { return m_knob; }

 signals:
  void sendProgressValue(double fraction);

 public slots:
  void btnMouseMove(QMouseEvent* e, int x);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Places the fill (and the knob) for the value at the current width.
  void placeValue();
  double fraction() const;
  void placeKnob(int x);
  void report();

  QPixmap* m_track = nullptr;
  int m_trackWidth = 0;
  int m_trackHeight = 0;
  QPixmap* m_fill = nullptr;
  QSliderCtrlBtn* m_knob = nullptr;
  int m_pos = 0;
  qint64 m_min = 0;
  qint64 m_max = 100;
  float m_value = 0;
  int m_knobTop = 0;
  int m_knobWidth = 0;
  bool m_hideKnob = false;
  bool m_circle = false;
  int m_circleLength = 5;
  bool m_pullEnabled = true;
  bool m_showValue = false;
  // The fill shows the value last set, not a position the pointer chose: a
  // new width places it again.
  bool m_fillFromValue = true;
  enum class Reach { None, Share, Whole } m_reach = Reach::None;
};
