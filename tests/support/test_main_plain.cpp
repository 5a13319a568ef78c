#include <gtest/gtest.h>

#include "skip_report.h"
#include "test_environment.h"

// Tests without a Qt application still get their own HOME and XDG folders,
// so nothing they write can reach the real user's files or another test's.
int main(int argc, char** argv) {
  testsupport::isolateUserFolders();
  ::testing::InitGoogleTest(&argc, argv);
  return testsupport::runAllTestsTellingSkips();
}
