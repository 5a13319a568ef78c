#include "qtextimagebutton.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "stripframe.h"

QTextImageButton::QTextImageButton(QWidget* parent) : QPushButton(parent) {}

QTextImageButton::~QTextImageButton() { delete m_image; }

bool QTextImageButton::setBtnImageAndText(QString image, QString text) {
  delete m_image;
  m_image = new QImage(image);
  m_text = text;
  m_showText = true;
  setFixedSize(m_image->width() / 4, m_image->height());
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
  m_textRect.setLeft(x);
  m_textRect.setTop(y);
}

void QTextImageButton::setCanCursorChaneg(bool change) { m_cursorChange = change; }

void QTextImageButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    if (!isEnabled()) {
      m_state = stripframe::Disabled;
    } else if (m_state != stripframe::Pressed) {
      m_state = stripframe::Pressed;
      repaint();
    }
  }
  QAbstractButton::mousePressEvent(e);
}

void QTextImageButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    if (!isEnabled()) {
      m_state = stripframe::Disabled;
    } else if (m_state == stripframe::Pressed) {
      m_state = stripframe::Normal;
      repaint();
    }
  }
  QAbstractButton::mouseReleaseEvent(e);
}

void QTextImageButton::enterEvent(QEvent* e) {
  if (isEnabled()) {
    if (m_cursorChange) setCursor(Qt::PointingHandCursor);
    if (m_state != stripframe::Hover) {
      m_state = stripframe::Hover;
      repaint();
    }
  } else {
    m_state = stripframe::Disabled;
  }
  QWidget::enterEvent(e);
}

void QTextImageButton::leaveEvent(QEvent* e) {
  setCursor(Qt::ArrowCursor);
  if (!isEnabled()) {
    m_state = stripframe::Disabled;
  } else if (m_state == stripframe::Hover) {
    m_state = stripframe::Normal;
    repaint();
  }
  QWidget::leaveEvent(e);
}

void QTextImageButton::paintEvent(QPaintEvent*) {
  if (!m_image) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), *m_image,
                    stripframe::sourceFor(m_state, width(), m_image->width(), m_image->height()));
  if (!m_showText) return;
  QFont font(QStringLiteral("Arial"), 11, 63);
  font.setItalic(false);
  painter.setFont(font);
  painter.setPen(QColor(255, 255, 255, 255));
  painter.drawText(m_textRect, Qt::AlignCenter, m_text);
}

void QTextImageButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange)
    m_state = isEnabled() ? stripframe::Normal : stripframe::Disabled;
  QAbstractButton::changeEvent(e);
}
