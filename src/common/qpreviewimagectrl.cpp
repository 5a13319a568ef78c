/*
 * Shows a picture file, stepping through the frames if it is a GIF. m_picture holds what is
 * painted, either the still picture or a copy of the current frame. The QMovie is never started
 * and serves only as a decoder: a paint starts the timer, and OnTimer advances one frame, replaces
 * m_picture and repaints.
 */
#include "qpreviewimagectrl.h"

#include <QFile>
#include <QMovie>
#include <QPainter>
#include <QPixmap>

QPreviewImageCtrl::QPreviewImageCtrl(QWidget* parent) : QWidget(parent) {
  connect(&m_timer, SIGNAL(timeout()), this, SLOT(OnTimer()));
}

QPreviewImageCtrl::~QPreviewImageCtrl() {
  m_timer.stop();
  delete m_picture;
  delete m_movie;
}

bool QPreviewImageCtrl::isDynamic(QString path) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(6);
  return head == "GIF87a" || head == "GIF89a";
}

void QPreviewImageCtrl::SetImage(QString path) {
  // Setting the same path again does nothing, even if the file has changed on disk.
  if (path == m_path) return;
  if (m_timer.isActive()) m_timer.stop();
  // Must come before LoadPreviewImage, which chooses its branch by this flag.
  m_animated = isDynamic(path);
  LoadPreviewImage(path);
  m_path = path;
  repaint();
}

bool QPreviewImageCtrl::LoadPreviewImage(QString path) {
  delete m_picture;
  m_picture = nullptr;
  if (m_animated) {
    delete m_movie;
    m_movie = new QMovie(path);
    m_movie->jumpToFrame(0);
    m_picture = new QPixmap(m_movie->currentPixmap());
  } else {
    m_picture = new QPixmap(path);
  }
  return true;
}

int QPreviewImageCtrl::currentFrame() const {
  return (m_animated && m_movie) ? m_movie->currentFrameNumber() : -1;
}

bool QPreviewImageCtrl::GetEffective() const {
  return m_picture && m_picture->width() != 0 && m_picture->height() != 0;
}

QRect QPreviewImageCtrl::GetDrawRect() {
  const int pw = m_picture ? m_picture->width() : 0;
  const int ph = m_picture ? m_picture->height() : 0;
  if (m_style == PreviewOwnSize && m_picture) resize(pw, ph);
  const int W = width();
  const int H = height();
  QRect r(QPoint(0, 0), QPoint(W, H));
  if (m_style == PreviewFit && pw != 0 && ph != 0 && H != 0) {
    // At least 1 when the widget is relatively wider than the picture, so the height limits: a 100
    // by 100 picture in 400 by 200 gives ratio 2, w = 200 and left = 100.
    const double ratio = (static_cast<double>(W) * ph) / (static_cast<double>(H) * pw);
    if (ratio >= 1) {
      const int w = (H * pw) / ph;
      const int left = (W - w) / 2;
      r.setLeft(left);
      r.setRight(left + w);
    } else {
      const int h = (W * ph) / pw;
      const int top = (H - h) / 2;
      r.setTop(top);
      r.setBottom(top + h);
    }
  }
  return r;
}

void QPreviewImageCtrl::paintEvent(QPaintEvent*) {
  if (m_picture) {
    const QRect r = GetDrawRect();
    QPainter painter(this);
    painter.drawPixmap(r, *m_picture);
  }
  if (m_dynamicEnabled && m_animated && !m_timer.isActive()) m_timer.start(0);
}

void QPreviewImageCtrl::OnTimer() {
  if (!m_animated || !m_movie) return;
  m_timer.stop();
  const int c = m_movie->currentFrameNumber();
  const int n = m_movie->frameCount();
  if (n == 1) return;
  // Rearmed before the repaint below: paintEvent starts an idle timer with delay 0, which would
  // discard the frame's delay.
  m_timer.start(m_movie->nextFrameDelay());
  // Past the last frame the animation starts over.
  if (!m_movie->jumpToFrame(c + 1)) m_movie->jumpToFrame(0);
  delete m_picture;
  m_picture = new QPixmap(m_movie->currentPixmap());
  repaint();
}
