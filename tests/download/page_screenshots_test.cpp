// Pictures of the download page for a person to look at: rows in every
// state in both sizes, the resource dialog and the empty paste page. They go
// to REELWARDEN_SCREENSHOT_DIR when it names a folder, else under the build
// folder (tests/screenshots/download); each fails the test when a label's
// text is cut. Under Xvfb:
//   xvfb-run -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
//     REELWARDEN_SCREENSHOT_DIR=/tmp/shots tests/bin/download_page_screenshots
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Download/downloading/downloadheadwidget.h"
#include "Download/downloading/downloadingwidget.h"
#include "Download/downloading/pasteurlwidget.h"
#include "Download/downloading/videoprogressbar.h"
#include "Download/downloading/videoresourcedialog.h"
#include "Preferences/preferences.h"
#include "common/informationdialog.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "../common/widget_test_support.h"
#include "http_server.h"
#include "task_support.h"

using downloadtest::spinFor;

namespace {

QString shotDir() {
  return qEnvironmentVariable("REELWARDEN_SCREENSHOT_DIR", QStringLiteral(REELWARDEN_DOWNLOAD_SHOT_DIR));
}

// Pauses first so that a resize or click made just before is settled in the picture. The checks
// are non-fatal: one bad picture does not keep the later ones from being taken.
void save(QWidget* w, const QString& name) {
  spinFor(200);
  // Renders the widget itself rather than copying the screen, so windows lying over it do not
  // show.
  const QImage picture = w->grab().toImage();
  EXPECT_FALSE(picture.isNull()) << name.toStdString();
  EXPECT_TRUE(picture.save(shotDir() + "/" + name)) << name.toStdString() << " could not be written";
  // Whatever font stands in for the page's own, every text shows whole.
  EXPECT_EQ(widgettest::cutLabels(w), QStringList()) << name.toStdString();
}

TEST(DownloadPageScreenshots, RowsDialogAndPastePage) {
  // Needed up front, as QImage::save does not create missing folders.
  ASSERT_TRUE(QDir().mkpath(shotDir()));
  QIAnyUtil::overrideResourcePath(QStringLiteral(REELWARDEN_RUNTIME_DIR));
  QTemporaryDir dir;
  const QString folder = dir.filePath("Download");
  Preferences::s_DownloadPath = folder;
  testsupport::HttpServer server;
  // The length equals the total given to the stored rows below, so their saved progress fits the
  // file that is served.
  server.setPattern("/media/a.mp4", 1, 40000000);
  server.setFaults("/media/a.mp4", {testsupport::Fault::throttle(200000)});
  server.setBody("/slow.html", "<title>x</title>");
  // Stalls before any of the body is sent, which keeps the rows on this page in analysis while the
  // pictures are taken.
  server.setFaults("/slow.html", {testsupport::Fault::stallAfter(0)});

  // Declared after the folder and the server, so it and its child widgets are destroyed before
  // either of them.
  QWidget window;
  window.resize(1000, 760);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* head = new DownloadHeadWidget(&window);
  head->setFixedHeight(60);
  auto* page = new DownloadingWidget(dir.filePath("downloadtasklist.xml"), &window);
  layout->addWidget(head);
  layout->addWidget(page);
  window.show();

  const QString media = QString::fromStdString(server.url("/media/a.mp4"));
  DownloadTaskList* list = page->taskList();
  // One row per state, driven through the rows' own entry points.
  list->file().add("http://example.invalid/failed");
  // Port 1 on the loopback address normally has no listener, so no outside host is involved.
  list->file().add("http://127.0.0.1:1/paused-analysis");
  DownloadTaskFile::Item paused;
  paused.url = "http://example.invalid/paused";
  paused.anylisis = QStringList{media};
  paused.paths = QStringList{folder + "/A paused download.mp4"};
  paused.fileName = paused.paths.first();
  // 12000000 of 40000000 bytes, so the row stands at 30 percent.
  paused.received = 12000000;
  paused.total = 40000000;
  // Adding takes only the URL; the update after it supplies the paths and the progress.
  list->file().add(paused.url);
  list->file().update(paused);
  // Copies the media address and the 30 percent from the paused entry. The URL must differ to make
  // it an entry of its own, and the long title puts the cut-text check to work.
  DownloadTaskFile::Item running = paused;
  running.url = "http://example.invalid/running";
  running.paths = QStringList{folder + "/A running download with a rather long title.mp4"};
  running.fileName = running.paths.first();
  list->file().add(running.url);
  list->file().update(running);
  QDir().mkpath(folder);
  // Comes after the entries are written, because the rows are built from the stored list.
  list->load();
  // Index 3 is the running entry: failed, paused-analysis, paused and running were added in that
  // order. Inserting an entry before it means changing this number.
  list->tasks().at(3)->setStart();
  list->add(QString::fromStdString(server.url("/slow.html")));
  // The query makes this a different URL from the row before, though both ask for the same stalled
  // page.
  list->add(QString::fromStdString(server.url("/slow.html?paused")));
  // Relies on the row just added being the last one.
  list->tasks().last()->setPause();
  head->setDowningCount(list->count());
  // Longer than the pause in save(), to let the rows reach the states they are meant to show.
  spinFor(2500);
  save(&window, "downloading_big.png");
  page->smallDisplayButton()->click();
  save(&window, "downloading_small.png");
  // A plain resize to the screen size of the Xvfb command above, which works without a window
  // manager. The small display chosen before carries over into this picture.
  window.resize(1600, 1000);
  save(&window, "downloading_small_maximised.png");
  page->bigDisplayButton()->click();
  save(&window, "downloading_big_maximised.png");

  // The test owns the item and the dialog only gets a pointer to the list, so both must outlive
  // its use. The size is 4.5 times 1048576 bytes.
  QList<ResourcedItem*> items{new ResourcedItem("Road Clip", "mp4", 4718592)};
  VideoResourceDialog dialog;
  dialog.setResoured(&items);
  dialog.setURL("http://127.0.0.1:8080/videos/road-clip.html?list=holiday&index=3");
  dialog.setDownPath(folder);
  // Shown without exec(), which would block before the picture is taken.
  dialog.show();
  save(&dialog, "resource_dialog.png");
  // Hidden before the items are deleted, so that it is not painted from them afterwards.
  dialog.hide();
  qDeleteAll(items);

  QWidget empty;
  empty.resize(1000, 600);
  auto* emptyLayout = new QVBoxLayout(&empty);
  emptyLayout->setContentsMargins(0, 0, 0, 0);
  emptyLayout->setSpacing(0);
  auto* head2 = new DownloadHeadWidget(&empty);
  head2->setFixedHeight(60);
  auto* centre = new DownCentreWidget(&empty);
  auto* paste = new PasteURLWidget(centre);
  centre->pageLayout()->addWidget(paste);
  emptyLayout->addWidget(head2);
  emptyLayout->addWidget(centre);
  empty.show();
  save(&empty, "paste_page.png");
  head2->OnPasteURL();  // empty clipboard: the information dialog
  spinFor(200);
  // Fatal, because the next line grabs this widget.
  ASSERT_NE(head2->pasteInformation(), nullptr) << "an empty clipboard shows the information dialog";
  save(head2->pasteInformation(), "paste_information.png");

  // Done here while the page, the server and the folder still exist; they go only when the test
  // body ends.
  for (DownloadTask* task : list->tasks()) task->MainWindowExit();
}

}  // namespace
