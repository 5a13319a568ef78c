#include "startup.h"

#include <QApplication>
#include <QNetworkProxyFactory>
#include <QTextCodec>

#include <csignal>

#include "mainwindow/mainwindow.h"
#include "mainwindow/websettings.h"

namespace startup {

void prepareProcess() {
  // Qt ignores the signal only from its first socket write on; until then a
  // log line to a standard error whose reader has gone would end the program
  // without a word. Before the application object, whose making logs.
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
