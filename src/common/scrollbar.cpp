/*
 * Paints the bar as two flat rectangles, the groove and the band from handleRect, and connects the
 * optional arrow buttons to UP and DOWN. Those change the value through setValue, whose signals
 * let a connected view follow.
 */
#include "scrollbar.h"

#include <QPainter>
#include <QPixmap>

#include "qimagebutton.h"

ScrollBar::ScrollBar(QWidget* parent) : QScrollBar(parent) {}

ScrollBar::~ScrollBar() {
  delete m_groove;
  delete m_handle;
  delete m_handleMiddle;
  delete m_btnUp;
  delete m_btnDown;
}

void ScrollBar::setImageBackground(QString path) {
  delete m_groove;
  m_groove = new QPixmap(path);
  update();
}

void ScrollBar::setImageSlider(QString path) {
  delete m_handle;
  m_handle = new QPixmap(path);
  update();
}

void ScrollBar::setImageSliderMiddle(QString path) {
  delete m_handleMiddle;
  m_handleMiddle = new QPixmap(path);
  update();
}

void ScrollBar::setImageUpallow(QString path) {
  delete m_btnUp;
  // Only created here; placing it is left to the user of upButton(). A second call deletes the
  // earlier button, so pointers to it must not be kept.
  m_btnUp = new QImageButton(this);
  m_btnUp->setBtnImage(path);
  connect(m_btnUp, SIGNAL(clicked()), this, SLOT(UP()));
  update();
}

void ScrollBar::setImageDownallow(QString path) {
  delete m_btnDown;
  m_btnDown = new QImageButton(this);
  m_btnDown->setBtnImage(path);
  connect(m_btnDown, SIGNAL(clicked()), this, SLOT(DOWN()));
  update();
}

void ScrollBar::UP() {
  // Stops at 0: from 50 it goes to 30, from 15 to 0.
  setValue(value() - 20 > 0 ? value() - 20 : 0);
  update();
}

void ScrollBar::DOWN() {
  setValue(value() + 20 < maximum() ? value() + 20 : maximum());
  update();
}

QRect ScrollBar::handleRect() const {
  const double span = static_cast<double>(pageStep()) + maximum();
  // Nothing to scroll through: the handle fills the whole groove.
  if (span <= 0) return QRect(0, 0, width(), height());
  // With height 200, page step 100 and maximum 300, value 150 gives top 75 and length 50; at value
  // 300 the handle ends exactly at 200.
  const int top = static_cast<int>(height() * (value() / span));
  const int length = static_cast<int>(pageStep() / span * height());
  return QRect(0, top, width(), length);
}

void ScrollBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, width(), height()), QColor(214, 214, 214));
  painter.fillRect(handleRect(), QColor(174, 176, 164));
}
