#include "startup.h"

#include <QApplication>
#include <QNetworkProxyFactory>
#include <QTextCodec>

#include <csignal>

#include "mainwindow/mainwindow.h"
#include "mainwindow/websettings.h"

namespace startup {

void prepareProcess() {
  // Qt stops the signal only at its first socket write, so without this a
  // session would survive a reader that went away or not by what it did
  // before; the first log line comes while the application object is made.
  std::signal(SIGPIPE, SIG_IGN);
}

void prepareApplication(QApplication& app) {
  app.addLibraryPath(QCoreApplication::applicationDirPath() + "/plugins");
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  websettings::applyStartupSettings();
  // Text is UTF-8 everywhere, file names included.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  app.setQuitOnLastWindowClosed(false);
}

int runMainWindow(QApplication& app) {
  MainWindow window;
  QObject::connect(&window, &MainWindow::emitExitFinished, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  window.show();
  return app.exec();
}

}  // namespace startup
