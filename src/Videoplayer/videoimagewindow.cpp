/*
 * Holds the picture widget on a black surface and turns mouse input into signals for the page
 * around it. Pictures pass straight through to the widget, while size changes of the video or the
 * window go through fit(), which places it. Artwork replaces the widget and is painted by the
 * surface itself.
 */
#include "videoimagewindow.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>

#include "Videoplayer/playerrules.h"
#include "Videoplayer/qvideoshowwidget.h"

VideoImageWindow::VideoImageWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("VideoImageWindow");
  resize(692, 478);
  m_ImageWidget = new QVideoShowWidget(this);
  m_ImageWidget->setObjectName("m_ImageWidget");
  m_ImageWidget->setGeometry(140, 90, 371, 221);
  // Clicks on the picture belong to the surface.
  m_ImageWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  setMouseTracking(true);
  m_ImageWidget->setMouseTracking(true);
}

VideoImageWindow::~VideoImageWindow() = default;

// A size below 1 is ignored, and the last valid size stays in use.
void VideoImageWindow::setVideoSize(int width, int height) {
  if (width < 1 || height < 1) return;
  m_videoWidth = width;
  m_videoHeight = height;
  qDebug() << "video size" << width << height << "in" << this->width() << this->height();
  fit();
}

// A null rectangle from fitPicture leaves the picture widget where it was.
void VideoImageWindow::fit() {
  const QRect r = player::fitPicture(m_videoWidth, m_videoHeight, width(), height());
  if (!r.isNull()) m_ImageWidget->setGeometry(r);
}

bool VideoImageWindow::showImage(unsigned char* data, unsigned width, unsigned height, unsigned stride) {
  return m_ImageWidget->showImage(data, width, height, stride);
}

void VideoImageWindow::setFrame(player::VideoFrame* frame) { m_ImageWidget->setFrame(frame); }

void VideoImageWindow::setArtwork(const QImage& artwork) {
  m_artwork = artwork;
  // The child widget would cover what paintEvent draws, so it is hidden while there is artwork.
  m_ImageWidget->setVisible(artwork.isNull());
  update();
}

// Hides QWidget's non-virtual function of the same name: it changes no window state, only the flag
// and a signal. The flag is set first because both directions emit the same signal, and a receiver
// has to ask isVideoFullScreen() which one it was.
void VideoImageWindow::showFullScreen() {
  if (m_fullScreen) return;
  m_fullScreen = true;
  emit emitFullScreen();
}

void VideoImageWindow::showNormal() {
  if (!m_fullScreen) return;
  m_fullScreen = false;
  emit emitFullScreen();
  fit();
}

void VideoImageWindow::mousePressEvent(QMouseEvent* e) { m_pressPos = e->globalPos(); }

void VideoImageWindow::mouseReleaseEvent(QMouseEvent* e) {
  // A click without movement toggles playback.
  if (e->globalPos() == m_pressPos) emit emitPlayOrPause();
}

void VideoImageWindow::mouseMoveEvent(QMouseEvent* e) {
  // In a surface 478 high, the signal carries true below y 398, the bottom strip, and false
  // elsewhere.
  if (m_fullScreen) emit emitShowBtn(e->pos().y() > height() - 80);
}

// Left empty because QWidget's version would call mousePressEvent. The second release still
// matches the first press, so a double click in place emits emitPlayOrPause twice.
void VideoImageWindow::mouseDoubleClickEvent(QMouseEvent*) {}

void VideoImageWindow::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void VideoImageWindow::paintEvent(QPaintEvent*) {
  if (m_artwork.isNull()) return;
  QPainter painter(this);
  const QRect r = player::fitPicture(m_artwork.width(), m_artwork.height(), width(), height());
  const bool fits = m_artwork.width() <= width() && m_artwork.height() <= height();
  // Artwork that fits keeps its own size and is not enlarged: 300 by 300 in a 692 by 478 surface
  // is drawn at (196, 89).
  const QSize shown = fits ? m_artwork.size() : r.size();
  painter.drawImage(QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), m_artwork);
}

void VideoImageWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  fit();
}
