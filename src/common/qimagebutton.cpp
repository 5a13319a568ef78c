#include "qimagebutton.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "stripframe.h"

namespace {

// Every row of a long list has the same few buttons: one decoded picture per
// file, shared by all of them, instead of one per button. Keyed by the file's
// time and size too, so a picture changed on disk is read again.
QImage sharedPicture(const QString& path) {
  static auto* pictures = new QHash<QString, QImage>;  // GUI thread only; lives to the end
  const QFileInfo file(path);
  const QString key = QStringLiteral("%1|%2|%3")
                          .arg(file.absoluteFilePath())
                          .arg(file.lastModified().toMSecsSinceEpoch())
                          .arg(file.size());
  auto it = pictures->constFind(key);
  if (it != pictures->constEnd()) return *it;
  const QImage picture(path);
  if (!picture.isNull()) pictures->insert(key, picture);
  return picture;
}

}  // namespace

QImageButton::QImageButton(QWidget* parent) : QPushButton(parent) {}

QImageButton::~QImageButton() { delete m_image; }

bool QImageButton::setBtnImage(QString path) {
  delete m_image;
  m_image = new QImage(sharedPicture(path));
  if (m_image->width() == 0) return false;
  setFixedSize(m_image->width() / 4, m_image->height());
  return true;
}

void QImageButton::setCanCursorChaneg(bool change) { m_cursorChange = change; }

void QImageButton::mousePressEvent(QMouseEvent* e) {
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

void QImageButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    if (!isEnabled()) {
      m_state = stripframe::Disabled;
    } else if (m_state == stripframe::Pressed) {
      // Back to normal, not hover, although the pointer is still inside.
      m_state = stripframe::Normal;
      repaint();
    }
  }
  QAbstractButton::mouseReleaseEvent(e);
}

void QImageButton::enterEvent(QEvent* e) {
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

void QImageButton::leaveEvent(QEvent* e) {
  setCursor(Qt::ArrowCursor);
  if (!isEnabled()) {
    m_state = stripframe::Disabled;
  } else if (m_state == stripframe::Hover) {
    m_state = stripframe::Normal;
    repaint();
  }
  QWidget::leaveEvent(e);
}

void QImageButton::paintEvent(QPaintEvent*) {
  if (!m_image) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), *m_image,
                    stripframe::sourceFor(m_state, width(), m_image->width(), m_image->height()));
}

void QImageButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange)
    m_state = isEnabled() ? stripframe::Normal : stripframe::Disabled;
  QAbstractButton::changeEvent(e);
}
