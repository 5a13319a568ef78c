/*
 * Shows one row of the play list: name, length, thumbnail, close button and a small play mark.
 * m_state picks the look, 0 at rest, 1 under the pointer and 2 after a double click, and
 * paintEvent() draws the matching part of the row picture. setVideoName() starts a row off without
 * facts, and showFacts() adds length and thumbnail later. What the user does goes out as signals
 * to the owner.
 */
#include "playervideobar.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "Videoplayer/playerrules.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/qimagewidget.h"
#include "common/retractlabel.h"

namespace {

void setRowPalette(QWidget* w) {
  QPalette pal = w->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive})
    pal.setColor(group, QPalette::WindowText, QColor(184, 185, 181));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  w->setPalette(pal);
  // Pixel-sized, so one line fits the 16-pixel name label whatever font
  // stands in for Tahoma.
  QFont font("Tahoma");
  font.setPixelSize(12);
  w->setFont(font);
}

}  // namespace

PlayerVideobar::PlayerVideobar(QWidget* parent) : QWidget(parent) {
  setObjectName("PlayerVideobar");
  resize(273, 60);
  setFixedHeight(60);
  const QString res = QIAnyUtil::getResourcePath();
  m_btnClose = new QImageButton(this);
  m_btnClose->setObjectName("m_btnClose");
  m_btnClose->setGeometry(250, 30, 21, 20);
  m_btnClose->setBtnImage(res + "/image/PlayerImage/close_play.png");
  m_btnClose->hide();
  m_labName = new RetractLabel(this);
  m_labName->setObjectName("m_labName");
  m_labName->setGeometry(80, 10, 111, 16);
  setRowPalette(m_labName);
  m_labName->setText("name");
  m_labTime = new QLabel("00:00:33", this);
  m_labTime->setObjectName("m_labTime");
  m_labTime->setGeometry(80, 30, 71, 20);
  setRowPalette(m_labTime);
  m_labTime->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_playWidget = new QImageWidget(this);
  m_playWidget->setObjectName("m_playWidget");
  m_playWidget->setGeometry(80, 30, 10, 10);
  m_playWidget->setMaximumSize(10, 10);
  m_playWidget->SetImageBackgroud(res + "/image/icon_youtube.png", true);
  m_playWidget->hide();
  // Qt sets mouse tracking per widget and children do not inherit it, so each one is switched on.
  for (QWidget* w : std::initializer_list<QWidget*>{this, m_btnClose, m_labName, m_labTime, m_playWidget})
    w->setMouseTracking(true);
  // Holds four equally wide pictures side by side; paintEvent() cuts out the one for the state.
  m_rowImage = QImage(res + "/image/PlayerImage/play_list.png");
  m_background = QImage(res + "/image/PlayerImage/bar_bg.png");
  connect(m_btnClose, SIGNAL(clicked()), this, SIGNAL(emitDelete()));
}

PlayerVideobar::~PlayerVideobar() = default;

// Clears what belonged to the previous file, so a reused row does not show an old thumbnail or
// length while the new facts are read.
void PlayerVideobar::setVideoName(QString path) {
  m_path = path;
  m_thumbnail = QImage();
  m_factsShown = false;
  m_labTime->setText(QString());  // no length until it is known
  // Without a slash lastIndexOf() gives -1 and the whole text is the name; /videos/a.mp4 gives
  // a.mp4.
  m_labName->setText(path.mid(path.lastIndexOf('/') + 1));
  update();
}

// 33000000 microseconds shows as 00:33. A null thumbnail is accepted and leaves the row picture
// uncovered.
void PlayerVideobar::showFacts(uint64_t duration, const QImage& thumbnail) {
  m_thumbnail = thumbnail;
  m_labTime->setText(player::lengthText(duration));
  m_factsShown = true;
  update();
}

// Refuses a value outside 0 to 2 and changes nothing then. leaveEvent() does not touch state 2, so
// this is how a double-clicked row is set back to 0. No signal is emitted.
bool PlayerVideobar::setWidgetState(int state) {
  if (state < 0 || state > 2) return false;
  m_btnClose->setVisible(state != 0);
  m_state = state;
  repaint();
  return true;
}

// The mark sits at the left end of the time label's area, so the text moves to the right while the
// mark is shown.
void PlayerVideobar::setBtnPlayHidden(bool hidden) {
  m_playWidget->setVisible(!hidden);
  m_labTime->setAlignment((hidden ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
}

// Asks isHidden() because isVisible() would also be false whenever the row or its window is not on
// screen.
bool PlayerVideobar::isPlayMarkShown() const { return !m_playWidget->isHidden(); }

void PlayerVideobar::setVideoTotalTime(QString text) { m_labTime->setText(text); }

// The old picture is replaced even when loading fails; the width is then 0 and paintEvent() draws
// the background alone.
bool PlayerVideobar::setWidgetImage(QString path) {
  m_rowImage = QImage(path);
  return m_rowImage.width() > 0;
}

QString PlayerVideobar::timeText() const { return m_labTime->text(); }
QString PlayerVideobar::nameText() const { return m_labName->getName(); }

void PlayerVideobar::enterEvent(QEvent*) {
  setCursor(Qt::ArrowCursor);
  // Only a row at rest reacts, so a double-clicked one keeps its look and sends no enter signal;
  // leaveEvent() mirrors this by acting on state 1 alone.
  if (m_state != 0) return;
  m_state = 1;
  m_btnClose->show();
  repaint();
  emit emitEnterEvent();
}

void PlayerVideobar::leaveEvent(QEvent*) {
  if (m_state != 1) return;
  m_state = 0;
  m_btnClose->hide();
  repaint();
  emit emitLeaveEvent();
}

void PlayerVideobar::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) emit emitPressEvent();
}

void PlayerVideobar::mouseDoubleClickEvent(QMouseEvent* e) {
  m_state = 2;
  m_btnClose->show();
  repaint();
  setBtnPlayHidden(false);
  // The row is still used after this signal, so a receiver must not delete it directly in its
  // slot.
  emit emitDoublePressEvent();
  QWidget::mouseDoubleClickEvent(e);
}

// Later drawing covers earlier: background, state picture, thumbnail. The close button is also
// placed here, so it follows the row's width.
void PlayerVideobar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(rect(), m_background);
  if (m_rowImage.width() > 0) {
    const int frame = (m_state == 1 || m_state == 2) ? m_state : 0;
    // A picture 1092 wide has parts of 273, so state 2 is cut from x 546.
    const int quarter = m_rowImage.width() / 4;
    painter.drawImage(rect(), m_rowImage, QRect(frame * quarter, 0, quarter, m_rowImage.height()));
    // Wholly inside the row, at its top right.
    m_btnClose->move(width() - m_btnClose->width() - 2, 2);
  }
  // Over the state picture, which is opaque where the thumbnail goes; the
  // thumbnail keeps its shape, on black where it leaves room.
  if (!m_thumbnail.isNull()) {
    const QRect box = thumbnailRect();
    // In a 64x48 box a 320x180 thumbnail becomes 64x36, leaving 6 black pixels above and below.
    const QSize shown = m_thumbnail.size().scaled(box.size(), Qt::KeepAspectRatio);
    painter.fillRect(box, Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(box.x() + (box.width() - shown.width()) / 2, box.y() + (box.height() - shown.height()) / 2,
                            shown.width(), shown.height()),
                      m_thumbnail);
  }
}
