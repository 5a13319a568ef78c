// The main window offscreen with the built pictures: start-up and default
// folders, the title band, the tray, the close policy and the exit.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>

#include "Download/downloaded/listactions.h"
#include "common/aboutdialog.h"
#include "common/closetipdialog.h"
#include "Preferences/preferencesdialog.h"
#include "mainwindow/mainselectwidget.h"
#include "mainwindow/videositesdialog.h"
#include "mainwindow/mainwindow.h"
#include "ordinary_user.h"
#include "shell_test_support.h"

using namespace shelltest;

namespace {

// Every test builds its own MainWindow on top of this fixture. The Preferences values are statics
// that outlive a single test, so a test that changes one it does not want to leak sets it again at
// its end.
class MainWindowTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the pictures and the settings file are in place by the time the
  // body constructs a window, whose constructor already reads both.
  void SetUp() override {
    useBuiltResources();
    freshSettings();
  }
  // As a fixture member this is made before SetUp and destroyed after the body's local window, so
  // a message raised while the window is being torn down still finds the prompter.
  Seams seams;
};

// The expected base comes from the same standard-path lookup at run time, not from a literal, so
// it follows the HOME the test runs under.
QString productFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "/Corvane Free Clipharbor";
}

}  // namespace

// An empty download folder makes the constructor fill the current values and the def_ values and
// write them out. The test checks the statics and the file separately, because either could be
// right without the other.
TEST_F(MainWindowTest, AFirstStartFillsAndSavesTheDefaultFolders) {
  ASSERT_EQ(userValue("DownloadPath"), "");
  MainWindow window;
  const QString base = productFolder();
  ASSERT_TRUE(base.startsWith(QDir::homePath()));  // the test's own HOME
  EXPECT_EQ(Preferences::s_DownloadPath, base + "/Download");
  EXPECT_EQ(Preferences::s_ConvertPath, base + "/Convert");
  EXPECT_EQ(Preferences::s_SanpshotPath, base + "/SanpShot");
  EXPECT_EQ(Preferences::def_DownloadPath, base + "/Download");
  EXPECT_EQ(Preferences::def_ConvertPath, base + "/Convert");
  EXPECT_EQ(Preferences::def_SanpshotPath, base + "/SanpShot");
  EXPECT_EQ(userValue("DownloadPath"), base + "/Download");
  EXPECT_EQ(userValue("ConvertPath"), base + "/Convert");
  // The file's key has a capital S in the middle where the static's name has a small one. The key
  // is looked up by name, so the two spellings are not interchangeable.
  EXPECT_EQ(userValue("SanpShotPath"), base + "/SanpShot");
  EXPECT_FALSE(QDir(base).exists());  // nothing is created at start-up
}

// The download folder alone decides whether defaults are filled in. With it set, the two empty
// folders stay empty instead of getting their own defaults.
TEST_F(MainWindowTest, ASetDownloadFolderKeepsTheOthersEvenWhenEmpty) {
  Preferences::s_DownloadPath = "/somewhere/mine";
  Preferences::s_ConvertPath.clear();
  Preferences::s_SanpshotPath.clear();
  MainWindow window;
  EXPECT_EQ(Preferences::s_DownloadPath, "/somewhere/mine");
  EXPECT_EQ(Preferences::s_ConvertPath, "");
  EXPECT_EQ(Preferences::s_SanpshotPath, "");
  EXPECT_EQ(userValue("DownloadPath"), "");  // nothing saved
}

TEST_F(MainWindowTest, ADamagedSettingsFileIsKeptAsideAndTheWindowStillStarts) {
  {
    // The text written breaks off inside a closing tag, so it cannot be parsed as XML. The inner
    // block ends the QFile's life, which flushes and closes it before Init reads the same path.
    QFile file(Preferences::FilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<Preferences><User><DownloadPath>/x</Down");
  }
  // Cleared so that a folder left over from earlier cannot pass for a set one. The window then
  // takes the first-start path and saves the default folder into a new file.
  Preferences::s_DownloadPath.clear();
  Preferences::Init();
  MainWindow window;
  EXPECT_TRUE(QFile::exists(Preferences::FilePath() + ".damaged"));
  EXPECT_EQ(userValue("DownloadPath"), productFolder() + "/Download");
  EXPECT_NE(window.pageHost(), nullptr);
}

TEST_F(MainWindowTest, TitleAndTheBandButtons) {
  MainWindow window;
  window.show();
  EXPECT_EQ(window.windowTitle(), "Corvane Free Clipharbor");
  EXPECT_FALSE(window.windowIcon().isNull());
  // The start size is slightly above the minimum checked next, by two pixels in width and one in
  // height.
  EXPECT_EQ(window.size(), QSize(837, 648));
  EXPECT_EQ(window.minimumSize(), QSize(835, 647));
  EXPECT_EQ(window.m_btnHome->toolTip(), "Home");
  EXPECT_EQ(window.m_btnSetting->toolTip(), "Setting");
  EXPECT_EQ(window.m_btnAbout->toolTip(), "About");
  EXPECT_EQ(window.m_btnHelp->toolTip(), "Help");
  EXPECT_EQ(window.m_btnHome->size(), QSize(32, 32));  // a quarter of the strip

  // The area buttons sit side by side, 15 pixels apart, centred, at any width.
  for (int width : {837, 1200}) {
    window.resize(width, 700);
    // QRect::right() is the last column inside the button, hence the + 1. At width 837 the integer
    // division gives 418 + 5 = 423 for the right button, so the left one must end just before
    // column 408.
    EXPECT_EQ(window.m_btnDown->geometry().right() + 1 + 15, window.m_btnOnline->x());
    EXPECT_EQ(window.m_btnOnline->x(), width / 2 + 5);
  }

  // At the narrowest the band's buttons still stand apart.
  window.resize(window.minimumSize());
  const QList<QImageButton*> band = {window.m_btnHome, window.m_btnSetting, window.m_btnAbout,
                                     window.m_btnHelp, window.m_btnDown, window.m_btnOnline};
  // j starts after i, so each pair is compared once and no button with itself: 15 pairs for the
  // six buttons.
  for (int i = 0; i < band.size(); ++i)
    for (int j = i + 1; j < band.size(); ++j)
      EXPECT_FALSE(band[i]->geometry().intersects(band[j]->geometry()))
          << band[i]->objectName().toStdString() << " on " << band[j]->objectName().toStdString();

  // The top band reaches below the lowest of its buttons.
  const QImage face = window.grab().toImage();
  // The first row under the Home button. If the band's picture ended with the buttons, the grabbed
  // pixels here would show the plain window colour; the sample columns cover both ends and a point
  // between.
  const int below = window.m_btnHome->geometry().bottom() + 1;
  const QColor background = window.palette().color(QPalette::Window);
  for (int x : {30, 300, window.width() - 30})
    EXPECT_NE(face.pixelColor(x, below).rgb(), background.rgb()) << x;

  // The page host fills the window between the bands.
  window.resize(837, 648);
  // Lets pending layout events run, so the geometry read next belongs to the new size.
  QApplication::processEvents();
  const QRect host = window.pageHost()->geometry();
  EXPECT_EQ(host.top(), 55);
  // bottom() is the last row inside the host, so one more is taken off to count the rows beneath
  // it: with a height of 648 and a bottom of 620, 648 - 620 - 1 = 27.
  EXPECT_EQ(window.centralWidget()->height() - host.bottom() - 1, 27);
}

// The disabled button marks the area on show. Since click() does nothing on a disabled button,
// each step has to click the one that is enabled at that moment.
TEST_F(MainWindowTest, TheAreaButtonsSwitchTheAreas) {
  MainWindow window;
  window.show();
  EXPECT_FALSE(window.m_btnDown->isEnabled());
  EXPECT_TRUE(window.m_btnOnline->isEnabled());
  EXPECT_FALSE(window.pageHost()->onlineAreaShown());
  window.m_btnOnline->click();
  EXPECT_TRUE(window.m_btnDown->isEnabled());
  EXPECT_FALSE(window.m_btnOnline->isEnabled());
  EXPECT_TRUE(window.pageHost()->onlineAreaShown());
  window.m_btnDown->click();
  EXPECT_FALSE(window.m_btnDown->isEnabled());
  EXPECT_TRUE(window.m_btnOnline->isEnabled());
  EXPECT_FALSE(window.pageHost()->onlineAreaShown());
}

TEST_F(MainWindowTest, HomeAndHelpGoToTheDesktopsHandler) {
  UrlRecorder urls;
  MainWindow window;
  window.m_btnHome->click();
  window.m_btnHelp->click();
  // An assertion that stops the test, because the lines below index both entries.
  ASSERT_EQ(urls.opened.size(), 2);
  EXPECT_EQ(urls.opened[0], QUrl(MainWindow::kHomePage));
  EXPECT_TRUE(urls.opened[1].isLocalFile());
  EXPECT_EQ(urls.opened[1].toLocalFile(),
            QString(REELWARDEN_RUNTIME_DIR) + "/Corvane Free Clipharbor Help/index.html");
  EXPECT_TRUE(QFile::exists(urls.opened[1].toLocalFile()));  // the help book ships
}

TEST_F(MainWindowTest, HomeAndHelpThatCannotBeOpenedAreNamedToTheUser) {
  // A desktop with no handler for web addresses or files.
  int tried = 0;
  // Returning false reports that nothing could open the address. Each of the two clicks must then
  // produce one message of its own, in click order.
  listactions::setUrlOpener([&](const QUrl&) {
    ++tried;
    return false;
  });
  MainWindow window;
  window.m_btnHome->click();
  window.m_btnHelp->click();
  // Drops the lambda before the test ends. It holds a reference to the local counter, which would
  // dangle if a later test opened an address through it.
  listactions::setUrlOpener(nullptr);
  EXPECT_EQ(tried, 2);
  EXPECT_EQ(seams.prompter.messages,
            QStringList({listactions::cannotOpenText(MainWindow::kHomePage),
                         listactions::cannotOpenText(QString(REELWARDEN_RUNTIME_DIR) +
                                                     "/Corvane Free Clipharbor Help/index.html")}));
}

TEST_F(MainWindowTest, TheSettingMenuAndItsDialogsAreMadeOnceAndKept) {
  MainWindow window;
  QStringList entries;
  for (QAction* a : window.settingMenu()->actions()) entries << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(entries, (QStringList{"Preferences", "-", "Supported Video Sites"}));

  // The second round goes through the menu again with both dialogs already made, so reopening a
  // kept dialog is exercised too.
  for (int round = 0; round < 2; ++round) {
    // Set up before the trigger, because the trigger does not return until the modal dialog ends.
    // Hiding a dialog ends its modal loop without deleting it, which is why the pointers can still
    // be checked afterwards.
    whenModal<QDialog>([](QDialog* d) { d->hide(); });
    window.settingMenu()->actions().at(0)->trigger();
    whenModal<QDialog>([](QDialog* d) { d->hide(); });
    // Index 2, since the separator counts as an action and takes index 1.
    window.settingMenu()->actions().at(2)->trigger();
  }
  ASSERT_NE(window.preferencesDialog(), nullptr);
  ASSERT_NE(window.videoSitesDialog(), nullptr);
  EXPECT_EQ(window.preferencesDialog()->parent(), &window);
  // Without a parent this dialog is not deleted through the window's child list, unlike the
  // preferences dialog.
  EXPECT_EQ(window.videoSitesDialog()->parent(), nullptr);
  // The mask strips the hint flags, leaving only the window type to compare.
  EXPECT_EQ(window.videoSitesDialog()->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
}

TEST_F(MainWindowTest, TheAboutBoxRunsModally) {
  MainWindow window;
  // The size check sits inside the callback and would be skipped silently if no box appeared; this
  // flag turns that case into a failure.
  bool seen = false;
  whenModal<AboutDialog>([&](AboutDialog* d) {
    seen = true;
    EXPECT_EQ(d->size(), QPixmap(QString(REELWARDEN_RUNTIME_DIR) + "/image/about.png").size());
    d->m_btnOK->click();
  });
  window.m_btnAbout->click();
  EXPECT_TRUE(seen);
}

TEST_F(MainWindowTest, TheTrayShowsTheWindowOnAClickAndOffersNoHideWithoutATray) {
  MainWindow window;
  ASSERT_NE(window.trayIcon(), nullptr);
  QStringList entries;
  for (QAction* a : window.trayMenu()->actions()) entries << (a->isSeparator() ? "-" : a->text());
  // The expected menu depends on the desktop the test runs on. Without a tray, a hidden window
  // would have no icon to bring it back, so the hide entry must be absent.
  if (QSystemTrayIcon::isSystemTrayAvailable())
    EXPECT_EQ(entries, (QStringList{"Hidden (&H)", "Show Window (&S)", "-", "Quit (&Q)"}));
  else
    EXPECT_EQ(entries, (QStringList{"Show Window (&S)", "-", "Quit (&Q)"}));

  struct Case {
    QSystemTrayIcon::ActivationReason reason;
    bool shows;
  } cases[] = {{QSystemTrayIcon::Trigger, true},
               {QSystemTrayIcon::DoubleClick, true},
               {QSystemTrayIcon::Context, false},
               {QSystemTrayIcon::MiddleClick, false}};
  for (const Case& c : cases) {
    // Each case starts minimised again, so a window restored by the previous reason cannot make
    // the next one pass.
    window.showMinimized();
    window.iconActivated(c.reason);
    EXPECT_EQ(window.isMinimized(), !c.shows) << c.reason;
  }
}

// Close policy through the real window and the real close question.

TEST_F(MainWindowTest, CloseWithoutQuestionMinimisesAndSaves) {
  Preferences::s_showCloseTipWindow = false;
  Preferences::s_closeToTray = true;
  Preferences::s_MaxtaskNumber = 9;  // only a save puts this into the file
  MainWindow window;
  window.show();
  // close() returns false when the window refuses the close event, which is how minimising instead
  // of closing shows up here.
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isMinimized());
  // Qt still counts a minimised window as visible, so this tells minimising apart from hiding.
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.exiting());
  EXPECT_EQ(userValue("MaxTasks"), "9");
  Preferences::s_MaxtaskNumber = 5;
}

// The data folder read-only (another owner, a full disk): the settings file
// cannot be replaced. Mode bits do not stop root, so this runs as an
// ordinary user.
TEST_F(MainWindowTest, ASaveThatFailsAtCloseIsToldOnceARun) {
  testsupport::runAsOrdinaryUser([this] {
    Preferences::s_showCloseTipWindow = false;
    Preferences::s_closeToTray = true;
    MainWindow window;
    window.show();
    const QString data = QFileInfo(Preferences::FilePath()).absolutePath();
    // Without the write bit on the folder no file can be created or renamed in it, so replacing
    // the settings fails. The execute bit stays because it is needed to reach the files inside.
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_FALSE(window.close());
    // Brings the window back so that the second close is a full one with its own failing save;
    // still only one message may be recorded.
    window.showNormal();
    EXPECT_FALSE(window.close());
    EXPECT_EQ(seams.prompter.messages, QStringList{Preferences::SaveFailedMessage()});
    // Gives the write bit back, so whatever uses the data folder next can write to it.
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  });
}

// Exit chosen in the close question saves the answer, and the exit saves
// the settings again: one failure, one message, saying why and what to do.
TEST_F(MainWindowTest, AnExitThroughTheCloseQuestionTellsAFailedSaveOnce) {
  testsupport::runAsOrdinaryUser([this] {
    Preferences::s_showCloseTipWindow = true;
    MainWindow window;
    window.show();
    const QString data = QFileInfo(Preferences::FilePath()).absolutePath();
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
    QSignalSpy finished(&window, &MainWindow::emitExitFinished);
    whenModal<CloseTipDialog>([](CloseTipDialog* d) {
      d->m_btnRadioExit->setChecked(true);
      d->m_btnOK->click();
    });
    EXPECT_TRUE(window.close());
    // With no browser page open the exit completes inside close(), so the signal can be counted
    // without waiting.
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(seams.prompter.messages.size(), 1) << seams.prompter.messages.join("|").toStdString();
    EXPECT_TRUE(seams.prompter.messages[0].contains("Permission denied")) << seams.prompter.messages[0].toStdString();
    EXPECT_TRUE(seams.prompter.messages[0].contains("make the folder writable"));
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  });
}

TEST_F(MainWindowTest, CloseWithoutQuestionExitsInOrderAndSaves) {
  Preferences::s_showCloseTipWindow = false;
  Preferences::s_closeToTray = false;
  Preferences::s_MaxtaskNumber = 8;
  MainWindow window;
  window.show();
  // A QPointer turns null when its object is deleted. The window gives up its own pointer during
  // the close, but the host object lives until the event loop runs, so the two are checked at
  // different moments below.
  QPointer<MainSelectWidget> host = window.pageHost();
  QSignalSpy finished(&window, &MainWindow::emitExitFinished);
  EXPECT_TRUE(window.close());
  // No browser page: the whole sequence ran inside the close.
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(window.exitFinished());
  EXPECT_EQ(window.pageHost(), nullptr);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(userValue("MaxTasks"), "8");
  EXPECT_EQ(userValue("CloseToTray"), "false");
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.isNull(); }, 60000));  // deleted after its own signal
  // Closed for good: a further close is accepted without asking anything.
  EXPECT_TRUE(window.close());
  EXPECT_EQ(finished.count(), 1);
  Preferences::s_MaxtaskNumber = 5;
}

// Each row answers the real dialog and compares the return value, the window state and the file.
// The tick means "don't ask again", so it is stored inverted: ticked gives ShowCloseAgain "false".
TEST_F(MainWindowTest, TheCloseQuestionDecides) {
  struct Case {
    const char* name;
    const char* answer;  // "exit", "tray" or "dismiss"
    bool tick;
    bool closed;
    bool minimised;
    const char* closeToTray;  // in the file afterwards
    const char* askAgain;
  } cases[] = {
      {"exit, don't ask again", "exit", true, true, false, "false", "false"},
      {"exit", "exit", false, true, false, "false", "true"},
      {"minimise", "tray", false, false, true, "true", "true"},
      {"dismissed", "dismiss", false, false, false, "<unchanged>", "<unchanged>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share the statics and the file, so both are set up anew; otherwise the first row's
    // "false" answers would carry over into the rows after it.
    freshSettings();
    Preferences::s_showCloseTipWindow = true;
    Preferences::s_closeToTray = true;
    // Read from the file, not from the statics just set, since a dismissed question must leave the
    // file exactly as it was.
    const QString trayBefore = userValue("CloseToTray"), askBefore = userValue("ShowCloseAgain");
    MainWindow window;
    window.show();
    QSignalSpy finished(&window, &MainWindow::emitExitFinished);
    whenModal<CloseTipDialog>([&](CloseTipDialog* d) {
      // Leaves before any radio button or tick is touched, so nothing but the dismissal reaches
      // the window.
      if (QString(c.answer) == "dismiss") {
        d->OnClose();
        return;
      }
      (QString(c.answer) == "exit" ? d->m_btnRadioExit : d->m_btnRadioMin)->setChecked(true);
      d->m_checkBox->setChecked(c.tick);
      d->m_btnOK->click();
    });
    EXPECT_EQ(window.close(), c.closed);
    EXPECT_EQ(finished.count(), c.closed ? 1 : 0);
    EXPECT_EQ(window.isMinimized(), c.minimised);
    EXPECT_EQ(window.isVisible(), !c.closed);
    EXPECT_EQ(userValue("CloseToTray"), QString(c.closeToTray) == "<unchanged>" ? trayBefore : c.closeToTray);
    EXPECT_EQ(userValue("ShowCloseAgain"), QString(c.askAgain) == "<unchanged>" ? askBefore : c.askAgain);
    // The dialog is kept after every answer, including exit. The tray's Quit test relies on the
    // opposite: there a null pointer proves that no question was asked.
    EXPECT_EQ(window.closeTipDialog() != nullptr, true);
  }
}

TEST_F(MainWindowTest, TrayQuitTakesTheSameExitOnce) {
  Preferences::s_showCloseTipWindow = true;  // Quit does not ask
  Preferences::s_closeToTray = true;         // nor minimise
  Preferences::s_MaxtaskNumber = 7;
  MainWindow window;
  window.show();
  QSignalSpy finished(&window, &MainWindow::emitExitFinished);
  QAction* quit = window.trayMenu()->actions().last();
  ASSERT_EQ(quit->text(), "Quit (&Q)");
  quit->trigger();
  // The second trigger arrives after the exit has already completed and must not announce the end
  // again.
  quit->trigger();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(window.exitFinished());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.closeTipDialog(), nullptr);
  EXPECT_EQ(userValue("MaxTasks"), "7");
  Preferences::s_MaxtaskNumber = 5;
}

// The frame through the window's own mouse handling.

namespace {
// Sends the event straight to the widget, so the handler has run when this returns. The local
// position is worked out anew on each call, as the window may have moved since the last one.
// Following Qt's rules, a move names no button of its own and only reports the held ones, and a
// release is passed with none held.
void mouseAt(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButtons held) {
  const QPointF local = w->mapFromGlobal(global);
  QMouseEvent e(type, local, local, QPointF(global),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
}  // namespace

TEST_F(MainWindowTest, DraggingTheTopBandMovesTheWindowAndABorderResizesIt) {
  MainWindow window;
  window.setGeometry(100, 100, 900, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
  // Row 92 is the last one that moves the window and 93 the first that does not. The size must
  // stay the same in both cases, so a press here may not be taken for a border drag.
  struct Case {
    int pressY;
    bool moves;
  } cases[] = {{92, true}, {93, false}};
  for (const Case& c : cases) {
    const QRect before = window.geometry();
    const QPoint press = before.topLeft() + QPoint(300, c.pressY);
    mouseAt(&window, QEvent::MouseButtonPress, press, Qt::LeftButton);
    mouseAt(&window, QEvent::MouseMove, press + QPoint(40, 30), Qt::LeftButton);
    mouseAt(&window, QEvent::MouseButtonRelease, press + QPoint(40, 30), Qt::NoButton);
    EXPECT_EQ(window.geometry().topLeft(), c.moves ? before.topLeft() + QPoint(40, 30) : before.topLeft())
        << c.pressY;
    EXPECT_EQ(window.geometry().size(), before.size());
  }

  // Hover over the right border picks the zone; a drag then widens the window.
  const QRect before = window.geometry();
  // Two pixels in from the right border lies within its five-pixel band, and the middle row keeps
  // clear of the corners.
  const QPoint edge(before.right() - 2, before.center().y());
  // The hover comes first because it picks the zone that the press and drag then use.
  mouseAt(&window, QEvent::MouseMove, edge, Qt::NoButton);
  EXPECT_EQ(window.cursor().shape(), Qt::SizeHorCursor);
  mouseAt(&window, QEvent::MouseButtonPress, edge, Qt::LeftButton);
  mouseAt(&window, QEvent::MouseMove, edge + QPoint(50, 0), Qt::LeftButton);
  mouseAt(&window, QEvent::MouseButtonRelease, edge + QPoint(50, 0), Qt::NoButton);
  // The grab distance of 2 is kept. With the right border at 1039 the press is at 1037, the
  // pointer ends at 1087 and the border at 1089, exactly 50 further.
  EXPECT_EQ(window.geometry(), before.adjusted(0, 0, 50, 0));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&window, &leave);
  EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}
