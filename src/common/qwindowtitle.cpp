/*
 * Sets up the bar from its form and turns button clicks and drags into signals. A press stores
 * where the pointer sits inside the bar, and each move until the release reports where the bar's
 * corner should go. The owner has to move the window in answer to emitMove.
 */
#include "qwindowtitle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "qianyutil.h"

namespace {
QString titlePicturePath() {
  return QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/tilteBar_image.png";
}
}  // namespace

QWindowTitle::QWindowTitle(QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  // The form's layout sits on a holder widget; the bar takes it over so the
  // buttons follow the bar's width. (A layout cannot simply be set on a
  // second widget: Qt refuses while its first widget owns it.)
  QVBoxLayout* own = new QVBoxLayout(this);
  own->setObjectName(ui.m_layout->objectName());
  own->setContentsMargins(0, 0, 0, 0);
  // takeAt gives the item to the caller, so each one goes straight into the new layout: the button
  // row through addLayout, the spacer through addItem.
  while (QLayoutItem* item = ui.m_layout->takeAt(0)) {
    if (QLayout* inner = item->layout())
      own->addLayout(inner);
    else
      own->addItem(item);
  }
  // Adding the row made the bar the parent of the buttons, so only the emptied old layout dies
  // with the holder. Deleted before the loop, the holder would take the buttons along.
  delete ui.verticalLayoutWidget;
  ui.verticalLayoutWidget = nullptr;
  ui.m_layout = own;
  const QString button = QIAnyUtil::getResourcePath() + "/image/button_close.png";
  for (QImageButton* b : {ui.m_btnAbout, ui.m_btnSet, ui.m_btnMin, ui.m_btnMax, ui.m_btnClose})
    b->setBtnImage(button);
  m_titlePicture = new QPixmap(titlePicturePath());
  connect(ui.m_btnClose, SIGNAL(clicked()), this, SIGNAL(emitOnbtnClose()));
  connect(ui.m_btnMax, SIGNAL(clicked()), this, SIGNAL(emitOnbtnMax()));
  connect(ui.m_btnMin, SIGNAL(clicked()), this, SIGNAL(emitOnbtnMin()));
  connect(ui.m_btnAbout, SIGNAL(clicked()), this, SIGNAL(emitOnbtnAbout()));
  connect(ui.m_btnSet, SIGNAL(clicked()), this, SIGNAL(emitOnbtnSet()));
}

QWindowTitle::~QWindowTitle() {
  delete m_background;
  delete m_titlePicture;
}

bool QWindowTitle::setBackgroundImage(QString path) {
  delete m_background;
  m_background = new QPixmap(path);
  resize(m_background->size());
  return true;
}

void QWindowTitle::setBtnCloseHidden() { ui.m_btnClose->hide(); }
void QWindowTitle::setBtnMinHidden() { ui.m_btnMin->hide(); }
void QWindowTitle::setBtnMaxHidden() { ui.m_btnMax->hide(); }
void QWindowTitle::setBtnAboutHidden() { ui.m_btnAbout->hide(); }
void QWindowTitle::setBtnSetHidden() { ui.m_btnSet->hide(); }

void QWindowTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_background) painter.drawPixmap(rect(), *m_background);
  // The target keeps the size of the picture loaded in the constructor, and whatever the path
  // yields now is scaled into it.
  painter.drawPixmap(QRect(QPoint(0, 0), m_titlePicture->size()), QPixmap(titlePicturePath()));
  // The separator goes with m_btnSet, so setBtnSetHidden removes both. In a bar 626 wide it stands
  // at x = 547.
  if (!ui.m_btnSet->isHidden())
    painter.drawPixmap(QRect(width() - 79, 3, 2, 22), QPixmap(QIAnyUtil::getResourcePath() + "/image/LINE.png"));
}

void QWindowTitle::mousePressEvent(QMouseEvent* e) {
  m_pressed = true;
  // Both points are global, so the anchor stays valid while the window moves. With the corner at
  // (100, 50), a press at (130, 60) stores (30, 10), and a move to (140, 65) reports (110, 55).
  m_dragAnchor = e->globalPos() - mapToGlobal(QPoint(0, 0));
  QWidget::mousePressEvent(e);
}

void QWindowTitle::mouseMoveEvent(QMouseEvent* e) {
  if (m_pressed) {
    const QPoint topLeft = e->globalPos() - m_dragAnchor;
    emit emitMove(topLeft.x(), topLeft.y());
  }
  QWidget::mouseMoveEvent(e);
}

void QWindowTitle::mouseReleaseEvent(QMouseEvent* e) {
  m_pressed = false;
  QWidget::mouseReleaseEvent(e);
}

void QWindowTitle::mouseDoubleClickEvent(QMouseEvent* e) {
  emit emitOnbtnMax();
  // The base version calls mousePressEvent, so the second press of a double click also starts a
  // drag, with an anchor taken after the signal above.
  QWidget::mouseDoubleClickEvent(e);
}

void QWindowTitle::enterEvent(QEvent* e) {
  setCursor(Qt::ArrowCursor);
  QWidget::enterEvent(e);
}
