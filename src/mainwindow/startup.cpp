#include "startup.h"

#include <QApplication>
#include <QNetworkProxyFactory>
#include <QTextCodec>

#include "mainwindow/mainwindow.h"
#include "mainwindow/websettings.h"

namespace startup {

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
