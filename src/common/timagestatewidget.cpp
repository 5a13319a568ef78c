/*
 * Shows the quarter of a picture that m_state selects, stretched over the widget, and passes
 * pointer events on as signals. Hovering switches between states 0 and 1. A press sets state 2,
 * which stays until the owner calls setWidgetState.
 */
#include "timagestatewidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

TImageStateWidget::TImageStateWidget(QWidget* parent) : QWidget(parent) {}

TImageStateWidget::~TImageStateWidget() { delete m_picture; }

bool TImageStateWidget::setWidgetImage(QString path) {
  delete m_picture;
  m_picture = new QPixmap(path);
  // After a failed load the earlier picture is gone too, and paintEvent draws nothing.
  return m_picture->width() != 0;
}

bool TImageStateWidget::setWidgetState(int state) {
  if (state < 0 || state > 2) return false;
  m_state = state;
  repaint();
  return true;
}

void TImageStateWidget::paintEvent(QPaintEvent*) {
  if (!m_picture || m_picture->isNull()) return;
  const int q = m_picture->width() / 4;
  const int k = (m_state >= 0 && m_state <= 2) ? m_state : 0;
  QPainter painter(this);
  // Takes one column more than a quarter: in a picture 400 wide, state 1 reads columns 100 to 200.
  // As k is at most 2, the extra column stays inside the picture.
  painter.drawPixmap(QRect(0, 0, width(), height()), *m_picture, QRect(k * q, 0, q + 1, m_picture->height()));
}

void TImageStateWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_state != 2) {
    m_state = 2;
    repaint();
  }
  emit emitPressEvent();
}

void TImageStateWidget::mouseReleaseEvent(QMouseEvent*) { emit emitReleseEvent(); }

void TImageStateWidget::enterEvent(QEvent*) {
  if (m_state == 0) {
    m_state = 1;
    repaint();
  }
  emit emitEnterEvent();
}

void TImageStateWidget::leaveEvent(QEvent*) {
  if (m_state == 1) {
    m_state = 0;
    repaint();
  }
  emit emitLeaveEvent();
}
