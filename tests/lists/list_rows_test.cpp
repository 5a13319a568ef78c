// The rows of both lists with big pictures: what a row keeps of its
// thumbnail, and the rows of a long list, which come up at once and get
// their facts and thumbnails from a worker afterwards.
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downedvideoinfowidget.h"
#include "Download/downloaded/downloadedwidget.h"
#include "Download/downloaded/mediafileinfo.h"
#include "Download/downloaded/medialistfile.h"
#include "Download/downloading/qutilthread.h"
#include "common/mouseimagewidget.h"
#include "facts_gate.h"
#include "list_pages_support.h"
#include "lists_support.h"

namespace {

constexpr qint64 kMostBytesPerThumbnail = 200 * 1024;
// Only a hang reaches it: a 1080p file read under the sanitizers on a busy
// machine can take seconds.
constexpr int kHangMs = 300000;

class ListRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir;
    s_clip = s_dir->path() + "/big.mp4";
    ASSERT_TRUE(liststest::makeClip(s_clip, 1.0, "1920x1080"));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override { liststest::startEmptyLists(dir.path()); }

  // A copy of the big clip under its own name.
  QString copy(const QString& name) {
    const QString path = dir.path() + "/" + name;
    EXPECT_TRUE(QFile::copy(s_clip, path));
    return path;
  }

  // Rows draw the thumbnail inside their picture frame; the large form's is
  // the biggest, and twice it is as much as a row should keep.
  static void expectSmallThumbnail(MediaListRow* row, MouseImageWidget* icon, const QString& what) {
    SCOPED_TRACE(what.toStdString());
    ASSERT_TRUE(row->isLarge());
    const QSize drawn = icon->size() - QSize(22, 10);
    const QImage& t = row->thumbnail();
    ASSERT_FALSE(t.isNull());
    EXPECT_LE(t.width(), 2 * drawn.width());
    EXPECT_LE(t.height(), 2 * drawn.height());
    EXPECT_LE(t.sizeInBytes(), kMostBytesPerThumbnail);
    EXPECT_NE(t.pixel(2, 2), t.pixel(t.width() / 2, t.height() / 2));  // still a picture
    EXPECT_NEAR(double(t.width()) / t.height(), 16.0 / 9.0, 0.05);     // in the picture's shape
  }

  static void expectBigClipFacts(DownedVideoinfoWidget* info) {
    EXPECT_EQ(info->m_time->text(), "00:01");
    EXPECT_EQ(info->m_format->text(), "MP4");
    EXPECT_EQ(info->m_resolution->text(), "1920*1080");
  }

  static QTemporaryDir* s_dir;
  static QString s_clip;
  QTemporaryDir dir;
};

QTemporaryDir* ListRows::s_dir = nullptr;
QString ListRows::s_clip;

// Every way a row comes to show a 1080p file keeps a thumbnail of the size
// the row draws, not the picture's 8 MiB.
TEST_F(ListRows, RowsKeepTheirThumbnailAtTheSizeTheyDrawIt) {
  struct Case {
    const char* what;
    bool downloaded;
    bool loaded;  // from the list file at start, else added
  } cases[] = {{"downloaded, added", true, false},
               {"downloaded, loaded", true, true},
               {"converted, added", false, false},
               {"converted, loaded", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(MediaListFile::downloadedListPath());
    QFile::remove(MediaListFile::convertedListPath());
    const QString clip = copy(QString(c.what).replace(", ", "_") + ".mp4");
    if (c.loaded) MediaListFile(c.downloaded ? MediaListFile::downloadedListPath()
                                              : MediaListFile::convertedListPath(),
                                c.downloaded)
                      .add({clip, QString()});
    if (c.downloaded) {
      DownloadedWidget page;
      if (c.loaded)
        page.InitVideoConbarList();
      else
        page.addNewItemBar(clip, QString());
      ASSERT_EQ(page.allRows().size(), 1);
      VideoConvertBar* row = page.allRows()[0];
      ASSERT_TRUE(liststest::waitFor([row] { return row->factsShown(); }, kHangMs));
      expectBigClipFacts(row->m_infoWidget);
      expectSmallThumbnail(row, row->m_videoIconWidget, c.what);
    } else {
      ConvertedWidget page;
      if (c.loaded)
        page.InitVideoList();
      else
        page.AddNewItemBar(clip);
      ASSERT_EQ(page.allRows().size(), 1);
      ConvertedBar* row = page.allRows()[0];
      ASSERT_TRUE(liststest::waitFor([row] { return row->factsShown(); }, kHangMs));
      expectBigClipFacts(row->m_infoWidget);
      expectSmallThumbnail(row, row->m_videoIconWidget, c.what);
    }
  }
}

// Facts read elsewhere with a picture at full size: the row keeps its own
// small copy, not the big one.
TEST_F(ListRows, ARowHandedAFullSizePictureKeepsASmallOne) {
  VideoConvertBar row;
  row.takeFile(s_clip);
  MediaFacts facts = readMediaFacts(s_clip, kInfoEveryStream);
  ASSERT_EQ(facts.thumbnail.size(), QSize(1920, 1080));
  row.showFacts(facts);
  facts = MediaFacts();  // the row's picture must not share the big one's pixels
  expectSmallThumbnail(&row, row.m_videoIconWidget, "handed");
}

// A long list at start: the rows stand at once with their names and sizes,
// and their facts and thumbnails follow from the worker without the page
// waiting for them.
TEST_F(ListRows, LoadedRowsComeUpAtOnceAndFillInBehind) {
  QStringList paths;
  for (int i = 0; i < 4; ++i) paths << copy(QString("clip%1.mp4").arg(i));
  const QString junk = liststest::writeFile(dir.path() + "/junk.mp4", 3 << 20);
  paths.insert(2, junk);
  {
    const MediaListFile list(MediaListFile::downloadedListPath(), true);
    for (const QString& p : paths) list.add({p, "http://site/" + QFileInfo(p).baseName()});
  }
  DownloadedWidget page;
  page.resize(800, 600);
  page.show();
  page.InitVideoConbarList();
  const QList<VideoConvertBar*> rows = page.allRows();
  ASSERT_EQ(rows.size(), paths.size());
  // Nothing read has been handed over yet: that goes through the event loop.
  EXPECT_EQ(page.rowsWaitingForFacts(), paths.size());
  for (int i = 0; i < rows.size(); ++i) {
    EXPECT_FALSE(rows[i]->factsShown());
    EXPECT_EQ(rows[i]->getVideoPath(), paths[i]);
    EXPECT_EQ(rows[i]->getVideoName(), QFileInfo(paths[i]).fileName());
    EXPECT_TRUE(rows[i]->thumbnail().isNull());
  }
  EXPECT_EQ(rows[2]->m_infoWidget->m_size->text(), "3MB");
  EXPECT_EQ(page.m_labTotalCount->text(), "Total: 5 Video(s)");

  ASSERT_TRUE(liststest::waitFor([&] { return page.rowsWaitingForFacts() == 0; }, kHangMs));
  for (int i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(paths[i].toStdString());
    EXPECT_TRUE(rows[i]->factsShown());
    if (i == 2) continue;
    expectBigClipFacts(rows[i]->m_infoWidget);
    expectSmallThumbnail(rows[i], rows[i]->m_videoIconWidget, paths[i]);
  }
  // A file the engine cannot open: no facts, no picture, still its size.
  EXPECT_EQ(rows[2]->m_infoWidget->m_time->text(), "00:00");
  EXPECT_EQ(rows[2]->m_infoWidget->m_resolution->text(), "0*0");
  EXPECT_EQ(rows[2]->m_infoWidget->m_size->text(), "3MB");
  EXPECT_TRUE(rows[2]->thumbnail().isNull());
}

// Rows deleted, and the page itself gone, while their facts are still being
// read (a user who deletes at once, the program ending during a long start).
TEST_F(ListRows, RowsAndPagesGoneBeforeTheirFactsAreRead) {
  const QString clip = copy("clip.mp4");
  {
    const MediaListFile list(MediaListFile::convertedListPath(), false);
    for (int i = 0; i < 12; ++i) list.add({clip, QString()});
  }
  {
    ConvertedWidget page;
    page.InitVideoList();
    ASSERT_EQ(page.allRows().size(), 12);
    QList<QPointer<QWidget>> deleted;
    for (QWidget* row : page.allRows()) deleted << row;
    page.OnACtionDeleteAll();  // no confirmation in these tests
    EXPECT_TRUE(page.allRows().isEmpty());
    // The deletions really run now, as when the program's event loop gets
    // back to them (waitFor's processEvents alone never runs a deletion
    // asked for outside any event loop), and before any facts have come:
    // those go through the event loop too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& row : deleted) ASSERT_TRUE(row.isNull()) << "a deleted row is still there";
    EXPECT_EQ(page.rowsWaitingForFacts(), 12) << "facts came before the test could delete the rows";
    ASSERT_TRUE(liststest::waitFor([&] { return page.rowsWaitingForFacts() == 0; }, kHangMs));
  }
  for (int i = 0; i < 12; ++i) MediaListFile(MediaListFile::convertedListPath(), false).add({clip, QString()});
  {
    ConvertedWidget page;
    page.InitVideoList();
    ASSERT_EQ(page.allRows().size(), 12);
  }
  EXPECT_TRUE(QUtilThread::waitForAllRuns(kHangMs));
}

// A row added after a download or a conversion while its file is being read
// (a TS is read whole for its length: seconds for a large one): the reading
// is held, and meanwhile the window goes on answering and the row shows its
// name and size; its facts come once the reading is let through.
TEST_F(ListRows, TheWindowAnswersWhileAnAddedRowsFactsAreRead) {
  const QString ts = dir.path() + "/recording.ts";
  ASSERT_TRUE(liststest::makeTsClip(ts, 2.0));
  auto check = [&](MediaListPage& page, const std::function<void()>& add, const std::function<MediaListRow*()>& row,
                   const std::function<DownedVideoinfoWidget*()>& info) {
    testsupport::FactsGate gate;
    add();
    ASSERT_TRUE(gate.waitHeld()) << "the facts were read on the window's thread";
    bool answered = false;
    QMetaObject::invokeMethod(&page, [&] { answered = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(liststest::waitFor([&] { return answered; }, kHangMs));
    EXPECT_EQ(page.rowsWaitingForFacts(), 1);
    EXPECT_FALSE(row()->factsShown());
    EXPECT_EQ(row()->getVideoName(), "recording.ts");
    EXPECT_EQ(info()->m_size->text(), QString("%1MB").arg(QFileInfo(ts).size() >> 20));
    EXPECT_EQ(info()->m_time->text(), "");
    EXPECT_TRUE(row()->thumbnail().isNull());
    gate.open();
    ASSERT_TRUE(liststest::waitForFacts(page));
    EXPECT_TRUE(row()->factsShown());
    EXPECT_EQ(info()->m_time->text(), "00:02");
    EXPECT_EQ(info()->m_resolution->text(), "320*240");
    EXPECT_FALSE(row()->thumbnail().isNull());
    EXPECT_EQ(gate.readsOnWindowThread(), 0);
  };
  {
    SCOPED_TRACE("downloaded");
    DownloadedWidget page;
    check(page, [&] { page.addNewItemBar(ts, "http://site/recording"); }, [&] { return page.allRows().value(0); },
          [&] { return page.allRows().value(0)->m_infoWidget; });
  }
  {
    SCOPED_TRACE("converted");
    ConvertedWidget page;
    check(page, [&] { page.AddNewItemBar(ts); }, [&] { return page.allRows().value(0); },
          [&] { return page.allRows().value(0)->m_infoWidget; });
  }
}

// A row deleted while its facts are being read never gets them, and the
// row behind it gets its own.
TEST_F(ListRows, AnAddedRowDeletedWhileItsFactsAreReadGetsNone) {
  const QString ts = dir.path() + "/recording.ts";
  ASSERT_TRUE(liststest::makeTsClip(ts, 2.0));
  const QString clip = copy("clip.mp4");
  testsupport::FactsGate gate;
  ConvertedWidget page;
  page.AddNewItemBar(ts);
  page.AddNewItemBar(clip);
  ASSERT_EQ(page.allRows().size(), 2);
  ASSERT_TRUE(gate.waitHeld()) << "the facts were read on the window's thread";
  QPointer<ConvertedBar> gone = page.allRows()[0];
  ConvertedBar* kept = page.allRows()[1];
  emit gone->emitDelete();  // its close button; no confirmation in these tests
  ASSERT_EQ(page.allRows().size(), 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(gone.isNull());
  EXPECT_EQ(page.rowsWaitingForFacts(), 2);
  gate.open();
  ASSERT_TRUE(liststest::waitForFacts(page));
  EXPECT_TRUE(kept->factsShown());
  expectBigClipFacts(kept->m_infoWidget);
  EXPECT_EQ(gate.readsOnWindowThread(), 0);
}

// The program ending (its pages going) while a file is being read calls the
// reading off at its next read: it does not read the rest of the file.
TEST_F(ListRows, APageGoneWhileAFileIsReadCallsTheReadingOff) {
  const QString ts = dir.path() + "/recording.ts";
  ASSERT_TRUE(liststest::makeTsClip(ts, 4.0, "640x480"));
  int whole = 0;
  {
    testsupport::FactsGate counting(false);
    EXPECT_EQ(readMediaFacts(ts, kInfoEveryStream).info.duration / 1000000, 4u);
    whole = counting.reads();
  }
  ASSERT_GT(whole, 40) << "the file is read in too few reads to tell";
  testsupport::FactsGate gate;
  {
    DownloadedWidget page;
    page.addNewItemBar(ts, "");
    ASSERT_TRUE(gate.waitHeld()) << "the facts were read on the window's thread";
  }
  gate.open();
  ASSERT_TRUE(QUtilThread::waitForAllRuns(kHangMs));
  EXPECT_LT(gate.reads() * 4, whole) << "reads after the page went: " << gate.reads() << " of " << whole;
}

}  // namespace
