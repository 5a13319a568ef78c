#include "qimagedialog.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "qianyutil.h"

QPointer<QImageDialog> QImageDialog::s_single;

namespace {
QPoint roundedGlobal(const QMouseEvent* e) {
  const QPointF g = e->screenPos();
  return QPoint(static_cast<int>(std::floor(g.x() + 0.5)), static_cast<int>(std::floor(g.y() + 0.5)));
}
}  // namespace

QImageDialog::QImageDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

QImageDialog::~QImageDialog() { delete m_background; }

bool QImageDialog::SetImageBackgroud(QString path) {
  delete m_background;
  m_background = new QImage(path);
  setFixedSize(m_background->width(), m_background->height());
  // Kept from its "/image" part on so painting finds the picture of the
  // current skin. Below the resource folder the search starts after that
  // folder, whose own name may hold "/image" (a folder named "imagery").
  const QString root = QIAnyUtil::getResourcePath() + QIAnyUtil::Update();
  const int from = path.startsWith(root + QLatin1Char('/')) ? root.length() : 0;
  const int at = path.indexOf(QLatin1String("/image"), from);
  m_picPathIsRelative = at >= 0;
  m_picPath = m_picPathIsRelative ? path.mid(at) : path;
  update();
  return true;
}

QImageDialog* QImageDialog::GetSingle(QWidget* parent) {
  // A QPointer: once the parent has deleted the dialog the next caller gets a
  // new one instead of a dangling pointer.
  if (!s_single) s_single = new QImageDialog(parent);
  return s_single;
}

void QImageDialog::setTranslucentStart() {
  if (!m_fadeTimer) {
    m_fadeTimer = new QTimer(this);
    connect(m_fadeTimer, SIGNAL(timeout()), this, SLOT(UpdateTime()));
  }
  m_fadeTimer->start(1500);
  setWindowOpacity(1.0);
}

void QImageDialog::UpdateTime() {
  const double o = windowOpacity();
  if (m_fadeTimer && o > 0.9) m_fadeTimer->start(200);
  setWindowOpacity(std::max(0.0, o - 0.1));
  if (o < 0.1) {
    // Without a compositor opacity changes nothing on screen: a faded notice
    // would stay, framed, until closed by hand. It goes at the end of its fade.
    if (m_fadeTimer) m_fadeTimer->stop();
    hide();
    deleteLater();
  }
}

void QImageDialog::mousePressEvent(QMouseEvent* e) {
  // Measured from the dialog's own face, so the drag band is the face's rows
  // 1..36 whether or not the window manager adds a frame.
  m_pressOffset = roundedGlobal(e) - geometry().topLeft();
  if (e->button() == Qt::LeftButton) m_pressed = true;
  QWidget::mousePressEvent(e);
}

void QImageDialog::mouseMoveEvent(QMouseEvent* e) {
  if (m_pressed && m_canDrag && m_pressOffset.y() >= 1 && m_pressOffset.y() < 37) {
    // move() places the frame's corner: take the frame's margin off so the
    // press point stays under the pointer on framed windows too.
    const QPoint frameMargin = geometry().topLeft() - frameGeometry().topLeft();
    move(roundedGlobal(e) - m_pressOffset - frameMargin);
  }
  QWidget::mouseMoveEvent(e);
}

void QImageDialog::mouseReleaseEvent(QMouseEvent* e) {
  m_pressed = false;
  QWidget::mouseReleaseEvent(e);
}

void QImageDialog::paintEvent(QPaintEvent*) {
  if (!m_background) return;
  // Read again on every paint so the face follows the current skin folder.
  const QString path = m_picPathIsRelative
                           ? QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + m_picPath
                           : m_picPath;
  QPainter painter(this);
  painter.drawPixmap(QRect(0, 0, width(), height()), QPixmap(path));
}
