// A downloading row as it is drawn: the name and the progress text are
// shown whole where they fit, whatever font stands in for the row's own.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Download/downloading/downloadtask.h"
#include "Download/downloading/videoprogressbar.h"
#include "common/qsliderctrl.h"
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

TEST(ProgressRow, TheSmallRowShowsSizesAndSpeedWhole) {
  // The short row keeps one line for sizes and speed; whatever font stands in
  // for the row's own, the text is not cut, at the default width and wider.
  QTemporaryDir dir;
  struct Case {
    quint64 received, total;
    int width;
  } cases[] = {{775440, 2097152, 840}, {775440, 2097152, 1600}, {1073000000, 1073741824, 840}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    DownloadTask task;
    task.InitAnylisisUrl(0, "http://127.0.0.1:9/watch.html", {"http://127.0.0.1:9/a.mp4"},
                         {dir.filePath("clip.mp4")}, dir.filePath("clip.mp4"), c.received, c.total);
    VideoProgressBar row(&task);
    row.resize(c.width, 98);
    row.show();
    row.setBarHeightMAX(false);
    row.setProgressState();
    emit task.progressChanged();
    row.grab();  // lays the row out as a paint does
    ASSERT_FALSE(task.downInfo().isEmpty());
    EXPECT_EQ(row.infoLabel()->text(), task.downInfo());
    EXPECT_TRUE(row.infoLabel()->isVisible());
    // Nothing overlaps: the bar ends before the text, the text before the buttons.
    const QRect info = row.infoLabel()->geometry();
    EXPECT_LE(info.right(), c.width - 111);
    EXPECT_LT(row.progressBar()->geometry().right(), info.left());
  }
}
