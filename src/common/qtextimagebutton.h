#pragma once
// Four-frame picture button that also draws a centred white caption.
#include <QPoint>
#include <QRect>

#include "qimagebutton.h"

class QTextImageButton : public QImageButton {
  Q_OBJECT
 public:
  explicit QTextImageButton(QWidget* parent = nullptr);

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

  QString text() const { return m_text; }
  QRect textRect() const { return m_textRect; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString m_text;
  QRect m_textRect;
  QPoint m_textPos;
  bool m_showText = false;
};
