// What the program sets up before its main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QNetworkProxyFactory>
#include <QTextCodec>
#include <QWebSettings>

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "shell_test_support.h"

// Proves what start-up sets by first putting the opposite in place, then shows a closing window
// ending the event loop. The settings, the signal action and the text codec belong to the whole
// process, so each test leaves its changes to the ones after it. The last test therefore prepares
// the application again itself and does not count on an earlier one.
TEST(StartUpSettings, AreInPlaceBeforeTheWindow) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  QWebSettings* web = QWebSettings::globalSettings();
  web->setAttribute(QWebSettings::PluginsEnabled, true);  // whatever came before
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
  QApplication::setQuitOnLastWindowClosed(true);

  // Qt takes a library folder only when it exists.
  const QString plugins = QCoreApplication::applicationDirPath() + "/plugins";
  ASSERT_TRUE(QDir().mkpath(plugins));

  startup::prepareApplication(*app);

  // Qt keeps library folders in canonical form, so the path is resolved the same way before the
  // search.
  EXPECT_TRUE(QCoreApplication::libraryPaths().contains(QDir(plugins).canonicalPath()));
  EXPECT_TRUE(QNetworkProxyFactory::usesSystemConfiguration());
  EXPECT_FALSE(web->testAttribute(QWebSettings::PluginsEnabled));
  EXPECT_TRUE(web->testAttribute(QWebSettings::JavascriptEnabled));
  EXPECT_TRUE(web->testAttribute(QWebSettings::AutoLoadImages));
  EXPECT_TRUE(web->testAttribute(QWebSettings::ZoomTextOnly));
  EXPECT_EQ(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));
  // The exit closes the window first; the program must outlive that.
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

TEST(StartUpSettings, ABrokenPipeFailsTheWriteInsteadOfEndingTheProcess) {
  std::signal(SIGPIPE, SIG_DFL);  // as a shell starts the program
  startup::prepareProcess();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  // Cleared so that an old EPIPE cannot pass for this write's. With the reading end closed, the
  // default SIGPIPE action would end the whole test run at the write.
  errno = 0;
  EXPECT_EQ(::write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);
}

TEST(StartUpSettings, TheEventLoopEndsWhenTheExitHasRun) {
  shelltest::useBuiltResources();
  shelltest::freshSettings();
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  startup::prepareApplication(*app);
  Preferences::s_showCloseTipWindow = false;
  Preferences::s_closeToTray = false;
  MainWindow window;
  // Queued, so quit() runs from the event loop after the code that emitted the signal has
  // returned.
  QObject::connect(&window, &MainWindow::emitExitFinished, app, &QCoreApplication::quit, Qt::QueuedConnection);
  window.show();
  bool rescued = false;
  QTimer::singleShot(0, &window, &QWidget::close);
  QTimer::singleShot(120000, app, [&] {  // a rescue only a hang reaches
    rescued = true;
    QCoreApplication::exit(1);
  });
  // quit() gives 0 and the rescue gives 1, so the result tells which of them ended the loop.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(rescued);
  EXPECT_TRUE(window.exitFinished());
  EXPECT_FALSE(window.isVisible());
}
