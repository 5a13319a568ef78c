/*
 * Lays out and paints a message box whose style word picks the icon, the buttons and the result
 * codes. The constructor loads the border pictures and derives a base size from them; showEvent
 * then measures the message, adjusts the dialog rectangle, loads the button and icon pictures, and
 * only then applies the geometry and places the buttons. Painting relies on the rectangles left by
 * that pass, so message and style have to be set before the dialog is shown.
 */
#include "qmessagedlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <algorithm>

#include "qianyutil.h"

namespace {
// Falls back to 1024 by 768 without a primary screen, so centring still has a rectangle to work
// with.
QRect screenArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}
}  // namespace

QMessageDlg::QMessageDlg(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  m_picFolder = QIAnyUtil::getResourcePath() + "/image/pic";
  m_top = loadPicture("message_top.png");
  m_bottom = loadPicture("message_bottom.png");
  m_lineLeft = loadPicture("message_line_left.png");
  m_lineRight = loadPicture("message_line_right.png");
  // The base size follows the two bands: heights of 40 and 50 give h0 = 181 and w0 = int(292.858)
  // + 1 = 293.
  const int h0 = 2 * (m_top->height() + m_bottom->height()) + 1;
  const int w0 = static_cast<int>(h0 * 1.618) + 1;
  m_baseRect = QRect(0, 0, w0, h0);
  m_dialogRect = QRect(0, 0, w0, h0);
  m_dialogRect.moveCenter(screenArea().center());
  m_titleIcon = loadPicture("icon.png");
  InitConnects();
}

QMessageDlg::~QMessageDlg() {
  delete m_titleIcon;
  delete m_statusIcon;
  delete m_top;
  delete m_bottom;
  delete m_lineLeft;
  delete m_lineRight;
}

QPixmap* QMessageDlg::loadPicture(const char* name) const {
  return new QPixmap(m_picFolder + "/" + QString::fromLatin1(name));
}

void QMessageDlg::InitConnects() {
  // UniqueConnection matters because this method is public: a repeated call would otherwise run
  // each slot twice per click.
  connect(ui.m_btnOk, SIGNAL(clicked()), this, SLOT(OnBtnOk()), Qt::UniqueConnection);
  connect(ui.m_btnCancel, SIGNAL(clicked()), this, SLOT(OnBtnCancel()), Qt::UniqueConnection);
  connect(ui.m_btnClose, SIGNAL(clicked()), this, SLOT(OnBtnCancel()), Qt::UniqueConnection);
}

void QMessageDlg::OnBtnOk() {
  // Tested before kYesNo: in restart style this slot never reaches done(), so the click leaves the
  // dialog open.
  if (m_style & kRestart) return;
  done((m_style & kYesNo) ? QMessageBox::Yes : QMessageBox::Ok);
}

void QMessageDlg::OnBtnCancel() { done((m_style & kYesNo) ? QMessageBox::No : QMessageBox::Cancel); }

void QMessageDlg::computeMessageRect() {
  const QFontMetrics metrics(m_messageFont);
  const QStringList lines = m_message.split('\n');
  int longest = 0;
  for (int i = 0; i < lines.size(); ++i)
    longest = std::max(longest, static_cast<int>(lines[i].length()) + (i > 0 ? 1 : 0));
  const int breaks = lines.size() - 1;
  // With line breaks the width is an estimate taken from the start of the message, not from its
  // longest line: lines of 10, 20 and 5 characters give longest = 21 and breaks = 2, so the first
  // 27 characters are measured.
  int tw = breaks == 0 ? metrics.horizontalAdvance(m_message)
                       : metrics.horizontalAdvance(m_message.left(longest + breaks + 4));
  const int w0 = m_baseRect.width();
  const int h0 = m_baseRect.height();
  const bool icon = m_style & kStatusIcon;
  // Margin and cap add up to 600 either way, so a widened dialog is at most 601 pixels wide and
  // longer text wraps.
  const int margin = icon ? 72 : 40;
  const int cap = icon ? 528 : 560;
  const int start = icon ? 62 : 20;
  const QRect screen = screenArea();
  int left;
  if (tw + margin > w0) {
    tw = std::min(tw, cap);
    left = start;
    // setWidth keeps the left edge, hence the centring afterwards.
    m_dialogRect.setWidth(tw + margin + 1);
    m_dialogRect.moveLeft(screen.center().x() - m_dialogRect.width() / 2);
  } else {
    left = (w0 - tw) / 2;
  }
  // Wrapped at tw + 1 because m_messageRect, built from inclusive corners, is that wide when the
  // text is drawn.
  const int th = metrics.boundingRect(QRect(0, 0, tw + 1, 0), Qt::TextWordWrap, m_message).height();
  int top = h0 > th ? (h0 - th) / 2 - 5 : 0;
  const int tH = m_top->height();
  // The text must start at least 5 pixels below the top band. With h0 = 181 and a band of 40, th =
  // 30 gives top = 70 and the height stays; th = 120 gives 25, so top becomes 45 and the height 1
  // + max(181, 220) = 221.
  if (top < tH + 5) {
    top = tH + 5;
    m_dialogRect.setHeight(1 + std::max(h0, th + 10 + h0 / 2));
    m_dialogRect.moveTop(screen.center().y() - m_dialogRect.height() / 2);
  }
  m_messageRect = QRect(QPoint(left, top), QPoint(left + tw, top + th));
}

void QMessageDlg::initButtons() {
  if (!ui.m_btnClose->setBtnImage(m_picFolder + "/button_close.png"))
    QMessageBox::information(this, m_title, QStringLiteral("QMessageDlg::InitButton fail"));
  // Uses m_dialogRect because showEvent has not applied it yet, so width() may still be the old
  // one.
  ui.m_btnClose->move(m_dialogRect.width() - 20, 7);

  const char* first = "button_ok.png";
  const char* second = "button_cancel.png";
  const char* failure = "QMessageDlg::InitButton Load Cancel Image fail";
  if (m_style & kRestart) {
    first = "button_Restart.png";
    second = "button_Restart_later.png";
    failure = "QMessageDlg::InitButton Load Restart Image fail";
  } else if (m_style & kYesNo) {
    first = "button_yes.png";
    second = "button_no.png";
    failure = "QMessageDlg::InitButton Load Yes Image fail";
  }
  bool ok = ui.m_btnOk->setBtnImage(m_picFolder + "/" + QString::fromLatin1(first));
  if (ok) ok = ui.m_btnCancel->setBtnImage(m_picFolder + "/" + QString::fromLatin1(second));
  if (!ok) QMessageBox::information(this, m_title, QString::fromLatin1(failure));
  m_secondButton = m_style & (kTwoButtons | kRestart | kYesNo);
}

void QMessageDlg::initStatusIcon() {
  delete m_statusIcon;
  m_statusIcon = nullptr;
  if (!(m_style & kStatusIcon)) return;
  // A two-bit field, not separate flags: kIconError contains the bits of both other kinds, so the
  // value is compared whole. Zero leaves no icon.
  const unsigned kind = m_style & 0x30;
  if (kind == kIconWarning) m_statusIcon = loadPicture("warning.png");
  else if (kind == kIconSuccess) m_statusIcon = loadPicture("Success.png");
  else if (kind == kIconError) m_statusIcon = loadPicture("error.png");
}

void QMessageDlg::placeButtons() {
  const int Wd = width();
  const int Hd = height();
  const int bw = ui.m_btnOk->width();
  const int bh = ui.m_btnOk->height();
  const int y = Hd - bh - 18;
  if (!m_secondButton) {
    ui.m_btnCancel->hide();
    ui.m_btnOk->move((Wd - bw) / 2, y);
    return;
  }
  ui.m_btnCancel->show();
  // The pair stands 20 pixels either side of the middle: at width 300 with 75-pixel buttons, x =
  // 55 and 170. At width 200 the first would start at 5, so both are pinned near the edges
  // instead, at 15 and 109.
  int x1 = Wd / 2 - bw - 20;
  int x2 = Wd / 2 + 20;
  if (x1 < 15) {
    x1 = 15;
    x2 = Wd - ui.m_btnCancel->width() - 16;
  }
  ui.m_btnOk->move(x1, y);
  ui.m_btnCancel->move(x2, y);
}

void QMessageDlg::showEvent(QShowEvent* e) {
  // The order counts: measuring needs the font sizes, and placeButtons needs the button sizes from
  // initButtons and the dialog size from setGeometry.
  m_titleFont.setPixelSize(13);
  m_messageFont.setPixelSize(12);
  computeMessageRect();
  initButtons();
  initStatusIcon();
  setGeometry(m_dialogRect);
  m_titleRect = QRect(QPoint(25, 7), QPoint(225, 37));
  placeButtons();
  QDialog::showEvent(e);
}

void QMessageDlg::DrawTop(QPainter& painter) {
  painter.drawPixmap(QRect(0, 0, width(), m_top->height()), *m_top);
}

void QMessageDlg::DrawBottom(QPainter& painter) {
  painter.drawPixmap(QRect(0, height() - m_bottom->height(), width(), m_bottom->height()), *m_bottom);
}

void QMessageDlg::DrawLeft(QPainter& painter) {
  const int tH = m_top->height();
  // Reaches the lower edge and so covers the end of the bottom band, which paintEvent draws first.
  painter.drawPixmap(QRect(0, tH, m_lineLeft->width(), height() - tH), *m_lineLeft);
}

void QMessageDlg::DrawRight(QPainter& painter) {
  const int tH = m_top->height();
  painter.drawPixmap(QRect(width() - m_lineRight->width(), tH, m_lineRight->width(), height() - tH),
                     *m_lineRight);
}

void QMessageDlg::SetTitleImageRect(QPainter& painter) {
  if (m_titleIcon && !m_titleIcon->isNull()) painter.drawPixmap(1, 1, *m_titleIcon);
}

void QMessageDlg::SetIconRect(QPainter& painter) {
  if (!(m_style & kStatusIcon) || !m_statusIcon || m_statusIcon->isNull()) return;
  // Ends 10 pixels left of the text: a 32-pixel icon beside a message at 62 starts at 20.
  const int x = m_messageRect.left() - 10 - m_statusIcon->width();
  const int y = m_messageRect.top() + (m_messageRect.height() - m_statusIcon->height()) / 2 + 4;
  painter.drawPixmap(x, y, *m_statusIcon);
}

void QMessageDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  DrawTop(painter);
  DrawBottom(painter);
  DrawLeft(painter);
  DrawRight(painter);
  painter.setFont(m_titleFont);
  painter.drawText(m_titleRect, Qt::TextWordWrap, m_title);
  painter.setFont(m_messageFont);
  // The pen stays set, so the outline drawn last has this colour too.
  painter.setPen(QColor(36, 134, 159));
  painter.drawText(m_messageRect, Qt::TextWordWrap, m_message);
  SetTitleImageRect(painter);
  SetIconRect(painter);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRect(0, 0, width() - 1, height() - 1));  // one-pixel outline on the edge pixels
}

void QMessageDlg::mousePressEvent(QMouseEvent* e) {
  // Measured from the frame's corner, the point move() places, so the grabbed spot stays under the
  // pointer.
  m_dragAnchor = e->globalPos() - frameGeometry().topLeft();
  QDialog::mousePressEvent(e);
}

void QMessageDlg::mouseMoveEvent(QMouseEvent* e) {
  // Tests where the press began, so a drag goes on after the pointer leaves the top band.
  if ((e->buttons() & Qt::LeftButton) && m_dragAnchor.y() >= 0 && m_dragAnchor.y() < m_top->height())
    move(e->globalPos() - m_dragAnchor);
  QDialog::mouseMoveEvent(e);
}
