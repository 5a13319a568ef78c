#pragma once
// Four-frame picture button that also draws a centred white caption.
#include <QPoint>
#include <QPushButton>
#include <QRect>

class QImage;

class QTextImageButton : public QPushButton {
  Q_OBJECT
 public:
  explicit QTextImageButton(QWidget* parent = nullptr);
  ~QTextImageButton() override;

  // Loads the strip, stores the caption, turns caption drawing on, fixes the
  // size to a quarter of the strip by its height and makes the whole button
  // the text box.
  bool setBtnImageAndText(QString image, QString text);
  void setShowText(bool show);
  // Replaces the caption and schedules a repaint.
  void setText(QString text);
  void setTextRect(QRect rect);
  // Moves the text box's left and top edges; its right and bottom stay.
  void setTextPOS(int x, int y);
  void setCanCursorChaneg(bool change);

  QString text() const { return m_text; }
  QRect textRect() const { return m_textRect; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  QImage* m_image = nullptr;
  QString m_text;
  QRect m_textRect;
  QPoint m_textPos;
  int m_state = 0;
  bool m_showText = false;
  bool m_cursorChange = true;
};
