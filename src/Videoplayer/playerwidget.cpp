/*
 * Runs the player window: it puts the video surface, play list and control bar together and passes
 * their actions to the playback session. A file goes from the play list's signal to
 * PlayVideoFile(), which opens it, sizes the window and starts the timer that polls for the end;
 * pausing swaps that timer for one that asks for the current picture. Pictures and positions come
 * back as session signals. The video surface holds the full-screen state, and repondFullScreen()
 * brings the rest of the page in line with it. Stopping, deleting, closing and a failed open go
 * through resetToStopped().
 */
#include "playerwidget.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "Preferences/preferences.h"
#include "Videoplayer/playbtnwidget.h"
#include "Videoplayer/playerrules.h"
#include "Videoplayer/playlistwidget.h"
#include "Videoplayer/videoimagewindow.h"
#include "common/filechooser.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"

PlayerWidget* PlayerWidget::s_playerWidget = nullptr;
bool PlayerWidget::s_hasInstall = false;
// True until a video has sized the window or a file is opened while maximised. Being static, it
// stays cleared for a window made later in the process.
bool PlayerWidget::s_resizeVideo = true;

// Makes the window on the first call and hands out the same one until it is destroyed. The
// destructor clears the flag, so the next call makes a new one.
PlayerWidget* PlayerWidget::GetPlayer() {
  if (!s_hasInstall) {
    s_playerWidget = new PlayerWidget;
    s_hasInstall = true;
  }
  return s_playerWidget;
}

PlayerWidget* PlayerWidget::existingPlayer() { return s_hasInstall ? s_playerWidget : nullptr; }

PlayerWidget::PlayerWidget() : QWidget(nullptr) {
  setObjectName("PlayerWidget");
  setMinimumSize(860, 565);
  m_videoWidget = new VideoImageWindow(this);
  m_videoWidget->setObjectName("m_videoWidget");
  m_VLayout = new QVBoxLayout;
  m_VLayout->setObjectName("m_VLayout");
  // The layout places the play list alone. This bottom margin leaves room for the control bar,
  // which is positioned by hand, as the video surface is.
  m_VLayout->setContentsMargins(1, 1, 1, kPlayBarHeight + 2);
  auto* row = new QHBoxLayout;
  row->setObjectName("horizontalLayout");
  row->setSpacing(0);
  row->addStretch(1);
  m_playListWidget = new PlayListWidget(this);
  m_playListWidget->setObjectName("m_playListWidget");
  row->addWidget(m_playListWidget);
  m_VLayout->addLayout(row);
  m_playBtnWidget = new PlayBtnWidget(this);
  m_playBtnWidget->setObjectName("m_playBtnWidget");
  m_playBtnWidget->setMinimumSize(0, kPlayBarHeight);
  m_playBtnWidget->setMaximumSize(16777215, kPlayBarHeight);

  const QString res = QIAnyUtil::getResourcePath();
  setWindowIcon(QIcon(res + QIAnyUtil::Update() + "/image/IPAD_128.png"));
  setWindowTitle("Corvane Player");
  setWindowFlags(Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  setLayout(m_VLayout);
  resize(990, 650);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0, 0, 0, 255));
  setPalette(pal);
  setAutoFillBackground(true);
  setMouseTracking(true);
  // Init() makes the timers that InitConnect() connects, so it has to run first.
  Init();
  InitConnect();
}

PlayerWidget::~PlayerWidget() {
  if (s_playerWidget == this) {
    s_playerWidget = nullptr;
    s_hasInstall = false;
  }
  m_timeTimer->stop();
  m_screenTimer->stop();
  // The session closes the player first, so no picture reaches the view
  // while the children go.
  m_session.close();
}

void PlayerWidget::Init() {
  // Lets eventFilter() see Space and Escape while the surface has the focus.
  m_videoWidget->installEventFilter(this);
  m_session.setVolumeFraction(0.5);
  m_playBtnWidget->setVolume(50.0);
  m_timeTimer = new QTimer(this);
  m_screenTimer = new QTimer(this);
  m_topPixmap = QPixmap(QIAnyUtil::getResourcePath() + "/image/PlayerImage/top.png");
  m_bottomPixmap = QPixmap(QIAnyUtil::getResourcePath() + "/image/PlayerImage/bottom.PNG");
}

void PlayerWidget::InitConnect() {
  PlayBtnWidget* bar = m_playBtnWidget;
  connect(bar, SIGNAL(emitBtnBack()), this, SLOT(OnBtnBack()));
  connect(bar, SIGNAL(emitBtnFast()), this, SLOT(OnBtnFast()));
  connect(bar, SIGNAL(emitBtnFullScreen()), this, SLOT(OnBtnFullScreen()));
  connect(bar, SIGNAL(emitBtnListset()), this, SLOT(OnBtnListset()));
  connect(bar, SIGNAL(emitBtnNextVideo()), this, SLOT(OnBtnNextVideo()));
  connect(bar, SIGNAL(emitBtnOpenFloder()), this, SLOT(OnBtnOpenFile()));
  connect(bar, SIGNAL(emitBtnPause()), this, SLOT(OnBtnPause()));
  connect(bar, SIGNAL(emitBtnPlay()), this, SLOT(OnBtnPlay()));
  connect(bar, SIGNAL(emitBtnSnapSetting()), this, SLOT(OnBtnSnapSetting()));
  connect(bar, SIGNAL(emitBtnSnapshoot()), this, SLOT(OnBtnSnapshoot()));
  connect(bar, SIGNAL(emitBtnStop()), this, SLOT(OnBtnStop()));
  connect(bar, SIGNAL(emitBtnVolume(bool)), this, SLOT(OnBtnVolume(bool)));
  connect(bar, SIGNAL(emitBtnPreVideo()), this, SLOT(OnBtnPreVideo()));
  connect(bar, SIGNAL(sendProgressValue(double)), this, SLOT(ProgressValueChange(double)));
  connect(bar, SIGNAL(sendVolumeValue(double)), this, SLOT(VolumeValueChange(double)));
  connect(m_videoWidget, SIGNAL(emitFullScreen()), this, SLOT(repondFullScreen()));
  connect(m_videoWidget, SIGNAL(emitShowBtn(bool)), this, SLOT(ShowPlayBtn(bool)));
  connect(m_videoWidget, SIGNAL(emitPlayOrPause()), this, SLOT(VideoWidgetPress()));
  connect(m_playListWidget, SIGNAL(emitDeleteVideo()), this, SLOT(DeleteVideo()));
  connect(m_playListWidget, SIGNAL(emitPlayVideo(QString)), this, SLOT(PlayVideoFile(QString)));
  connect(m_timeTimer, SIGNAL(timeout()), this, SLOT(UpdateTime()));
  connect(m_screenTimer, SIGNAL(timeout()), this, SLOT(UpdataScreen()));
  connect(&m_session, &player::PlayerSession::frameReady, this, &PlayerWidget::showNextFrame);
  connect(&m_session, &player::PlayerSession::timeChanged, this, &PlayerWidget::showPosition);
  connect(&m_session, &player::PlayerSession::snapshotDone, this, &PlayerWidget::snapshotDone);
}

void PlayerWidget::setPrompter(Prompter* prompter) { m_prompter = prompter; }

bool PlayerWidget::isPageFullScreen() const { return m_videoWidget->isVideoFullScreen(); }

// Nothing is played directly: the list marks the entry and emits its path, which comes back to
// PlayVideoFile(). That way Next and Previous know where to step from.
void PlayerWidget::StartPlayVideo(QString path) { m_playListWidget->AddOneVideo(path); }

// The callback is static, so the session goes along as its first argument.
unsigned PlayerWidget::DrawVideoFrame(void* frame) { return player::PlayerSession::frameCallback(&m_session, frame); }

void PlayerWidget::showNextFrame() {
  // Main thread: the picture the engine's thread left in the session's slot.
  if (m_session.takeFrame(&m_frame)) m_videoWidget->setFrame(&m_frame);
}

void PlayerWidget::showPosition(double fraction, QString label) {
  m_playBtnWidget->setProcessValue(fraction);
  m_playBtnWidget->setTimeLabel(label);
}

void PlayerWidget::showSoundOnly(bool soundOnly) {
  // Sound-only media shows the program's picture, never a stale frame.
  m_videoWidget->setArtwork(soundOnly ? QImage(QIAnyUtil::getResourcePath() + "/image/IPAD_128.png") : QImage());
  m_videoWidget->show();
}

void PlayerWidget::reportUnplayable(const QString& path) {
  // Nothing plays, so the list marks nothing as playing; its row stays the
  // current one for Next and Previous.
  m_playListWidget->setPlayHidden(true);
  // Queued: a list that plays a file shows the page right after asking, and
  // the message belongs over the page.
  QTimer::singleShot(0, this, [this, path] {
    // The prompter is looked up when the message is shown, not when it was asked for. With the
    // window as the timer's context, the call is dropped if the window is destroyed first.
    Prompter* prompter = m_prompter ? m_prompter : silentPrompter();
    prompter->showMessage(QString(player::kCannotPlayText).arg(QDir::toNativeSeparators(path)));
  });
}

// Puts the controls and the surface into their stopped look. The session is left alone, so callers
// stop or close it themselves. It may run twice in a row, as in DeleteVideo() and closeEvent().
void PlayerWidget::resetToStopped() {
  m_playBtnWidget->VideoFinished();
  m_screenTimer->stop();
  m_timeTimer->stop();
  if (m_videoWidget->isVideoFullScreen()) leaveFullScreen();
  // Hidden after leaving full screen, because repondFullScreen() shows the surface again when it
  // restores the page.
  m_videoWidget->hide();
  m_playBtnWidget->setBtnScreenEnable(false);
  m_playBtnWidget->setProcessValue(0.0);
  m_playBtnWidget->setProcessEnabledChange(false);
}

// Opens and starts a file, with three outcomes: it could not be opened (page reset, message), it
// opened but did not start (page laid out, message), or it plays (polling starts).
void PlayerWidget::PlayVideoFile(QString path) {
  if (!m_session.isValid()) return;
  m_playBtnWidget->setProcessEnabledChange(true);
  player::VideoFrame blank;
  m_videoWidget->setFrame(&blank);  // nothing of the previous file stays
  const auto result = m_session.playFile(path);
  if (result == player::PlayerSession::OpenResult::OpenFailed) {
    resetToStopped();
    reportUnplayable(path);
    return;
  }
  // Asked after playFile(), since the answer belongs to the file just opened.
  const bool video = m_session.hasVideo();
  showSoundOnly(!video);
  m_playBtnWidget->setBtnScreenEnable(video);
  if (isMaximized() || m_maximized) {
    // A file opened in a maximised window uses up the one-time sizing, so a later video does not
    // resize the window either.
    s_resizeVideo = false;
  } else if (s_resizeVideo && video) {
    ResizeWIndow();
    s_resizeVideo = false;
  } else if (s_resizeVideo && !m_placedForSound) {
    // Sound alone has no picture to size the window by; it keeps its size
    // and is placed on the screen as a video's would be. A later first
    // video still takes its own size.
    placeOnScreen(width(), height());
    m_placedForSound = true;
  }
  // The window may have kept its size, in which case no resizeEvent() comes to fit the surface to
  // the new picture.
  if (!m_videoWidget->isVideoFullScreen())
    ResizeVideoWindow();
  else
    fitPictureToVideo();  // a file opened in full screen keeps its own shape there
  // Unlike OpenFailed above, the file is open here, so the surface stays and the bar is told that
  // nothing is playing.
  if (result != player::PlayerSession::OpenResult::Playing) {
    m_playBtnWidget->VideoBeginPlay(false);
    reportUnplayable(path);
    return;
  }
  m_playBtnWidget->VideoBeginPlay(true);
  m_screenTimer->stop();
  // Polls twice a second while playing; the paused-picture timer has just been stopped, so the two
  // do not run together.
  m_timeTimer->start(500);
}

// Runs from m_timeTimer. When poll() returns true, playback is over for the page and the controls
// go back to their stopped look.
void PlayerWidget::UpdateTime() {
  if (!m_session.isValid()) return;
  if (m_session.poll()) {
    m_timeTimer->stop();
    resetToStopped();
  }
}

// Runs every 50 ms while paused, asking the session each time for the picture it stands at.
void PlayerWidget::UpdataScreen() { m_session.showCurrentFrame(); }

// If the session does not pause, both timers stay as they were. Otherwise polling for the end
// gives way to refreshing the still picture.
void PlayerWidget::OnBtnPause() {
  if (!m_session.pause()) return;
  m_screenTimer->start(50);
  m_timeTimer->stop();
}

void PlayerWidget::OnBtnPlay() {
  if (!m_session.isValid()) return;
  // With neither picture nor sound there is nothing to resume, so the bar goes back to its stopped
  // look.
  if (!m_session.hasVideo() && !m_session.hasAudio()) {
    m_playBtnWidget->VideoFinished();
    return;
  }
  if (!m_session.resume()) {
    m_playBtnWidget->VideoBeginPlay(false);  // the bar swapped to Pause before asking
    return;
  }
  // resetToStopped() hid the surface and disabled the screen button and the position control;
  // playing again after a stop has to undo all three.
  m_videoWidget->show();
  m_playBtnWidget->setBtnScreenEnable(m_session.hasVideo());
  m_screenTimer->stop();
  m_timeTimer->start(500);
  m_playBtnWidget->setProcessEnabledChange(true);
}

// Toggles by the session's state. The request came from the surface, so the bar has not swapped
// its button yet and is told once the session has agreed.
void PlayerWidget::VideoWidgetPress() {
  if (m_session.state() == player::State::Playing) {
    if (!m_session.pause()) return;
    m_screenTimer->start(50);
    m_timeTimer->stop();
    m_playBtnWidget->VideoBeginPlay(false);
  } else {
    if (!m_session.resume()) return;
    m_screenTimer->stop();
    m_timeTimer->start(500);
    m_playBtnWidget->VideoBeginPlay(true);
  }
}

// Handles the surface's keys before the surface does. Space takes the same route as the bar's own
// play or pause button, and returning true keeps the key from being handled a second time.
bool PlayerWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_videoWidget && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space) {
      m_playBtnWidget->OnBtnPalyOrPause();
      return true;
    }
    if (key->key() == Qt::Key_Escape && m_videoWidget->isVideoFullScreen()) {
      leaveFullScreen();
      return true;
    }
    // Other keys, and Escape outside full screen, go on to the surface as usual.
    return false;
  }
  return QWidget::eventFilter(watched, event);
}

// Covers Escape when the page, not the surface, receives the key.
void PlayerWidget::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && m_videoWidget->isVideoFullScreen()) {
    leaveFullScreen();
    return;
  }
  QWidget::keyPressEvent(e);
}

// When the session reports that it did not stop, the page is left untouched; callers that need the
// stopped look regardless reset it themselves.
void PlayerWidget::OnBtnStop() {
  if (!m_session.stop()) return;
  resetToStopped();
}

void PlayerWidget::OnBtnBack() { m_session.back(); }
void PlayerWidget::OnBtnFast() { m_session.fast(); }
void PlayerWidget::ProgressValueChange(double v) { m_session.seekFraction(v); }

void PlayerWidget::VolumeValueChange(double v) {
  if (m_playBtnWidget->IsMute()) {
    // Kept for the moment the sound comes back.
    m_session.setMuted(true);
  }
  m_session.setVolumeFraction(v);
}

void PlayerWidget::OnBtnVolume(bool muted) {
  if (!m_session.isValid()) return;
  m_session.setMuted(muted);
  // Muting puts the bar at 0, so the level to return to is read from the session.
  m_playBtnWidget->setVolume(muted ? 0.0 : m_session.volume());
}

void PlayerWidget::OnBtnNextVideo() { m_playListWidget->NextVideoPlay(); }
void PlayerWidget::OnBtnPreVideo() { m_playListWidget->PreVideoPlay(); }

void PlayerWidget::OnBtnListset() {
  // isHidden() is the wanted new visibility, so this toggles the list. In a 990 px wide page the
  // surface goes from 758 to 988 px when the list is hidden.
  m_playListWidget->setVisible(m_playListWidget->isHidden());
  ResizeVideoWindow();
}

void PlayerWidget::OnBtnOpenFile() {
  const QStringList files = fileChooser()->openFileNames(this, QString(), ".", "*.*");
  // Cancelling gives an empty list. Chosen files are listed without interrupting what plays.
  if (!files.isEmpty()) m_playListWidget->AddVideos(files, false);
}

// Reached when the playing entry is removed. OnBtnStop() can return without resetting, so the
// reset is repeated after the file is closed.
void PlayerWidget::DeleteVideo() {
  OnBtnStop();
  m_session.close();
  resetToStopped();
}

void PlayerWidget::OnBtnSnapshoot() {
  QString path;
  const player::SnapshotResult result = m_session.snapshot(Preferences::s_SanpshotPath, Preferences::s_imageFormat,
                                                           QDateTime::currentDateTime(), &path);
  // Taking means the result comes later through the session's snapshotDone signal; other results
  // are final and are handled at once.
  if (result != player::SnapshotResult::Taking) snapshotDone(result, path);
}

void PlayerWidget::snapshotDone(player::SnapshotResult result, QString path) {
  if (result == player::SnapshotResult::Saved) m_lastSnapshot = path;
  // These two results are told to the user; the remaining ones pass without a message.
  if (result == player::SnapshotResult::FolderMissing || result == player::SnapshotResult::SaveFailed) {
    Prompter* prompter = m_prompter ? m_prompter : silentPrompter();
    prompter->showMessage(QString(player::kSnapshotFailedText).arg(path));
  }
}

void PlayerWidget::OnBtnSnapSetting() {}
void PlayerWidget::OnBtnMin() {}
void PlayerWidget::OnBtnClose() { close(); }

// Switches between the saved geometry and the primary screen's available size. m_maximized is the
// page's own flag, needed beside isMaximized() because setGeometry() does not set the window
// state.
void PlayerWidget::OnBtnMax() {
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  if (m_maximized) {
    setGeometry(m_normalGeometry);
  } else {
    m_normalGeometry = geometry();
    setGeometry(0, 0, screen.width(), screen.height());
  }
  ResizeVideoWindow();
  m_maximized = !m_maximized;
}

// Acts on the surface alone. The page follows in repondFullScreen(), connected to the surface's
// emitFullScreen. Media without a picture cannot enter full screen.
void PlayerWidget::OnBtnFullScreen() {
  // The control bar's switch: enter, or leave when already full screen.
  if (m_videoWidget->isVideoFullScreen())
    leaveFullScreen();
  else if (m_session.hasVideo())
    m_videoWidget->showFullScreen();
}

// The surface has already changed state when this runs, so its flag tells which way to go: true
// lays the page out for full screen, false restores the saved look.
void PlayerWidget::repondFullScreen() {
  m_playBtnWidget->OnBtnFullScreen();
  if (m_videoWidget->isVideoFullScreen()) {
    // Saved before the geometry changes and the list is hidden; taken later, it would hold the
    // full-screen look. normalGeometry() gives the unmaximised place even when the window is
    // maximised.
    m_beforeFullScreen = {normalGeometry(), windowState(), !m_playListWidget->isHidden()};
    // Under no window manager, or one that ignores the full-screen request,
    // the page would keep its size: it takes its screen's size itself first.
    setGeometry(screen()->geometry());
    showFullScreen();
    qDebug() << "full screen" << width() << height();
    m_playListWidget->hide();
    m_videoWidget->setGeometry(rect());
    m_videoWidget->raise();
    m_playBtnWidget->setDialogWindow(true);
    m_playBtnWidget->hide();
    placeFloatingBar();
    // The keys go to the surface from here on, so Space and Escape reach eventFilter().
    m_videoWidget->setFocus();
  } else {
    // The page comes back as it was: its place and size, maximised or not,
    // the play list shown or hidden.
    if (m_beforeFullScreen.states & Qt::WindowMaximized) {
      showMaximized();
    } else {
      showNormal();
      // An invalid saved rectangle is skipped, leaving the place that showNormal() chose.
      if (m_beforeFullScreen.geometry.isValid()) setGeometry(m_beforeFullScreen.geometry);
    }
    m_playListWidget->setVisible(m_beforeFullScreen.listShown);
    m_playBtnWidget->setDialogWindow(false);
    m_playBtnWidget->setGeometry(dockedBarGeometry());
    m_playBtnWidget->show();
    m_videoWidget->show();
    // Comes last, as it reads the list's visibility and the bar's height restored above.
    ResizeVideoWindow();
  }
}

// In a 990 x 650 page with a 50 px bar this is (2, 599, 986, 50), which leaves the bottom pixel
// row for the border drawn in paintEvent().
QRect PlayerWidget::dockedBarGeometry() const {
  const int barH = m_playBtnWidget->height();
  return QRect(2, height() - 1 - barH, width() - 4, barH);
}

void PlayerWidget::placeFloatingBar() {
  // Along the bottom of the full-screen picture, its whole width.
  const int barH = m_playBtnWidget->height();
  m_playBtnWidget->setGeometry(0, height() - barH, width(), barH);
  m_playBtnWidget->raise();
}

void PlayerWidget::leaveFullScreen() { m_videoWidget->showNormal(); }

// In full screen the bar is placed and raised again on each showing, so it lies over the surface.
void PlayerWidget::ShowPlayBtn(bool show) {
  if (show && m_videoWidget->isVideoFullScreen()) placeFloatingBar();
  m_playBtnWidget->setVisible(show);
}

// Lays out the surface in the docked page. In full screen it does nothing, because the surface
// then covers the whole page.
void PlayerWidget::ResizeVideoWindow() {
  if (!m_session.isValid() || m_videoWidget->isVideoFullScreen()) return;
  const int W = width(), H = height();
  const int list = m_playListWidget->isHidden() ? 0 : m_playListWidget->width();
  // For a 990 x 650 page with the 230 px list and a 50 px bar: 990 - 2 - 230 = 758 wide and 650 -
  // 4 - 50 = 596 high. A hidden list counts as 0.
  m_videoRect = QRect(1, 1, W - 2 - list, H - 4 - m_playBtnWidget->height());
  m_videoWidget->setGeometry(m_videoRect);
  fitPictureToVideo();
}

void PlayerWidget::fitPictureToVideo() {
  const QSize shown = m_session.displaySize();
  m_videoWidget->setVideoSize(shown.width(), shown.height());
}

// Sizes the window so the picture fits beside the list and above the bar, within the screen's
// limits and never below the minimum size.
void PlayerWidget::ResizeWIndow() {
  const QRect screen = QApplication::primaryScreen()->geometry();
  const QRect avail = QApplication::primaryScreen()->availableGeometry();
  const QSize shown = m_session.displaySize();
  const int vw = shown.width(), vh = shown.height();
  // A 1280 x 720 video on a 1920 x 1080 screen with 1040 available: width min(1616, 1280 + 230 +
  // 2) = 1512, height min(840, 720 + 55) = 775. placeOnScreen() then puts it at (204, 132).
  const int w = std::max(minimumWidth(), std::min(screen.width() - 304, vw + m_playListWidget->width() + 2));
  const int h = std::max(minimumHeight(), std::min(avail.height() - 200, vh + kPlayBarHeight + 5));
  placeOnScreen(w, h);
}

void PlayerWidget::placeOnScreen(int w, int h) {
  // Centred across the screen and within the space the panels leave.
  const QRect screen = QApplication::primaryScreen()->geometry();
  const QRect avail = QApplication::primaryScreen()->availableGeometry();
  // The minimum is applied last, so it wins on a screen smaller than the window's minimum size.
  w = std::max(minimumWidth(), std::min(w, screen.width()));
  h = std::max(minimumHeight(), std::min(h, avail.height()));
  setGeometry((screen.width() - w) / 2, (avail.height() - h) / 2, w, h);
}

// Full screen is left first so the page has its normal look when shown again. Nothing here deletes
// the window: GetPlayer() goes on returning it.
void PlayerWidget::closeEvent(QCloseEvent* e) {
  QWidget::closeEvent(e);
  if (m_videoWidget->isVideoFullScreen()) leaveFullScreen();
  OnBtnStop();
  m_session.close();
  resetToStopped();
  hide();
}

// In full screen the surface and the floating bar follow the page's new size; otherwise the docked
// layout is worked out again.
void PlayerWidget::resizeEvent(QResizeEvent* e) {
  if (m_videoWidget->isVideoFullScreen()) {
    m_videoWidget->setGeometry(rect());
    placeFloatingBar();
  } else {
    ResizeVideoWindow();
  }
  QWidget::resizeEvent(e);
}

void PlayerWidget::paintEvent(QPaintEvent*) {
  const int W = width(), H = height();
  const int barH = m_playBtnWidget->height();
  // The bar is in no layout, so each repaint of the docked page puts it back in place.
  if (!m_videoWidget->isVideoFullScreen()) m_playBtnWidget->setGeometry(dockedBarGeometry());
  QPainter painter(this);
  painter.drawPixmap(QRect(0, 0, W, 30), m_topPixmap);
  painter.drawPixmap(QRect(0, H - 2 - barH, W, barH + 2), m_bottomPixmap);
  painter.setPen(QColor(19, 100, 116));
  // One less than the size each way, because the outline's right and bottom lines fall on x = W -
  // 1 and y = H - 1.
  painter.drawRect(0, 0, W - 1, H - 1);
}

void PlayerWidget::mouseDoubleClickEvent(QMouseEvent*) {}

void PlayerWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Measured from the frame's corner, not the client area's, since move() positions the frame.
  m_pressOffset = e->globalPos() - frameGeometry().topLeft();
  m_leftPressed = true;
}

void PlayerWidget::mouseReleaseEvent(QMouseEvent*) { m_leftPressed = false; }

// Without a button it finds the edge under the pointer; with the left button down it resizes by
// that edge or moves the window. The edge is not looked up again during a drag, so it cannot
// change halfway.
void PlayerWidget::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->globalPos();
  const QRect g = geometry();
  if (!m_leftPressed && !m_maximized) {
    // Indexed by edge state: 0 none, 1 left, 2 top left, 3 top, 4 top right, 5 right, 6 bottom
    // right, 7 bottom, 8 bottom left.
    static const Qt::CursorShape shapes[] = {Qt::ArrowCursor,   Qt::SizeHorCursor, Qt::SizeFDiagCursor,
                                             Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
                                             Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor};
    m_cursorState = player::edgeAt(p, g);
    setCursor(shapes[m_cursorState]);
    const int x2 = g.left() + g.width(), y2 = g.top() + g.height();
    const bool left = m_cursorState == 1 || m_cursorState == 2 || m_cursorState == 8;
    const bool top = m_cursorState >= 2 && m_cursorState <= 4;
    // Keeps the grabbed edge at the same distance from the pointer. With the left edge at 100 and
    // the pointer at 103 the offset is 3; the right and bottom distances are counted inwards.
    m_edgeOffset = QPoint(left ? p.x() - g.left() : x2 - p.x(), top ? p.y() - g.top() : y2 - p.y());
    return;
  }
  if (m_leftPressed && m_cursorState != 0) {
    if (++m_moveCount >= 4000) m_moveCount = 1;
    // Odd counts are skipped, so about every second move resizes the window, which halves the
    // layout work. The wrap to 1 above keeps the counter bounded.
    if (m_moveCount % 2 != 0) return;
    const QRect desk = QApplication::primaryScreen()->availableGeometry();
    const QRect next = player::dragEdge(m_cursorState, g, p, m_edgeOffset, minimumSize(),
                                        QSize(QApplication::primaryScreen()->geometry().width() - 4, desk.height()));
    // At a size limit the rectangle stops changing, and the layout and repaint are spared.
    if (next != g) {
      setGeometry(next);
      ResizeVideoWindow();
      update();
    }
  } else if (m_leftPressed && m_pressOffset.y() > 0 && !m_maximized) {
    move(p - m_pressOffset);
  }
}
