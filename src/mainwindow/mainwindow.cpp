/*
 * Builds the program's window and routes its events: clicks and menu choices open dialogs or
 * addresses, or tell the page host to switch between its two areas. Mouse moves without a press
 * find the resize zone, and the state and offsets kept from that hover steer the drag after a
 * press. The close policy decides on closing and calls back for the question, the saving and the
 * exit. The exit runs from startExit() through the page host to WebViewCLoseOK(), which removes
 * host and player and closes the window.
 */
#include "mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QMenu>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <cmath>

#include "Download/downloaded/listactions.h"
#include "Download/downloaded/mediafilenames.h"
#include "Preferences/preferences.h"
#include "Videoplayer/playerwidget.h"
#include "common/messagebox.h"
#include "Preferences/preferencesdialog.h"
#include "common/aboutdialog.h"
#include "common/bootwidget.h"
#include "common/closetipdialog.h"
#include "common/qianyutil.h"
#include "mainwindow/mainselectwidget.h"
#include "mainwindow/videositesdialog.h"
#include "mainwindow/websettings.h"

const char* const MainWindow::kProductName = "Corvane Free Clipharbor";
const char* const MainWindow::kHomePage = "http://www.corvane.com/";

namespace {

QString image(const QString& name) { return QIAnyUtil::getResourcePath() + "/image/" + name; }

// Rounds to the nearest pixel, halves upwards. The floor matters left of or above the primary
// screen, where coordinates are negative: -3.7 gives floor(-3.2) = -4, while a bare cast would
// give -3.
QPoint globalPoint(const QMouseEvent* e) {
  const QPointF g = e->screenPos();
  return QPoint(static_cast<int>(std::floor(g.x() + 0.5)), static_cast<int>(std::floor(g.y() + 0.5)));
}

}  // namespace

// The order counts: setupUi() creates the buttons and the layout used below, and InitContrl() must
// run before InitBtn(), which connects signals to the page host.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setupUi(this);
  qDebug("main window thread id: %lld ", static_cast<long long>(reinterpret_cast<quintptr>(QThread::currentThreadId())));
  BootWidget* boot = new BootWidget(this);
  // The window is not placed yet, so the splash takes the screen's middle.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    boot->move(screen->availableGeometry().center() - boot->rect().center());
  boot->show();
  setAcceptDrops(false);
  // Without tracking, moves arrive only while a button is held, and the hover branch of
  // mouseMoveEvent() would not run.
  setMouseTracking(true);
  setWindowIcon(QIcon(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/IPAD_128.png"));
  m_centralWidget->setMouseTracking(true);
  m_centralWidget->setLayout(m_mainLayout);
  setWindowTitle(QString::fromLatin1(kProductName));

  Preferences::Instance();
  const QString unusable = Preferences::UnusableMessage();
  if (!unusable.isEmpty()) {
    // Said now; the saves at every close would only say it again.
    Preferences::SaveFailureTold();
    appPrompter()->showMessage(unusable);
  }
  // A first start (no download folder yet) gets the product's folders under
  // the user's download folder, saved at once; none is created here.
  Preferences::FillDefaultFolders();
  qDebug().noquote() << "\"" + Preferences::s_DownloadPath + "\"";

  InitSystemTray();
  InitContrl();
  InitBtn();
  InitMenu();
  placeBandButtons();

  // Runs a nested event loop before the constructor has returned, so whatever an event can reach
  // has to be built above.
  boot->exec();
  delete boot;
}

// A deleted child QObject leaves its parent's list, so the base class does not delete it again.
// The pixmaps have no parent and are freed only here. Pointers of dialogs that were not opened are
// null, which delete accepts.
MainWindow::~MainWindow() {
  delete m_closeTipDialog;
  delete m_aboutDialog;
  delete m_preferencesDialog;
  delete m_topPixmap;
  delete m_footPixmap;
  delete m_settingMenu;
  delete m_actionSupport;
  delete m_trayIcon;
  delete m_trayMenu;
  delete m_actionHide;
  delete m_actionShow;
  delete m_actionQuit;
  delete m_videoSitesDialog;  // made without parent
}

QUrl MainWindow::helpUrl() {
  // This arg() fills all four places in one pass, so a percent sign in the resource path is not
  // taken for a place.
  return QUrl::fromLocalFile(QStringLiteral("%1/%2%3/%4")
                                 .arg(QIAnyUtil::getResourcePath(), QString::fromLatin1(kProductName),
                                      QStringLiteral(" Help"), QStringLiteral("index.html")));
}

void MainWindow::InitSystemTray() {
  const QIcon icon(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/IPAD_128.png");
  setWindowIcon(icon);
  m_trayIcon = new QSystemTrayIcon(icon, this);
  m_trayIcon->setToolTip(QString::fromLatin1(kProductName));
  m_actionHide = new QAction(tr("Hidden (&H)"), this);
  m_actionShow = new QAction(tr("Show Window (&S)"), this);
  m_actionQuit = new QAction(tr("Quit (&Q)"), this);
  m_trayMenu = new QMenu(this);
  // Without a tray nothing could bring a hidden window back, so hiding is
  // offered only where the tray icon is there to do it.
  if (QSystemTrayIcon::isSystemTrayAvailable()) m_trayMenu->addAction(m_actionHide);
  m_trayMenu->addAction(m_actionShow);
  m_trayMenu->addSeparator();
  m_trayMenu->addAction(m_actionQuit);
  m_trayIcon->setContextMenu(m_trayMenu);
  connect(m_actionHide, SIGNAL(triggered()), this, SLOT(hide()));
  // A minimised window is brought back in its normal state.
  connect(m_actionShow, SIGNAL(triggered()), this, SLOT(showNormal()));
  connect(m_actionQuit, SIGNAL(triggered()), this, SLOT(OnActionQuit()));
  if (QSystemTrayIcon::isSystemTrayAvailable()) m_trayIcon->show();
  connect(m_trayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
          SLOT(iconActivated(QSystemTrayIcon::ActivationReason)));
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) showNormal();
}

// The player comes first, so that its play handler and playing check are set before the page host
// and its lists exist.
void MainWindow::InitContrl() {
  createPlayer();
  m_mainSelectWidget = new MainSelectWidget(this);
  m_mainLayout->addWidget(m_mainSelectWidget);
  qRegisterMetaType<CursorAndState>("CursorAndState");
  qRegisterMetaType<QList<int>>("QList<int>");
  qRegisterMetaType<QList<unsigned long>>("QList<unsigned long>");
  m_topPixmap = new QPixmap(image("main_Top.png"));
  m_footPixmap = new QPixmap(image("main_foot.png"));
}

void MainWindow::InitBtn() {
  const struct {
    QImageButton* button;
    const char* picture;
    const char* tip;
    // SLOT() yields a string, which lets the slot stand in a table; a misspelt name shows up only
    // at run time, as a failed connect().
    const char* slot;
  } buttons[] = {
      {m_btnHome, "Home_icon_btn.png", "Home", SLOT(OnBtnHome())},
      {m_btnSetting, "button_main_menu.png", "Setting", SLOT(OnBtnSetting())},
      {m_btnAbout, "ABOUT_icon_btn.png", "About", SLOT(OnBtnAbout())},
      {m_btnHelp, "HELP_icon_btn.png", "Help", SLOT(OnBtnHelp())},
      {m_btnDown, "Download_BTN_TOP.png", nullptr, SLOT(OnBtnDown())},
      {m_btnOnline, "Online_BTN_TOP.png", nullptr, SLOT(OnBtnOnline())},
  };
  for (const auto& b : buttons) {
    b.button->setBtnImage(image(QString::fromLatin1(b.picture)));
    if (b.tip) b.button->setToolTip(QString::fromLatin1(b.tip));
    connect(b.button, SIGNAL(clicked()), this, b.slot);
  }
  // The button of the area shown is the disabled one, at first the download area's; OnBtnDown()
  // and OnBtnOnline() keep this rule.
  m_btnDown->setEnabled(false);
  connect(this, SIGNAL(emitOnBtnDown()), m_mainSelectWidget, SLOT(OnBtnDownload()));
  connect(this, SIGNAL(emitOnBtnOnline()), m_mainSelectWidget, SLOT(OnBtnOnline()));
}

void MainWindow::InitMenu() {
  m_settingMenu = new QMenu(this);
  // The actions belong to the window, which deletes them after the menu.
  m_actionPreferences = new QAction(QStringLiteral("Preferences"), this);
  m_actionSupport = new QAction(QStringLiteral("Supported Video Sites"), this);
  m_settingMenu->addAction(m_actionPreferences);
  m_settingMenu->addSeparator();
  m_settingMenu->addAction(m_actionSupport);
  connect(m_actionPreferences, SIGNAL(triggered()), this, SLOT(OnActionPreferences()));
  connect(m_actionSupport, SIGNAL(triggered()), this, SLOT(OnActionSupport()));
}

void MainWindow::createPlayer() {
  PlayerWidget* player = PlayerWidget::GetPlayer();
  player->setPrompter(appPrompter());
  // The lists play a file through the one player window and show it.
  listactions::setPlayHandler([](const QString& path) {
    PlayerWidget* p = PlayerWidget::GetPlayer();
    p->StartPlayVideo(path);
    p->show();
    p->raise();
  });
  // A file the player has open is not renamed under it.
  mediafiles::setPlayingCheck([](const QString& path) {
    // No player counts as not playing; otherwise the path must equal the current file's exactly
    // and the state be 1 or 2.
    PlayerWidget* p = PlayerWidget::existingPlayer();
    return p && p->session()->currentFile() == path &&
           (p->state() == 1 || p->state() == 2);
  });
}

// Both callbacks are cleared before the window they use goes. With no player the delete does
// nothing.
void MainWindow::deletePlayer() {
  listactions::setPlayHandler(nullptr);
  mediafiles::setPlayingCheck(nullptr);
  delete PlayerWidget::existingPlayer();
}

void MainWindow::OnBtnSetting() { m_settingMenu->popup(QCursor::pos()); }

void MainWindow::OnActionPreferences() {
  if (!m_preferencesDialog) m_preferencesDialog = new PreferencesDialog(this);
  m_preferencesDialog->exec();
}

void MainWindow::OnActionSupport() {
  if (!m_videoSitesDialog) {
    m_videoSitesDialog = new VideoSitesDialog(nullptr);
    m_videoSitesDialog->setWindowFlags(Qt::Dialog);
  }
  m_videoSitesDialog->exec();
}

void MainWindow::OnBtnAbout() {
  // Only the box last shown is kept.
  delete m_aboutDialog;
  m_aboutDialog = new AboutDialog(this);
  m_aboutDialog->SetImageBackgroud(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/about.png");
  m_aboutDialog->exec();
}

void MainWindow::OnBtnHome() { listactions::openOrTell(QUrl(QString::fromLatin1(kHomePage)), appPrompter()); }

void MainWindow::OnBtnHelp() {
  const QUrl url = helpUrl();
  qDebug().noquote() << "\"" + url.toString() + "\"";
  listactions::openOrTell(url, appPrompter());
}

void MainWindow::OnBtnDown() {
  m_btnDown->setEnabled(false);
  m_btnOnline->setEnabled(true);
  emit emitOnBtnDown();
}

void MainWindow::OnBtnOnline() {
  m_btnDown->setEnabled(true);
  m_btnOnline->setEnabled(false);
  emit emitOnBtnOnline();
}

// Close policy and exit.

void MainWindow::closeEvent(QCloseEvent* e) {
  if (m_closePolicy.closeRequested())
    e->accept();
  else
    e->ignore();
}

int MainWindow::OnBtnClose() { return m_closePolicy.OnBtnClose(); }

int MainWindow::CloseWind() { return m_closePolicy.CloseWind(); }

void MainWindow::OnActionQuit() { m_closePolicy.quitRequested(); }

int MainWindow::askCloseQuestion() {
  if (!m_closeTipDialog) m_closeTipDialog = new CloseTipDialog(this);
  return m_closeTipDialog->exec();
}

void MainWindow::saveSettings() {
  // Every close saves; a failure already told is not told again.
  Preferences::SaveAndTell(appPrompter());
}

// Changing the flags of a visible window makes Qt hide it, so it needs showing again afterwards.
void MainWindow::resetWindowFlags() { setWindowFlags(Qt::WindowFlags()); }

void MainWindow::minimise() { showMinimized(); }

void MainWindow::startExit() {
  websettings::turnPluginsOff();
  if (!m_mainSelectWidget) {
    WebViewCLoseOK();
    return;
  }
  // Connected before the call below, since the signal can come inside it. The unique connection
  // keeps a repeated startExit() from running WebViewCLoseOK() twice for one signal.
  connect(m_mainSelectWidget, SIGNAL(emitWebviewCloseOK()), this, SLOT(WebViewCLoseOK()),
          Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
  // With no browser page open, the rest of the exit runs inside this call and m_mainSelectWidget
  // is null on return, so nothing may use it afterwards.
  m_mainSelectWidget->MainWindowExit();
}

void MainWindow::WebViewCLoseOK() {
  if (m_mainSelectWidget) {
    // This runs inside the page host's own signal.
    m_mainSelectWidget->hide();
    m_mainSelectWidget->deleteLater();
    // Cleared at once, although the object lives until the event loop deletes it; a repeated call
    // then skips this block.
    m_mainSelectWidget = nullptr;
  }
  deletePlayer();
  // Must precede close(), whose close event asks the policy again in closeEvent().
  m_closePolicy.setExitFinished();
  close();
  emit emitExitFinished();
}

// Frame: moving and resizing from the bands, and the painted bands.

void MainWindow::setCursorAndState(QMouseEvent* e) {
  // The last zone goes in with the pointer's position, and the new one is stored for
  // setFrameGeomtry(). mouseMoveEvent() calls this only while nothing is pressed, so the zone
  // stays fixed during a drag.
  windowframe::Zone previous;
  previous.state = m_cursorState;
  previous.edgeOffsetX = m_edgeOffsetX;
  previous.edgeOffsetY = m_edgeOffsetY;
  const windowframe::Zone zone = windowframe::zoneAt(geometry(), globalPoint(e), previous);
  m_cursorState = zone.state;
  m_edgeOffsetX = zone.edgeOffsetX;
  m_edgeOffsetY = zone.edgeOffsetY;
  setCursor(windowframe::cursorFor(zone.state));
}

void MainWindow::setFrameGeomtry(QMouseEvent* e) {
  windowframe::Zone zone;
  zone.state = m_cursorState;
  zone.edgeOffsetX = m_edgeOffsetX;
  zone.edgeOffsetY = m_edgeOffsetY;
  bool valid = false;
  const QRect target = windowframe::resized(geometry(), globalPoint(e), zone, minimumSize(), &valid);
  if (!valid) {
    qDebug("m_cursorState --------error!");
    return;
  }
  setGeometry(target);
}

void MainWindow::mousePressEvent(QMouseEvent* e) {
  // Distance from the client area's top left corner to the press: with the corner at (100, 80), a
  // press at (400, 100) gives (300, 20).
  m_dragOffset = globalPoint(e) - geometry().topLeft();
  m_pressed = true;
  QMainWindow::mousePressEvent(e);
}

void MainWindow::mouseMoveEvent(QMouseEvent* e) {
  // Three cases: without a press the zone is updated; a press in a resize zone resizes and
  // returns; a press elsewhere moves the window if its offset lies where windowframe allows. Both
  // drags need the left button alone, so holding a second button suspends them.
  if (!m_pressed) {
    setCursorAndState(e);
  } else if (m_cursorState != CursorNone && e->buttons() == Qt::LeftButton) {
    setFrameGeomtry(e);
    return;
  }
  if (m_pressed && e->buttons() == Qt::LeftButton && windowframe::pressMovesWindow(m_dragOffset)) {
    // The offset was taken from the client area; move() places the frame.
    const QPoint frameToClient = geometry().topLeft() - frameGeometry().topLeft();
    move(windowframe::dragTarget(globalPoint(e), m_dragOffset) - frameToClient);
  }
  QMainWindow::mouseMoveEvent(e);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* e) {
  m_pressed = false;
  m_cursorState = CursorNone;
  QMainWindow::mouseReleaseEvent(e);
}

void MainWindow::leaveEvent(QEvent* e) {
  setCursor(Qt::ArrowCursor);
  QMainWindow::leaveEvent(e);
}

// The left group keeps fixed places. At a width of 837 the middle is 418, so a download button 140
// wide starts at 268 and the online button at 423, which leaves 15 pixels between them.
void MainWindow::placeBandButtons() {
  const int half = width() / 2;
  m_btnHome->move(18, 20);
  m_btnSetting->move(60, 20);
  m_btnAbout->move(102, 20);
  m_btnHelp->move(144, 20);
  m_btnDown->move(half - m_btnDown->width() - 10, 5);
  m_btnOnline->move(half + 5, 5);
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  placeBandButtons();
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int W = width(), H = height();
  const QColor line(26, 119, 137, 255);
  painter.fillRect(QRect(0, 5, 2, H - 10), line);
  painter.fillRect(QRect(W - 2, 5, 2, H - 10), line);
  if (m_topPixmap && !m_topPixmap->isNull()) {
    // The band reaches two pixels below the lowest of its buttons, so that
    // none of them (nor its hover frame) hangs over its lower edge.
    int bottom = 0;
    for (const QWidget* b : {m_btnHome, m_btnSetting, m_btnAbout, m_btnHelp, m_btnDown, m_btnOnline})
      bottom = qMax(bottom, b->geometry().bottom());
    // bottom() is a button's last row. With the form's sizes the small buttons give 20 + 32 - 1 =
    // 51, the large ones 44, so the band is 53 high, within the layout's top margin of 55.
    painter.drawPixmap(QRect(0, 0, W, bottom + 2), *m_topPixmap);
  }
  if (m_footPixmap && !m_footPixmap->isNull()) {
    const int h = m_footPixmap->height();
    painter.drawPixmap(QRect(0, H - h, W, h + 1), *m_footPixmap);
  }
  const QPixmap grip(image("bottomright.png"));
  // Drawn last, to lie on the foot band. In a window of 837 by 648, a grip of 16 by 16 would cover
  // columns 820 to 835 and rows 630 to 645.
  if (!grip.isNull()) painter.drawPixmap(W - 1 - grip.width(), H - 2 - grip.height(), grip);
}
