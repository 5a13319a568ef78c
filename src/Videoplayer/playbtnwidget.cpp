/*
 * Builds the player's control bar and reports what the user does on it as signals; the owner
 * answers through the public setters. Which button of a pair is hidden is the bar's record of play
 * or pause, muted or not, list open or closed, and full or normal screen, so both buttons of a
 * pair must be switched together. The transport buttons sit in layouts, while the right-hand
 * switches, the volume slider and the time label are placed by placeControls. The constructor
 * creates the widgets before InitBtn, InitMenu and InitConnect use them.
 */
#include "playbtnwidget.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "Download/downloaded/listactions.h"
#include "common/messagebox.h"
#include "Preferences/preferences.h"
#include "Videoplayer/sanpssetdialog.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/qsliderctrl.h"

namespace {

QString playerImage(const QString& name) { return QIAnyUtil::getResourcePath() + "/image/PlayerImage/" + name; }

// The parent owns the button, so the destructor does not have to delete it.
QImageButton* makeButton(QWidget* parent, const char* objectName, const QString& text) {
  auto* b = new QImageButton(parent);
  b->setObjectName(objectName);
  b->setText(text);
  return b;
}

}  // namespace

PlayBtnWidget::PlayBtnWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("PlayBtnWidget");
  resize(879, 150);
  mainLayout = new QVBoxLayout;
  mainLayout->setObjectName("mainLayout");
  mainLayout->setSpacing(0);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  auto* row1 = new QHBoxLayout;
  row1->setObjectName("horizontalLayout");
  row1->setSpacing(4);
  m_btnBack = makeButton(this, "m_btnBack", "<<");
  m_videoProSlider = new qSliderCtrl(this);
  m_videoProSlider->setObjectName("m_videoProSlider");
  m_videoProSlider->setFixedHeight(10);
  m_btnFast = makeButton(this, "m_btnFast", ">>");
  row1->addWidget(m_btnBack);
  // The stretch of 1 gives the slider all the width the two buttons leave.
  row1->addWidget(m_videoProSlider, 1);
  row1->addWidget(m_btnFast);
  auto* row2 = new QHBoxLayout;
  row2->setObjectName("Layout_2");
  row2->setSpacing(15);
  row2->setContentsMargins(0, 21, 0, 0);
  // This stretch and the one at the end of the row share the spare width, which keeps the group
  // centred.
  row2->addStretch(1);
  m_btnStop = makeButton(this, "m_btnStop", "PushButton");
  m_btnPreVideo = makeButton(this, "m_btnPreVideo", "PushButton");
  m_btnPlay = makeButton(this, "m_btnPlay", "PushButton");
  m_btnPause = makeButton(this, "m_btnPause", "||");
  m_btnNextVideo = makeButton(this, "m_btnNextVideo", "PushButton");
  m_btnVolume = makeButton(this, "m_btnVolume", "PushButton");
  m_btnMute = makeButton(this, "m_btnMute", "PushButton");
  m_btnPlay->setMouseTracking(true);
  m_btnPause->setMouseTracking(true);
  // Play and pause stand side by side, as do volume and mute. The layout skips the hidden one of
  // each pair, so its partner appears in the same place.
  for (QWidget* w : {static_cast<QWidget*>(m_btnStop), static_cast<QWidget*>(m_btnPreVideo),
                     static_cast<QWidget*>(m_btnPlay), static_cast<QWidget*>(m_btnPause),
                     static_cast<QWidget*>(m_btnNextVideo), static_cast<QWidget*>(m_btnVolume),
                     static_cast<QWidget*>(m_btnMute)})
    row2->addWidget(w);
  // Room for the volume slider, which stands right of the speaker button.
  row2->addSpacing(115);
  row2->addStretch(1);
  mainLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  mainLayout->addLayout(row1);
  mainLayout->addLayout(row2);
  mainLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  // From here on the widgets are in no layout: they stay where placeControls moves them.
  m_btnSnapSetting = makeButton(this, "m_btnSnapSetting", "PushButton");
  m_btnOpenFloder = makeButton(this, "m_btnOpenFloder", "PushButton");
  m_btnSnapshoot = makeButton(this, "m_btnSnapshoot", "PushButton");
  m_btnFullScreen = makeButton(this, "m_btnFullScreen", "PushButton");
  m_btnCloseList = makeButton(this, "m_btnCloseList", "PushButton");
  m_btnOpenList = makeButton(this, "m_btnOpenList", "PushButton");
  m_btnNormalScreen = makeButton(this, "m_btnNormalScreen", "PushButton");
  m_volumeSlider = new qSliderCtrl(this);
  m_volumeSlider->setObjectName("m_volumeSlider");
  m_volumeSlider->setFixedSize(100, 10);
  m_timeLabel = new QLabel("00:00/00:00", this);
  m_timeLabel->setObjectName("m_timeLabel");
  m_timeLabel->setFont(QFont("Tahoma", 10));
  QPalette pal = m_timeLabel->palette();
  pal.setColor(QPalette::Active, QPalette::WindowText, QColor(208, 246, 255));
  pal.setColor(QPalette::Inactive, QPalette::WindowText, QColor(208, 246, 255));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  m_timeLabel->setPalette(pal);
  // Wide enough for "00:00:00 / 00:00:00"; the text stands centred on y 32,
  // the middle of the right-hand switches.
  m_timeLabel->resize(160, 36);

  setMouseTracking(true);
  setLayout(mainLayout);
  InitBtn();
  InitMenu();
  InitConnect();
}

// The menu and its actions were made without a parent, and addAction does not take ownership, so
// they are deleted by hand. The dialog is a child of the bar; deleting it here takes it off the
// child list, so it is not deleted a second time by the base class.
PlayBtnWidget::~PlayBtnWidget() {
  delete m_menu;
  delete m_actOpenFolder;
  delete m_actSetting;
  delete m_setDialog;
}

void PlayBtnWidget::InitBtn() {
  m_btnBack->setBtnImage(playerImage("PLAY_BTN_Deceleration.png"));
  m_btnFast->setBtnImage(playerImage("PLAY_BTN_Aceleration.png"));
  m_btnFullScreen->setBtnImage(playerImage("Play_btn_Full_Screen1.png"));
  m_btnNormalScreen->setBtnImage(playerImage("Play_btn_back_Screen.png"));
  m_btnOpenList->setBtnImage(playerImage("Play_btn_playlist1.png"));
  m_btnCloseList->setBtnImage(playerImage("Play_btn_playlist.png"));
  m_btnNextVideo->setBtnImage(playerImage("Play_next_btn.png"));
  m_btnOpenFloder->setBtnImage(playerImage("Play_btn_Open_files.png"));
  m_btnPause->setBtnImage(playerImage("Play_pase_btn.png"));
  m_btnPlay->setBtnImage(playerImage("Play_pase_PLAY_btn.png"));
  m_btnSnapSetting->setBtnImage(playerImage("Burst_shooting.png"));
  m_btnSnapshoot->setBtnImage(playerImage("Play_btn_Snapshot.png"));
  m_btnStop->setBtnImage(playerImage("Play_Stop_btn.png"));
  m_btnVolume->setBtnImage(playerImage("Play_mute_on_btn.png"));
  m_btnMute->setBtnImage(playerImage("Play_mute_btn.png"));
  m_btnPreVideo->setBtnImage(playerImage("Play_previous_btn.png"));
  for (qSliderCtrl* s : {m_videoProSlider, m_volumeSlider}) {
    s->setBottomImage(playerImage("line.png"));
    s->setTopImage(playerImage("line1.png"));
    // setProcessValue and setVolume count on this scale of 0 to 100.
    s->setValueRange(0, 100);
  }
  m_volumeSlider->setBtnImage(playerImage("Play_mute_on_btn1.png"));
  // The user cannot drag the position until setProcessEnabledChange(true) is called.
  m_videoProSlider->setEnabledPull(false);
  // Hides one button of each pair to set the starting state: normal screen, playback not running,
  // sound on. The toggle slots work only while exactly one of a pair is hidden.
  m_btnNormalScreen->hide();
  m_btnCloseList->hide();
  m_btnPause->hide();
  m_btnMute->hide();
  m_background = QPixmap(playerImage("bottom.PNG"));
}

void PlayBtnWidget::InitMenu() {
  m_menu = new QMenu;
  m_actOpenFolder = new QAction("Open Floder", nullptr);
  m_actSetting = new QAction("Settings", nullptr);
  m_menu->addAction(m_actOpenFolder);
  m_menu->addAction(m_actSetting);
  connect(m_actOpenFolder, SIGNAL(triggered()), this, SLOT(OnActOpenFolder()));
  connect(m_actSetting, SIGNAL(triggered()), this, SLOT(OnActSetting()));
}

// Clicks that change nothing on the bar itself are passed on signal to signal. Those that also
// swap icons or open a menu go through a slot of the bar first.
void PlayBtnWidget::InitConnect() {
  connect(m_btnBack, SIGNAL(clicked()), this, SIGNAL(emitBtnBack()));
  connect(m_btnFast, SIGNAL(clicked()), this, SIGNAL(emitBtnFast()));
  for (QImageButton* b : {m_btnFullScreen, m_btnNormalScreen}) {
    // The page enters or leaves full screen; the bar swaps its icons when the
    // page answers (OnBtnFullScreen), so a refused change leaves them as they are.
    connect(b, SIGNAL(clicked()), this, SIGNAL(emitBtnFullScreen()));
  }
  connect(m_btnOpenList, SIGNAL(clicked()), this, SLOT(OnListSet()));
  connect(m_btnCloseList, SIGNAL(clicked()), this, SLOT(OnListSet()));
  connect(m_btnNextVideo, SIGNAL(clicked()), this, SIGNAL(emitBtnNextVideo()));
  connect(m_btnOpenFloder, SIGNAL(clicked()), this, SIGNAL(emitBtnOpenFloder()));
  // Both buttons share one slot, which tells from the visible one what the click means.
  connect(m_btnPause, SIGNAL(clicked()), this, SLOT(OnBtnPalyOrPause()));
  connect(m_btnPlay, SIGNAL(clicked()), this, SLOT(OnBtnPalyOrPause()));
  connect(m_btnSnapSetting, SIGNAL(clicked()), this, SLOT(OnBtnSnapSetting()));
  connect(m_btnSnapshoot, SIGNAL(clicked()), this, SIGNAL(emitBtnSnapshoot()));
  connect(m_btnStop, SIGNAL(clicked()), this, SIGNAL(emitBtnStop()));
  connect(m_btnVolume, SIGNAL(clicked()), this, SLOT(OnBtnMute()));
  connect(m_btnMute, SIGNAL(clicked()), this, SLOT(OnBtnMute()));
  connect(m_btnPreVideo, SIGNAL(clicked()), this, SIGNAL(emitBtnPreVideo()));
  connect(m_volumeSlider, SIGNAL(sendProgressValue(double)), this, SIGNAL(sendVolumeValue(double)));
  connect(m_videoProSlider, SIGNAL(sendProgressValue(double)), this, SIGNAL(sendProgressValue(double)));
}

void PlayBtnWidget::setTimeLabel(QString text) { m_timeLabel->setText(text); }

// Takes the position as a fraction: 0.25 puts the slider at 25. At 0.0001 or below the label is
// hidden and its text reset, so a text given to setTimeLabel just before is lost.
void PlayBtnWidget::setProcessValue(double f) {
  m_videoProSlider->setValue(static_cast<float>(100.0 * f));
  if (f > 0.0001) {
    m_timeLabel->show();
  } else {
    m_timeLabel->hide();
    m_timeLabel->setText("00:00:00 / 00:00:00");
  }
}

// Unlike setProcessValue, this expects a value already on the slider's scale of 0 to 100.
void PlayBtnWidget::setVolume(double v) { m_volumeSlider->setValue(static_cast<float>(v)); }

// isHidden reads the button's own flag. isVisible would also be false while the bar or its window
// is not shown, and would then report a wrong state.
bool PlayBtnWidget::IsMute() const { return m_btnVolume->isHidden(); }

// Only sets the icons to match the playback; no signal goes out, so a caller that reacts to
// emitBtnPlay or emitBtnPause can use it without starting a loop.
void PlayBtnWidget::VideoBeginPlay(bool playing) {
  m_btnPause->setVisible(playing);
  m_btnPlay->setVisible(!playing);
}

void PlayBtnWidget::VideoFinished() {
  m_btnPause->hide();
  m_btnPlay->show();
  m_timeLabel->setText("00:00:00 / 00:00:00");
  m_timeLabel->hide();
}

void PlayBtnWidget::setProcessEnabledChange(bool enabled) { m_videoProSlider->setEnabledPull(enabled); }

// While disabled, OnBtnFullScreen ignores calls too, so the icons keep their state.
void PlayBtnWidget::setBtnScreenEnable(bool enabled) {
  m_btnFullScreen->setEnabled(enabled);
  m_btnNormalScreen->setEnabled(enabled);
}

void PlayBtnWidget::setDialogWindow(bool floating) {
  // Floating, the bar lies over the page's full-screen picture, where the
  // page places it. It stays the page's child: a window of its own would be
  // placed by the window manager and could take the keyboard from the page.
  m_floating = floating;
  // Puts the bar above its sibling widgets, which would otherwise be able to cover it.
  if (floating) raise();
}

bool PlayBtnWidget::getBtnPalyHide() const { return m_btnPlay->isHidden(); }

// With true, the position controls and the time go and the play button shows; with false, they
// return together with the pause button. The slider and the time text start again from zero either
// way.
void PlayBtnWidget::setHiddenAbout(bool hidden) {
  m_videoProSlider->setVisible(!hidden);
  m_videoProSlider->setValue(0);
  m_timeLabel->setVisible(!hidden);
  m_timeLabel->setText("00:00 / 00:00");
  m_btnBack->setVisible(!hidden);
  m_btnFast->setVisible(!hidden);
  m_btnPlay->setVisible(hidden);
  m_btnPause->setVisible(!hidden);
}

QString PlayBtnWidget::timeText() const { return m_timeLabel->text(); }
bool PlayBtnWidget::timeLabelVisible() const { return !m_timeLabel->isHidden(); }

// The icons change before the signal goes out, so a directly connected receiver already sees the
// new state and can still correct it with VideoBeginPlay.
void PlayBtnWidget::OnBtnPalyOrPause() {
  if (!m_btnPause->isHidden()) {
    m_btnPause->hide();
    m_btnPlay->show();
    emit emitBtnPause();
  } else {
    m_btnPause->show();
    m_btnPlay->hide();
    emit emitBtnPlay();
  }
}

void PlayBtnWidget::OnBtnMute() {
  // Holds the state after the click: with the volume button showing it is true, so the mute button
  // takes its place, true is emitted and IsMute returns true from then on.
  const bool muted = !m_btnVolume->isHidden();
  m_btnVolume->setVisible(!muted);
  m_btnMute->setVisible(muted);
  emit emitBtnVolume(muted);
}

void PlayBtnWidget::OnListSet() {
  // While the bar floats over the full-screen picture, a click changes no icon and emits nothing.
  if (m_floating) return;
  const bool open = !m_btnOpenList->isHidden();
  m_btnOpenList->setVisible(!open);
  m_btnCloseList->setVisible(open);
  emit emitBtnListset();
}

// popup returns at once, and the choice arrives later through the actions' triggered signals.
void PlayBtnWidget::OnBtnSnapSetting() { m_menu->popup(QCursor::pos()); }

void PlayBtnWidget::OnActOpenFolder() {
  const QString folder = Preferences::s_SanpshotPath;
  if (!QDir(folder).exists()) QDir().mkpath(folder);
  // The folder is "the folder of" a name inside it; tests replace the opener.
  listactions::openFolderOf(folder + "/", appPrompter());
}

void PlayBtnWidget::OnActSetting() {
  // Made on first use and kept, so later calls show the same dialog again.
  if (!m_setDialog) m_setDialog = new SanpSsetDialog(this);
  m_setDialog->show();
}

// A plain toggle that cannot tell which mode is really on: it must be called exactly once for each
// change of screen mode, or the icons end up reversed.
void PlayBtnWidget::OnBtnFullScreen() {
  if (!m_btnFullScreen->isEnabled()) return;
  const bool full = !m_btnFullScreen->isHidden();
  m_btnFullScreen->setVisible(!full);
  m_btnNormalScreen->setVisible(full);
}

// Measures the switches from the right edge, so they follow the bar's width. At a width of 879 the
// list buttons stand at x 810, the screen buttons at 770, the folder button at 730, the snapshot
// settings at 686 and the snapshot button at 659.
void PlayBtnWidget::placeControls() {
  const int W = width();
  m_btnCloseList->move(W - 69, 23);
  m_btnOpenList->move(W - 69, 23);
  m_btnFullScreen->move(W - 109, 23);
  m_btnNormalScreen->move(W - 109, 23);
  m_btnOpenFloder->move(W - 149, 23);
  m_btnSnapSetting->move(W - 193, 19);
  m_btnSnapshoot->move(W - 220, 19);
  // The layout does not update a hidden button's place, so the visible one of the pair is
  // measured. right() is the button's last pixel, so adding 9 leaves a gap of 8; with the slider's
  // 100 that makes 108 of the 115 pixels kept free in the row.
  const QImageButton* speaker = m_btnVolume->isHidden() ? m_btnMute : m_btnVolume;
  m_volumeSlider->move(speaker->geometry().right() + 9, 26);
  m_timeLabel->move(17, 14);
}

// Placed on a resize as well as on a paint: a bar resized while its window is
// not shown yet (going full screen) has its controls where they belong
// before it is first painted.
void PlayBtnWidget::resizeEvent(QResizeEvent*) { placeControls(); }

void PlayBtnWidget::paintEvent(QPaintEvent*) {
  // Swapping the buttons of a pair can shift the row without resizing the bar, and the volume
  // slider has to follow.
  placeControls();
  QPainter painter(this);
  painter.drawPixmap(rect(), m_background);
}

// With a cursor of its own, the bar no longer takes over the one set on its parent.
void PlayBtnWidget::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }
