// The program: the Qt application and what must be in place before any
// window, then the main window and the event loop.
#include <QApplication>

#include "common/processmemory.h"
#include "mainwindow/startup.h"

int main(int argc, char* argv[]) {
  processmemory::limitArenas();  // before the first thread
  startup::prepareProcess();
  QApplication app(argc, argv);
  startup::prepareApplication(app);
  return startup::runMainWindow(app);
}
