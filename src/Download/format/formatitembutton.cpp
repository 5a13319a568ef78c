/*
 * Draws the star and reports the mouse through signals. The button does not choose its own look:
 * the tile answers the signals with setItemButtonState.
 */
#include "formatitembutton.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

FormatItemButton::FormatItemButton(QWidget* parent) : QPushButton(parent) {}

FormatItemButton::~FormatItemButton() { delete m_image; }

void FormatItemButton::setItemButtonState(ItemButtonState state) {
  m_state = state;
  repaint();
}

void FormatItemButton::setBtnImage(QString path) {
  delete m_image;
  m_image = new QImage(path);
  update();
}

void FormatItemButton::mousePressEvent(QMouseEvent* e) {
  // Consumed here: a press on the star must not choose the tile.
  if (e->button() == Qt::LeftButton) emit emitMousePress();
  // QPushButton's handler is not called, so a mouse press leads to no clicked().
  e->accept();
}

void FormatItemButton::enterEvent(QEvent*) {
  setCursor(Qt::PointingHandCursor);
  emit emitMouseEnter();
}

void FormatItemButton::leaveEvent(QEvent*) {
  setCursor(Qt::ArrowCursor);
  emit emitMouseLeave();
}

void FormatItemButton::paintEvent(QPaintEvent*) {
  if (!m_image || m_image->isNull() || m_state < 0 || m_state > 2) return;
  // A strip 84 wide gives frames of 21; state 2 copies columns 42 to 62, scaled to the button.
  const int frame = m_image->width() / 4;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(rect(), *m_image, QRect(m_state * frame, 0, frame, m_image->height()));
}
