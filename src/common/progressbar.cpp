/*
 * Keeps progress as a share from 0 to 1 and draws the fill picture and the percentage from it.
 * Both setProgressValue overloads store that share and request a repaint.
 */
#include "progressbar.h"

#include <QPainter>
#include <QPixmap>

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {}

void ProgressBar::setProbarImage(QString background, QString fill, bool resizeToPicture) {
  m_backgroundPath = background;
  m_fillPath = fill;
  if (resizeToPicture) resize(QPixmap(background).size());
}

// Takes the share itself, so the argument's type matters: on the default range 1.0 means 100%,
// while the int 1 means 1%.
void ProgressBar::setProgressValue(double progress) {
  m_progress = progress;
  update();
}

void ProgressBar::setProgressValue(int value) {
  // An empty range has no share to show: treat any value on it as done.
  m_progress = m_max == m_min ? 1.0
                              : static_cast<double>(value - m_min) / static_cast<double>(m_max - m_min);
  update();
}

void ProgressBar::paintEvent(QPaintEvent*) {
  const int W = width();
  const int H = height();
  QPainter painter(this);
  painter.drawPixmap(QRect(0, 0, W, H), QPixmap(m_backgroundPath));
  // A share of 0.25 on a bar 300 wide fills 75 pixels; the percentage is cut, not rounded, so
  // 0.999 reads 99%.
  const int fillWidth = static_cast<int>(W * m_progress);
  painter.drawPixmap(QRect(0, 0, fillWidth, H), QPixmap(m_fillPath));
  QFont small = painter.font();
  small.setPixelSize(10);  // fits above the baseline at y 10
  painter.setFont(small);
  painter.drawText(W / 2, 10, QStringLiteral("%1%2").arg(static_cast<int>(m_progress * 100)).arg("%"));
}
