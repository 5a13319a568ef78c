/*
 * Entry point for tests that need a QApplication: the user folders and the platform are settled
 * before it is constructed, then GoogleTest runs.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "qt_connect_guard.h"
#include "skip_report.h"
#include "test_environment.h"

int main(int argc, char** argv) {
  testsupport::isolateUserFolders();
  // A platform already named in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  testsupport::failOnBadConnect();
  return testsupport::runAllTestsTellingSkips();
}
