// The program: the Qt application, the process-wide settings that must be
// in place before any window, then the main window and the event loop.
#include <QApplication>
#include <QNetworkProxyFactory>
#include <QTextCodec>

#include "mainwindow/mainwindow.h"
#include "mainwindow/websettings.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + "/plugins");
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  websettings::applyStartupSettings();
  // Text is UTF-8 everywhere, file names included.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  // The exit closes the window before its paced steps have run; the program
  // ends when the exit says so, not when the last window closes.
  QApplication::setQuitOnLastWindowClosed(false);

  int result = 0;
  {
    MainWindow window;
    QObject::connect(&window, &MainWindow::emitExitFinished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    result = app.exec();
  }
  return result;
}
