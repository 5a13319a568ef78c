/*
 * Paints a thumbnail in three layers (frame, video picture, state symbol) and turns left releases
 * into a signal. The setters swap pictures and request a repaint; the mouse handlers move m_state
 * between 0 (normal), 1 (hover) and 2 (pressed), which picks the symbol's frame. m_large selects
 * the margins and symbol size, and m_ownsVideo records whether the video picture is the widget's
 * to delete.
 */
#include "mouseimagewidget.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

MouseImageWidget::MouseImageWidget(QWidget* parent) : QWidget(parent) {}

MouseImageWidget::~MouseImageWidget() {
  delete m_background;
  delete m_stateImage;
  dropOwnVideo();
}

// Frees only a picture that setVideoImage loaded; a caller's picture is just forgotten. Clearing
// the flag lets setAllImage store a borrowed pointer right afterwards.
void MouseImageWidget::dropOwnVideo() {
  if (m_ownsVideo) delete m_video;
  m_video = nullptr;
  m_ownsVideo = false;
}

void MouseImageWidget::resizeToBackground() {
  if (m_background) resize(m_background->size());
}

void MouseImageWidget::setAllImage(QString background, QImage* video, QString state) {
  delete m_background;
  m_background = new QPixmap(background);
  delete m_stateImage;
  m_stateImage = new QPixmap(state);
  dropOwnVideo();
  m_video = video;
  resizeToBackground();
  update();
}

void MouseImageWidget::setBackgroundImage(QString path) {
  delete m_background;
  m_background = new QPixmap(path);
  resizeToBackground();
  update();
}

void MouseImageWidget::setStateImage(QString path) {
  delete m_stateImage;
  m_stateImage = new QPixmap(path);
  update();
}

void MouseImageWidget::setVideoImage(QString path) {
  dropOwnVideo();
  m_video = new QImage(path);
  m_ownsVideo = true;
  update();
}

void MouseImageWidget::setMAX(bool large) {
  m_large = large;
  if (large)
    resizeToBackground();
  else
    resize(52, 36);
}

// The margins 22 and 10 are twice the 11 and 5 of the large form in paintEvent, so they must
// change together. A 142 x 90 background gives 120 x 80, even while the small form is showing.
QSize MouseImageWidget::largestVideoSize() const {
  const QSize outer = m_background && !m_background->isNull() ? m_background->size() : size();
  return (outer - QSize(22, 10)).expandedTo(QSize(1, 1));
}

void MouseImageWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int W = width();
  const int H = height();
  if (m_background && !m_background->isNull()) painter.drawPixmap(QRect(0, 0, W, H), *m_background);
  if (m_video && !m_video->isNull()) {
    const QRect inner = m_large ? QRect(11, 5, W - 22, H - 10) : QRect(6, 3, W - 12, H - 6);
    // The picture keeps its shape, on black where it leaves room.
    const QSize shown = m_video->size().scaled(inner.size(), Qt::KeepAspectRatio);
    // A 160 x 80 picture in a 120 x 80 area is shown at 120 x 60, with 10 black rows above and
    // below.
    painter.fillRect(inner, Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(inner.x() + (inner.width() - shown.width()) / 2,
                            inner.y() + (inner.height() - shown.height()) / 2, shown.width(), shown.height()),
                      *m_video);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
  if (m_stateImage && !m_stateImage->isNull()) {
    const int side = m_large ? 55 : 31;
    const int q = m_stateImage->width() / 4;
    // In a strip 220 wide q is 55, so the pressed frame starts at x 110; a state outside 0 to 2
    // counts as normal.
    const int k = (m_state >= 0 && m_state <= 2) ? m_state : 0;
    painter.drawPixmap(QRect((W - side) / 2, (H - side) / 2, side, side), *m_stateImage,
                       QRect(k * q, 0, q + 1, m_stateImage->height()));
  }
}

void MouseImageWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_state != 2) {
    m_state = 2;
    repaint();
  }
  QWidget::mousePressEvent(e);
}

void MouseImageWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    if (m_state == 2) {
      m_state = 1;
      repaint();
    }
    // The base handler still runs on this widget afterwards, so a directly connected receiver must
    // not delete it on the spot.
    emit emitMouseRelease();
  }
  QWidget::mouseReleaseEvent(e);
}

void MouseImageWidget::enterEvent(QEvent* e) {
  setCursor(Qt::PointingHandCursor);
  if (m_state != 1) {
    m_state = 1;
    repaint();
  }
  QWidget::enterEvent(e);
}

void MouseImageWidget::leaveEvent(QEvent* e) {
  setCursor(Qt::ArrowCursor);
  m_state = 0;
  repaint();
  QWidget::leaveEvent(e);
}
