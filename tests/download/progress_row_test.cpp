// A downloading row as it is drawn: the name and the progress text are
// shown whole where they fit, whatever font stands in for the row's own.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Download/downloading/downloadtask.h"
#include "Download/downloading/videoprogressbar.h"
#include "common/retractlabel.h"

TEST(ProgressRow, NameAndProgressTextShowWholeWhereTheyFit) {
  QTemporaryDir dir;
  DownloadTask task;
  // A row restored from the unfinished-download list: name and progress known.
  task.InitAnylisisUrl(0, "http://127.0.0.1:9/watch.html", {"http://127.0.0.1:9/a.mp4"},
                       {dir.filePath("Harbour at dusk.mp4")}, dir.filePath("Harbour at dusk.mp4"), 300000,
                       1200000);
  VideoProgressBar row(&task);
  row.resize(800, 98);
  row.show();
  row.grab();  // lays the row out as a paint does
  row.setProgressState();
  emit task.progressChanged();
  EXPECT_EQ(row.nameLabel()->text(), "Harbour at dusk.mp4");
  EXPECT_FALSE(task.downInfo().isEmpty());
  EXPECT_EQ(row.infoLabel()->text(), task.downInfo());
}
