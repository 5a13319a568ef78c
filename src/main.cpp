// The program: the Qt application and what must be in place before any
// window, then the main window and the event loop.
#include <QApplication>

#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  startup::prepareApplication(app);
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
