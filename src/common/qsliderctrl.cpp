#include "qsliderctrl.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "qsliderctrlbtn.h"

qSliderCtrl::qSliderCtrl(QWidget* parent) : QWidget(parent) {}

qSliderCtrl::~qSliderCtrl() {
  delete m_track;
  delete m_fill;
}

bool qSliderCtrl::setBottomImage(QString path) {
  delete m_track;
  m_track = new QPixmap(path);
  m_trackWidth = m_track->width();
  m_trackHeight = m_track->height();
  resize(m_trackWidth, std::max(m_trackHeight, 20));
  return true;
}

bool qSliderCtrl::setTopImage(QString path) {
  delete m_fill;
  m_fill = new QPixmap(path);
  return true;
}

bool qSliderCtrl::setBtnImage(QString path) {
  m_knob = new QSliderCtrlBtn(this);
  connect(m_knob, SIGNAL(mouseMove(QMouseEvent*, int)), this, SLOT(btnMouseMove(QMouseEvent*, int)));
  m_knob->setBtnImage(path);
  // Grows by the width of the knob recorded before this call (none on the
  // first call, so the first call keeps the size).
  if (m_track && !m_track->isNull()) resize(width() + m_knobWidth, height());
  m_knobWidth = m_knob->width();
  m_knobTop = (height() - m_knob->height()) / 2;
  m_knob->move(0, m_knobTop);
  if (m_hideKnob) m_knob->hide();
  m_pos = 0;
  return true;
}

void qSliderCtrl::setBtnHide() {
  if (m_knob) m_knob->hide();
  m_hideKnob = true;
}

void qSliderCtrl::setWidth(int w) { resize(w, 20); }

void qSliderCtrl::setValueRange(qint64 min, qint64 max) {
  m_min = min;
  m_max = max;
}

void qSliderCtrl::setValue(float v) {
  if (v > static_cast<float>(m_max)) {
    m_value = 100.0f;
    m_reach = Reach::Whole;
  } else if (static_cast<float>(m_min) > v || std::isnan(v)) {
    // A share of an unknown total (0 / 0) is shown as nothing done.
    m_value = 0;
    m_reach = Reach::None;
  } else {
    m_value = v;
    // An empty range has nothing between its ends: a value on it is complete.
    m_reach = m_max == m_min ? Reach::Whole : Reach::Share;
  }
  m_fillFromValue = true;
  placeValue();
}

void qSliderCtrl::placeValue() {
  const int W = width();
  switch (m_reach) {
    case Reach::None: m_pos = 0; break;
    case Reach::Whole: m_pos = W; break;
    case Reach::Share:
      m_pos = static_cast<int>(static_cast<double>(W) * (static_cast<double>(m_value) - m_min) /
                               static_cast<double>(m_max - m_min));
      break;
  }
  if (m_knob) m_knob->move(std::max(0, m_pos - m_knobWidth / 2), m_knobTop);
  update();
}

void qSliderCtrl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // A row laid out after its value was set (a restored download, say) would
  // otherwise fill the share of its first width and disagree with its text.
  if (m_fillFromValue) placeValue();
}

double qSliderCtrl::fraction() const {
  // A bar no wider than its knob has no travel; report the start.
  const int travel = width() - m_knobWidth;
  return travel > 0 ? static_cast<double>(m_pos) / travel : 0.0;
}

void qSliderCtrl::placeKnob(int x) {
  if (m_knob) m_knob->move(x, m_knobTop);
}

void qSliderCtrl::report() {
  m_fillFromValue = false;
  repaint();
  emit sendProgressValue(fraction());
}

// Pointer positions are taken in the bar's own coordinates, as the event
// gives them: a screen position less where the window is thought to be goes
// wrong while a window manager is still placing a window that just moved,
// and a click there would land elsewhere or be lost.
void qSliderCtrl::mousePressEvent(QMouseEvent* e) {
  if (!m_pullEnabled) return;
  const int lx = e->pos().x();
  const int hb = m_knobWidth / 2;
  const int W = width();
  if (hb <= lx && lx <= W - hb) {
    if (m_knob) {
      placeKnob(lx - hb);
      m_knob->setStatePress();
    }
    m_pos = lx - hb;
    report();
  }
}

void qSliderCtrl::mouseMoveEvent(QMouseEvent* e) {
  if (!m_pullEnabled) return;
  if (m_knob && !m_knob->getMove()) return;
  const int lx = e->pos().x();
  const int hb = m_knobWidth / 2;
  const int W = width();
  if (lx < hb) {
    m_pos = 0;
  } else if (lx <= W - hb) {
    m_pos = lx - hb;
  } else {
    m_pos = W - m_knobWidth;
  }
  placeKnob(m_pos);
  report();
  qDebug() << fraction();
}

void qSliderCtrl::btnMouseMove(QMouseEvent* e, int x) {
  if (!m_pullEnabled || !m_knob) return;
  // The knob's left edge that keeps the pointer where it took the knob.
  const int p = m_knob->mapToParent(e->pos()).x() - x;
  const int hb = m_knobWidth / 2;
  const int W = width();
  if (hb <= p && p <= W - m_knobWidth) {
    m_pos = p;
  } else if (p <= hb) {
    m_pos = 0;
  } else {
    m_pos = W - m_knobWidth;
  }
  placeKnob(m_pos);
  report();
}

void qSliderCtrl::mouseReleaseEvent(QMouseEvent* e) {
  if (m_knob) m_knob->setStateNormal();
  QWidget::mouseReleaseEvent(e);
}

void qSliderCtrl::enterEvent(QEvent* e) {
  if (m_pullEnabled) {
    setCursor(Qt::PointingHandCursor);
    if (m_hideKnob && m_knob) m_knob->show();
  }
  QWidget::enterEvent(e);
}

void qSliderCtrl::leaveEvent(QEvent* e) {
  if (m_hideKnob && m_knob) m_knob->hide();
  QWidget::leaveEvent(e);
}

void qSliderCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int W = width();
  const int H = height();
  const int bw = m_knobWidth;
  const int hb = bw / 2;
  const int bh = m_trackHeight;
  const int y0 = (H - bh) / 2;
  const int L = m_circleLength;
  const int pos = m_pos;
  const bool haveTrack = m_track && !m_track->isNull();
  const bool haveFill = m_fill && !m_fill->isNull();

  if (m_circle) {
    // Ends and middle are drawn separately so the rounded ends keep their shape.
    if (haveTrack) {
      const int tw = m_track->width();
      painter.drawPixmap(QRect(hb, y0, L, bh), *m_track, QRect(0, 0, L + 1, bh + 1));
      painter.drawPixmap(QRect(W - L - hb, y0, L, bh), *m_track, QRect(tw - L, 0, L + 1, bh + 1));
      painter.drawPixmap(QRect(hb + L, y0, W - 2 * L - bw, bh), *m_track, QRect(L, 0, tw - 2 * L + 1, bh + 1));
    }
    if (haveFill) {
      const int fw = m_fill->width();
      if (pos <= L) {
        painter.drawPixmap(QRect(hb, y0, pos, bh), *m_fill, QRect(0, 0, pos + 1, bh + 1));
      } else if (pos <= 2 * L) {
        painter.drawPixmap(QRect(hb, y0, L, bh), *m_fill, QRect(0, 0, L + 1, bh + 1));
        painter.drawPixmap(QRect(hb + L, y0, pos - L, bh), *m_fill,
                           QRect(fw - (pos - L), 0, pos - L + 1, bh + 1));
      } else {
        painter.drawPixmap(QRect(hb, y0, L, bh), *m_fill, QRect(0, 0, L + 1, bh + 1));
        const int m = pos < fw ? pos - 2 * L : fw - L;
        painter.drawPixmap(QRect(hb + L, y0, pos - 2 * L, bh), *m_fill, QRect(L, 0, m - L + 1, bh + 1));
        painter.drawPixmap(QRect(hb + pos - L, y0, L, bh), *m_fill, QRect(fw - L, 0, L + 1, bh + 1));
      }
    }
  } else {
    if (haveTrack) painter.drawPixmap(QRect(hb, y0, W - bw, bh), *m_track);
    if (haveFill) painter.drawPixmap(QRect(hb, y0, pos, bh), *m_fill);
  }

  if (m_showValue) {
    // Small enough to stand on the baseline at y 11 inside a 14-pixel row.
    QFont small = painter.font();
    small.setPixelSize(10);
    painter.setFont(small);
    // Light where the text lies over the dark fill, dark over the light
    // track, so every percentage stays readable.
    const QString text = QStringLiteral("%1%").arg(static_cast<int>(m_value));
    const int fillEnd = haveFill ? hb + pos : 0;
    painter.setClipRect(QRect(0, 0, fillEnd, H));
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(W / 2, 11, text);
    painter.setClipRect(QRect(fillEnd, 0, qMax(0, W - fillEnd), H));
    painter.setPen(QColor(38, 55, 60));
    painter.drawText(W / 2, 11, text);
  }
}
