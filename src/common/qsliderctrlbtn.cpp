/*
 * Shows one frame of a four-frame picture, chosen by m_state: 0 at rest, 1 under the pointer, 2
 * held, 3 disabled. The event handlers move the state on and repaint, and hand each event to
 * QPushButton as well so that its own click handling keeps working. While the state is 2, pointer
 * moves go out as the mouseMove signal.
 */
#include "qsliderctrlbtn.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

QSliderCtrlBtn::QSliderCtrlBtn(QWidget* parent) : QPushButton(parent) {}

QSliderCtrlBtn::~QSliderCtrlBtn() { delete m_image; }

bool QSliderCtrlBtn::setBtnImage(QString path) {
  delete m_image;
  m_image = new QImage(path);
  // The division drops a remainder: a picture 83 pixels wide gives a knob 20 wide. An unreadable
  // file gives a knob of size 0 by 0.
  resize(m_image->width() / 4, m_image->height());
  return true;
}

void QSliderCtrlBtn::setStatePress() {
  if (m_state != 2) {
    m_state = 2;
    repaint();
  }
}

void QSliderCtrlBtn::setStateNormal() {
  m_state = 0;
  repaint();
}

void QSliderCtrlBtn::enterEvent(QEvent* e) {
  setCursor(Qt::PointingHandCursor);
  if (!isEnabled()) {
    m_state = 3;
  } else if (m_state != 1) {
    m_state = 1;
    repaint();
  }
  QPushButton::enterEvent(e);
}

void QSliderCtrlBtn::leaveEvent(QEvent* e) {
  // Only the hover state falls back here. State 2 survives, so a drag goes on when the pointer
  // slips off the knob.
  if (!isEnabled()) {
    m_state = 3;
  } else if (m_state == 1) {
    m_state = 0;
    repaint();
  }
  QPushButton::leaveEvent(e);
}

void QSliderCtrlBtn::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    if (!isEnabled()) {
      m_state = 3;
    } else {
      m_pressOffset = e->pos().x();
      if (m_state != 2) {
        m_state = 2;
        repaint();
      }
    }
  }
  QPushButton::mousePressEvent(e);
}

void QSliderCtrlBtn::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    if (!isEnabled()) {
      m_state = 3;
    } else if (m_state == 2) {
      m_state = 0;
      repaint();
    }
  }
  QPushButton::mouseReleaseEvent(e);
}

void QSliderCtrlBtn::mouseMoveEvent(QMouseEvent* e) {
  QPushButton::mouseMoveEvent(e);
  if (m_state == 2) {
    emit mouseMove(e, m_pressOffset);
    // The knob's drag is handled; a pointer that ran ahead of the knob must
    // not reach the bar as a second, differently placed drag.
    e->accept();
  }
}

void QSliderCtrlBtn::changeEvent(QEvent* e) {
  // No repaint is asked for here, because the base class schedules one for this event.
  if (e->type() == QEvent::EnabledChange) m_state = isEnabled() ? 0 : 3;
  QPushButton::changeEvent(e);
}

void QSliderCtrlBtn::paintEvent(QPaintEvent*) {
  if (!m_image) return;
  const int s = (m_state >= 0 && m_state <= 3) ? m_state : 0;
  const int sx = s * width();
  QPainter painter(this);
  // The source runs on to the picture's right edge and the knob's bounds cut it to one frame: with
  // an 80 pixel picture and state 2 it starts at 40, and only columns 40 to 59 show.
  painter.drawImage(QPoint(0, 0), *m_image, QRect(sx, 0, m_image->width() - sx, m_image->height()));
}
