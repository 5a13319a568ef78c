/*
 * Paints the upper part of a picture scaled over the whole tile and, while m_hover is set, an
 * overlay along the top. setImage loads the picture, sourceRect works out the part to show and
 * paintEvent draws it. Presses and clicks on the close button leave as signals.
 */
#include "roundrectimagewidget.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include "qianyutil.h"
#include "qimagebutton.h"

RoundRectImageWidget::RoundRectImageWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  m_overlay = new QPixmap(QIAnyUtil::getResourcePath() + "/image/urlitem_top.png");
  m_btnClose = new QImageButton(this);
  m_btnClose->setBtnImage(QIAnyUtil::getResourcePath() + "/image/button_close.png");
  m_btnClose->move(133, 4);
  m_btnClose->hide();
  connect(m_btnClose, SIGNAL(clicked()), this, SIGNAL(emitBtnClose()));
}

RoundRectImageWidget::~RoundRectImageWidget() {
  delete m_picture;
  delete m_overlay;
}

void RoundRectImageWidget::setImage(QString path) {
  delete m_picture;
  m_picture = nullptr;
  // Only a regular file is read: a named pipe in the data folder would hold
  // the start until a writer came, a folder shows nothing.
  if (path.isEmpty() || !QFileInfo(path).isFile())
    path = QIAnyUtil::getResourcePath() + "/image/web_icon_nothing.png";
  m_picture = new QPixmap(path);
  repaint();
}

QRect RoundRectImageWidget::sourceRect() const {
  const int W = width();
  const int H = height();
  const int pw = m_picture ? m_picture->width() : 0;
  // An empty tile or picture has no aspect ratio to cut to.
  if (W <= 0 || H <= 0 || pw <= 0) return QRect();
  // A tile of 160 by 100 with a picture 800 wide takes the top 500 rows, so a picture 600 high
  // loses its lowest 100. The cast comes first so that the division keeps its fraction.
  return QRect(0, 0, pw, static_cast<int>(static_cast<double>(H) * pw / W));
}

void RoundRectImageWidget::paintEvent(QPaintEvent*) {
  const QRect source = sourceRect();
  // An empty rectangle also covers a null m_picture, which is dereferenced below.
  if (source.isEmpty()) return;
  QPainter painter(this);
  painter.drawPixmap(QRect(0, 0, width(), height()), *m_picture, source);
  if (m_hover) painter.drawPixmap(QRect(0, 0, width(), m_overlay->height()), *m_overlay);
}

void RoundRectImageWidget::mousePressEvent(QMouseEvent*) { emit emitPress(); }

void RoundRectImageWidget::enterEvent(QEvent* e) {
  m_hover = 1;
  repaint();
  // The button is a child of the tile, so moving the pointer on to it sends the tile no leave
  // event and the button stays visible.
  m_btnClose->show();
  setCursor(Qt::PointingHandCursor);
  QWidget::enterEvent(e);
}

void RoundRectImageWidget::leaveEvent(QEvent* e) {
  m_hover = 0;
  repaint();
  m_btnClose->hide();
  setCursor(Qt::ArrowCursor);
  QWidget::leaveEvent(e);
}
