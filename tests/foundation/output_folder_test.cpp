// The check every writer of new files makes of its folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/outputfolder.h"
#include "test_environment.h"

TEST(OutputFolder, OnlyAFullPathToAFolderThatIsOrCanBeMadeIsUsed) {
  QTemporaryDir dir;
  QFile plain(dir.path() + "/plain");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const struct {
    QString folder;
    bool usable;
    const char* told;  // a part of the message
  } cases[] = {
      {dir.path(), true, ""},
      {dir.path() + "/new/deeper", true, ""},
      {"", false, "No download folder is set"},
      {"   ", false, "No download folder is set"},
      {"Download", false, "is not a full path"},
      {"./Download", false, "is not a full path"},
      {dir.path() + "/plain", false, "cannot be created"},
      {dir.path() + "/plain/under", false, "cannot be created"},
  };
  testsupport::ScopedWorkingFolder workingFolder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    QString message = "untouched";
    EXPECT_EQ(outputfolder::prepare(c.folder, "download", &message), c.usable);
    if (c.usable) {
      EXPECT_EQ(message, "untouched");
      EXPECT_TRUE(QFileInfo(c.folder).isDir());
    } else {
      EXPECT_TRUE(message.contains(c.told)) << message.toStdString();
      EXPECT_TRUE(message.contains("download folder"));
    }
  }
  // A relative folder is never made where the program happens to run.
  EXPECT_EQ(workingFolder.entries(), QStringList{});
}
