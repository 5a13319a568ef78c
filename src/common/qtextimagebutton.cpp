/*
 * Lets QImageButton paint the picture, then draws the caption over it, centred in a text box of
 * its own. setBtnImageAndText resets that box to the whole button, so setTextRect and setTextPOS
 * take effect only when called after it.
 */
#include "qtextimagebutton.h"

#include <QImage>
#include <QPainter>

QTextImageButton::QTextImageButton(QWidget* parent) : QImageButton(parent) {}

bool QTextImageButton::setBtnImageAndText(QString image, QString text) {
  // Unlike the plain button, an unreadable strip still takes its (empty) size.
  if (!setBtnImage(image)) setFixedSize(0, 0);
  m_text = text;
  m_showText = true;
  m_textRect = QRect(0, 0, width(), height());
  return true;
}

void QTextImageButton::setShowText(bool show) { m_showText = show; }

void QTextImageButton::setText(QString text) {
  m_text = text;
  update();
}

void QTextImageButton::setTextRect(QRect rect) { m_textRect = rect; }

void QTextImageButton::setTextPOS(int x, int y) {
  m_textPos = QPoint(x, y);
  // Moving the left edge narrows the box: in a button 100 wide, x = 10 leaves 90, so the centred
  // caption shifts by 5 pixels.
  m_textRect.setLeft(x);
  m_textRect.setTop(y);
}

void QTextImageButton::paintEvent(QPaintEvent* e) {
  QImageButton::paintEvent(e);
  if (!strip() || !m_showText) return;
  QPainter painter(this);
  QFont font(QStringLiteral("Arial"), 11, 63);
  font.setItalic(false);
  painter.setFont(font);
  painter.setPen(QColor(255, 255, 255, 255));
  painter.drawText(m_textRect, Qt::AlignCenter, m_text);
}
