/*
 * Draws one download row and keeps it in step with its task. Button clicks go straight to the
 * task; the row changes its own look only when the task signals a new state, progress or title.
 * Which controls are visible comes from a table indexed by state, while their places depend on the
 * row's height mode, tall or short, and on its current width. Places are worked out again at each
 * paint, so a resize needs no handler of its own. The task pointer may be null, and the row then
 * stays in its waiting look.
 */
#include "videoprogressbar.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/qimagewidget.h"
#include "common/qsliderctrl.h"
#include "common/retractlabel.h"

namespace {

QString image(const char* name) {
  return QIAnyUtil::getResourcePath() + QStringLiteral("/image/") + QLatin1String(name);
}

// Active and inactive windows get the same text colour, so the row does not change when its window
// loses focus; a disabled widget gets a fixed grey.
void colour(QWidget* w, const QColor& active) {
  QPalette palette = w->palette();
  palette.setColor(QPalette::Active, QPalette::WindowText, active);
  palette.setColor(QPalette::Inactive, QPalette::WindowText, active);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  w->setPalette(palette);
}

// Gives the y of a control in the middle of a row, rounded down: a bar of 14 in a row of 98 lies
// at 42.
int centred(int rowHeight, int height) { return (rowHeight - height) / 2; }

}  // namespace

VideoProgressBar::VideoProgressBar(DownloadTask* task, QWidget* parent)
    : QWidget(parent), m_task(task) {
  setObjectName(QStringLiteral("VideoProgressBar"));
  resize(706, 121);
  m_btnclose = new QImageButton(this);
  m_labVideoName = new RetractLabel(this);
  m_labVideoName->setMinimumWidth(20);
  QFont nameFont(QStringLiteral("Tahoma"), 10);
  nameFont.setWeight(75);
  m_labVideoName->setFont(nameFont);
  // One line of the font, at least the designed 16 pixels: a lower label
  // would cut every name down to "...".
  const int nameHeight = qMax(16, QFontMetrics(nameFont).height());
  m_labVideoName->setMaximumHeight(nameHeight);
  m_labVideoName->resize(461, nameHeight);
  colour(m_labVideoName, QColor(38, 55, 60));
  m_progressBar = new qSliderCtrl(this);
  m_progressBar->setMinimumSize(300, 14);
  m_progressBar->setMaximumHeight(14);
  m_progressBar->setMouseTracking(true);
  m_imageWidget = new QImageWidget(this);
  m_imageWidget->move(30, 10);
  m_labWait = new QLabel(tr("waiting"), this);
  m_btnRefresh = new QImageButton(this);
  m_btnWait = new QImageButton(this);
  m_btnPause = new QImageButton(this);
  m_btnStart = new QImageButton(this);
  m_labFail = new QLabel(tr("fail"), this);
  m_labAnlyzing = new QLabel(tr("Analyzing"), this);
  m_labAnlyzing->setFont(QFont(QStringLiteral("Tahoma")));
  colour(m_labAnlyzing, QColor(159, 164, 165));
  m_labUrlIcon = new QLabel(this);
  m_labDownInfo = new RetractLabel(this);
  m_labDownInfo->resize(221, qMax(16, m_labDownInfo->fontMetrics().height()));
  setFixedHeight(98);
  setMouseTracking(true);
  // Every child must exist by now, since Init() uses all of these pointers and already shows the
  // task's present state.
  Init();
  InitConnect();
  qRegisterMetaType<QProgressState>("QProgressState");
}

VideoProgressBar::~VideoProgressBar() = default;

void VideoProgressBar::Init() {
  m_btnclose->setBtnImage(image("Close_btn.png"));
  m_progressBar->setBottomImage(image("line_else.png"));
  m_progressBar->setTopImage(image("line_contacts.png"));
  m_progressBar->setCircle(true);
  m_progressBar->setCircleLenght(7);
  m_progressBar->setEnabledPull(false);
  m_progressBar->setShowValue(true);
  m_progressBar->setValueRange(0, 100);
  m_imageWidget->SetImageBackgroud(image("Video_icon.png"), true);
  m_labWait->setPixmap(QPixmap(image("icon_waiting.png")));
  m_labFail->setPixmap(QPixmap(image("icon_Failed.png")));
  m_labUrlIcon->setPixmap(QPixmap(image("icon_web.png")));
  m_labUrlIcon->resize(16, 16);
  // The labels take the size of their pictures here. setBarHeightMAX() below centres them by
  // height, so this has to come first.
  m_labWait->adjustSize();
  m_labFail->adjustSize();
  m_labAnlyzing->adjustSize();
  m_btnRefresh->setBtnImage(image("1refresh_BTN.png"));
  m_btnWait->setBtnImage(image("1Clock_BTN.png"));
  m_btnPause->setBtnImage(image("1Stop_BTN.png"));
  m_btnStart->setBtnImage(image("1Play_BTN.png"));
  m_bgBig.load(image("Videoprogress_bg.png"));
  m_bgSmall.load(image("small_Videoprogress_bg.png"));
  setBarHeightMAX(true);
  showTitle();
  showProgress();
  setProgressState();
}

void VideoProgressBar::InitConnect() {
  if (!m_task) return;
  DownloadTask* task = m_task;
  // A click does not touch the row itself: the buttons change once the task answers with
  // stateChanged.
  connect(m_btnPause, &QImageButton::clicked, task, &DownloadTask::OnBtnPause);
  connect(m_btnStart, &QImageButton::clicked, task, &DownloadTask::OnBtnStart);
  connect(m_btnclose, &QImageButton::clicked, task, &DownloadTask::OnBtnDelete);
  connect(m_btnRefresh, &QImageButton::clicked, task, &DownloadTask::OnBtnRefresh);
  // The page hears of a delete request and of a finished file from the row.
  connect(task, &DownloadTask::emitDelete, this, &VideoProgressBar::emitDelete);
  connect(task, &DownloadTask::emitDowningOK, this, &VideoProgressBar::emitDowningOK);
  // Passing this as the context ends the connection with the row, so the lambda cannot run on a
  // destroyed one.
  connect(task, &DownloadTask::stateChanged, this, [this] {
    showTitle();
    setProgressState();
  });
  connect(task, &DownloadTask::progressChanged, this, [this] { showProgress(); });
  connect(task, &DownloadTask::titleChanged, this, [this] { showTitle(); });
}

// Until the title is known the address stands in for it. The icon changes with the first title and
// is not set back afterwards.
void VideoProgressBar::showTitle() {
  if (!m_task) return;
  const QString title = m_task->title();
  m_labVideoName->setText(title.isEmpty() ? m_task->getURL() : title);
  if (!title.isEmpty()) m_labUrlIcon->setPixmap(QPixmap(image("icon_youtube.png")));
}

void VideoProgressBar::showProgress() {
  if (!m_task) return;
  m_progressBar->setValue(m_task->percent());
  m_labDownInfo->setText(m_task->downInfo());
  // A restored paused row shows what it has on disk.
  if (m_task->getProgressState() == StateDownloadPaused && !m_task->downInfo().isEmpty())
    m_labDownInfo->show();
}

int VideoProgressBar::placeSmallInfo(int W, int H) {
  // At least the 100 pixels of the drawn layout, and as wide as sizes and
  // speed need in the font at hand, so they are never cut; the label ends
  // where it always did, before the buttons, and the bar gives way. Room
  // for a usual text at least, then steps, so the bars of the rows end
  // together and do not twitch with every new speed.
  constexpr int kStep = 40;
  const QFontMetrics fm = m_labDownInfo->fontMetrics();
  const int needed = qMax(fm.horizontalAdvance(QStringLiteral("000.00MB/000.00MB - 000.00KB/s")),
                          fm.horizontalAdvance(m_labDownInfo->getName())) + 6;
  // Rounds up to a multiple of 40: a need of 203 gives (203 + 39) / 40 * 40 = 240, and 240 itself
  // stays 240.
  const int width = qMax(100, (needed + kStep - 1) / kStep * kStep);
  // Puts the label's last pixel at W - 111, just before the buttons, which layoutControls() places
  // at W - 110. With W = 1000 and a width of 240, x is 650.
  const int x = W - 111 - width + 1;
  m_labDownInfo->setGeometry(x, centred(H, m_labWait->height()) + 2, width, m_labDownInfo->height());
  return x;
}

void VideoProgressBar::refitLabels() {
  // The eliding labels shorten their text for the size they have when it is
  // set, so a new width needs the text again.
  if (m_labVideoName->width() != m_nameWidth) {
    m_nameWidth = m_labVideoName->width();
    m_labVideoName->setText(m_labVideoName->getName());
  }
  if (m_labDownInfo->width() != m_infoWidth) {
    m_infoWidth = m_labDownInfo->width();
    m_labDownInfo->setText(m_labDownInfo->getName());
  }
}

void VideoProgressBar::setProgressState() {
  const int state = m_task ? int(m_task->getProgressState()) : int(StateWaiting);
  struct Row {
    bool pause, refresh, start, wait, analysing, fail, waitLabel, bar;
    int info;  // 0 hidden, 1 shown, 2 unchanged
  };
  // The order must follow QProgressState, which starts at 1: StateDownloading is 5 and reads
  // kRows[4]. A new state needs a row here and a higher bound in the check below.
  static const Row kRows[] = {
      {false, true, false, false, false, true, false, false, 0},   // 1 failed
      {false, false, false, true, false, false, true, false, 0},   // 2 waiting
      {true, false, false, false, true, false, false, true, 0},    // 3 analysing
      {false, false, true, false, false, false, false, true, 0},   // 4 analysis paused
      {true, false, false, false, false, false, false, true, 1},   // 5 downloading
      {false, false, true, false, false, false, false, true, 2},   // 6 download paused
  };
  if (state < 1 || state > 6) return;
  const Row& r = kRows[state - 1];
  m_btnPause->setVisible(r.pause);
  m_btnRefresh->setVisible(r.refresh);
  m_btnStart->setVisible(r.start);
  m_btnWait->setVisible(r.wait);
  m_labAnlyzing->setVisible(r.analysing);
  m_labFail->setVisible(r.fail);
  // Hovering the fail mark tells why, so that the user learns what to fix.
  m_labFail->setToolTip(m_task ? m_task->failReason() : QString());
  m_labWait->setVisible(r.waitLabel);
  m_progressBar->setVisible(r.bar);
  // With 2 the label keeps what it had, so sizes shown while downloading stay visible when the
  // user pauses.
  if (r.info != 2) m_labDownInfo->setVisible(r.info == 1);
  update();
}

// Switches between the tall row (98 pixels) and the short one (47). Equal minimum and maximum fix
// the height. Positions that depend on the width hold only until the next paint, when
// layoutControls() sets them from the width of that moment.
void VideoProgressBar::setBarHeightMAX(bool big) {
  m_bBig = big;
  // The short row shares its one line with the sizes and speed: its bar
  // may be narrower than the tall row's.
  m_progressBar->setMinimumWidth(big ? 300 : 100);
  const int h = big ? 98 : 47;
  setMinimumHeight(h);
  setMaximumHeight(h);
  const int W = width();
  if (big)
    m_imageWidget->setFixedSize(111, 79);
  else
    m_imageWidget->setFixedSize(52, 36);
  // Only y changes; x stays where the constructor put it. The tall picture lies at (98 - 79) / 2 =
  // 9, the short one at (47 - 36) / 2 = 5.
  m_imageWidget->move(m_imageWidget->x(), centred(h, m_imageWidget->height()));
  if (big) {
    m_labVideoName->move(173, 12);
    m_progressBar->move(150, centred(h, m_progressBar->height()));
    m_labAnlyzing->move(150, 65);
    m_labFail->move(150, 40);
    m_labWait->move(150, 40);
    m_labDownInfo->setGeometry(150, 65, 300, m_labDownInfo->height());
  } else {
    m_labVideoName->move(100, centred(h, m_labVideoName->height()));
    m_progressBar->move(310, centred(h, m_progressBar->height()));
    m_labAnlyzing->move(W - 210, centred(h, m_labAnlyzing->height()));
    m_labFail->move(310, centred(h, m_labFail->height()));
    m_labWait->move(W - 210, centred(h, m_labWait->height()));
    placeSmallInfo(W, h);
  }
  for (QImageButton* b : {m_btnPause, m_btnRefresh, m_btnStart, m_btnWait})
    b->move(W - 80, centred(h, b->height()));
  m_labUrlIcon->setVisible(big);
  m_labUrlIcon->move(150, 12);
  refitLabels();
  update();
}

void VideoProgressBar::setMouseState(QProMouseState state) {
  m_mouseState = state;
  repaint();
}

// Replaces the background of the tall row only. If the load fails the pixmap is null with width 0,
// so this returns false and paintEvent() draws no background in that mode.
bool VideoProgressBar::setImage(QString path) {
  m_bgBig.load(path);
  return m_bgBig.width() != 0;
}

// Fits the controls to the present size. The short row must place the sizes label first, because
// the bar ends where that label begins.
void VideoProgressBar::layoutControls() {
  const int W = width(), H = height();
  m_btnclose->move(W - m_btnclose->width() - 9, 7);
  if (!m_bBig) {
    m_labVideoName->resize(180, m_labVideoName->height());
    const int infoX = placeSmallInfo(W, H);
    // The bar's last pixel is infoX - 11. With infoX = 650 the width is 650 - 11 - 310 + 1 = 330,
    // from 310 to 639. qMax stops a negative width in a narrow row, and the widget's minimum width
    // still applies.
    m_progressBar->setGeometry(310, centred(H, m_progressBar->height()), qMax(0, infoX - 11 - 310 + 1),
                               m_progressBar->height());
  } else {
    // The tall bar runs from 150 to W - 151: for W = 706 that is 406 pixels.
    m_progressBar->setGeometry(150, centred(H, m_progressBar->height()), qMax(0, W - 151 - 150 + 1),
                               m_progressBar->height());
    m_labVideoName->resize(qMax(20, W - 380), m_labVideoName->height());
  }
  for (QImageButton* b : {m_btnPause, m_btnRefresh, m_btnStart, m_btnWait})
    b->move(W - 110, centred(H, b->height()));
  if (!m_bBig) {
    m_labAnlyzing->move(W - 210, centred(H, m_labAnlyzing->height()));
    m_labWait->move(W - 210, centred(H, m_labWait->height()));
  }
  refitLabels();
}

void VideoProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap& bg = m_bBig ? m_bgBig : m_bgSmall;
  if (!bg.isNull()) {
    // The background picture holds four frames side by side, of which the first three are used:
    // normal, hover, pressed. In a picture 400 wide, q is 100 and the pressed frame starts at 200.
    // The frame is stretched over the whole row.
    const int q = bg.width() / 4;
    const int k = m_mouseState == MousePressed ? 2 : m_mouseState == MouseHover ? 1 : 0;
    painter.drawPixmap(rect(), bg, QRect(k * q, 0, q, bg.height()));
  }
  layoutControls();
  // The name follows the task (the title, the address until there is one).
  if (m_task) {
    const QString text = m_task->title().isEmpty() ? m_task->getURL() : m_task->title();
    // Set only when it differs, so an unchanged name costs no new eliding at each paint.
    if (m_labVideoName->getName() != text) m_labVideoName->setText(text);
  }
}

void VideoProgressBar::enterEvent(QEvent*) {
  m_btnclose->show();
  // A pressed row keeps its pressed look when the pointer enters or leaves; setMouseState() is
  // what takes it back to normal.
  if (m_mouseState == MouseNormal) {
    m_mouseState = MouseHover;
    update();
  }
  setCursor(Qt::ArrowCursor);
}

void VideoProgressBar::leaveEvent(QEvent*) {
  m_btnclose->hide();
  if (m_mouseState == MouseHover) {
    m_mouseState = MouseNormal;
    update();
  }
}

void VideoProgressBar::mousePressEvent(QMouseEvent* e) {
  if (m_mouseState != MousePressed) {
    m_mouseState = MousePressed;
    update();
  }
  // Sent for any button and before the menu request, so directly connected listeners have handled
  // the press by the time the menu is asked for.
  emit emitMousePress();
  if (e->button() == Qt::RightButton) emit emitshowTreeMenu();
  // The base handler ignores the event, so the press travels on to the parent widget.
  QWidget::mousePressEvent(e);
}
