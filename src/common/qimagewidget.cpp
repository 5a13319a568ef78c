/*
 * Owns one pixmap, paints it stretched over the whole widget, and while grabbing is enabled moves
 * the widget with the pointer from a press of any mouse button until a release.
 */
#include "qimagewidget.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <cmath>

QImageWidget::QImageWidget(QWidget* parent) : QWidget(parent) {}

QImageWidget::~QImageWidget() { delete m_background; }

bool QImageWidget::SetImageBackgroud(QString path, bool fix) {
  delete m_background;
  m_background = new QPixmap(path);
  if (fix) setFixedSize(m_background->width(), m_background->height());
  update();
  return true;
}

void QImageWidget::mousePressEvent(QMouseEvent* e) {
  if (m_grabEnable) m_pressed = true;
  QWidget::mousePressEvent(e);
}

void QImageWidget::mouseReleaseEvent(QMouseEvent* e) {
  m_pressed = false;
  QWidget::mouseReleaseEvent(e);
}

void QImageWidget::mouseMoveEvent(QMouseEvent* e) {
  if (m_grabEnable && m_pressed) {
    // No press offset is kept: the corner jumps under the pointer.
    const QPointF g = e->screenPos();
    // Adding 0.5 before floor rounds to the nearest pixel for negative coordinates too: -3.4
    // becomes floor(-2.9) = -3, where a bare cast of -2.9 would give -2.
    const int x = static_cast<int>(std::floor(g.x() + 0.5));
    const int y = static_cast<int>(std::floor(g.y() + 0.5));
    move(x, y);
    qDebug("%d %d %d", static_cast<int>(e->button()), x, y);
  }
  QWidget::mouseMoveEvent(e);
}

void QImageWidget::paintEvent(QPaintEvent*) {
  if (!m_background) return;
  QPainter painter(this);
  painter.drawPixmap(QRect(0, 0, width(), height()), *m_background);
}
