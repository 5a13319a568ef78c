// The download page's logic without widgets: target naming, the
// unfinished-download file, the row's states and byte accounting, the list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include "Download/downloading/downloadnaming.h"
#include "Download/downloading/downloadtaskfile.h"
#include "Download/downloading/downloadtasklist.h"
#include "Download/downloading/downloadtexts.h"
#include "Preferences/preferences.h"
#include "byte_pattern.h"
#include "ffprobe_json.h"
#include "http_server.h"
#include "task_support.h"
#include "test_environment.h"

using namespace tasktest;
using downloadtest::spinFor;
using downloadtest::spinUntil;

namespace {

// ---------------------------------------------------------------- naming

TEST(DownloadNaming, Table) {
  // The files written here decide the expected names below: an existing clip.mp4 pushes that title
  // to clip(1).mp4, and a lone taken.flv_0 is enough to make taken.flv count as in use.
  QTemporaryDir dir;
  const QString f = dir.path();
  writeFile(f + "/clip.mp4", "x");
  writeFile(f + "/taken.flv_0", "x");  // part files of an earlier download
  writeFile(f + "/KXtemp1.flv", "x");
  struct Case {
    QString folder, title, format, path, shown;
  } cases[] = {
      {f, "a/b:c*d", "mp4", f + "/abcd.mp4", "abcd.mp4"},
      {f + "/", "a/b:c*d", "mp4", f + "/abcd.mp4", "abcd.mp4"},
      {f, "clip", "mp4", f + "/clip(1).mp4", "clip(1).mp4"},
      {f, "taken", "flv", f + "/taken(1).flv", "taken(1).flv"},
      {f, "..hidden", "mp4", f + "/hidden.mp4", "hidden.mp4"},
      {f, "$(rm -rf x) `y` 'q' \"z\"", "mp4", f + "/(rm -rf x) y q z.mp4", "(rm -rf x) y q z.mp4"},
      {f, "tab\there\nnew", "mp4", f + "/tabherenew.mp4", "tabherenew.mp4"},
      {f, "", "mp4", f + "/video.mp4", "video.mp4"},
      {f, "../..", "mp4", f + "/video.mp4", "video.mp4"},
      {f, "t", "../sh", f + "/t.sh", "t.sh"},
      {f, "t", "", f + "/t", "t"},
  };
  // Each name is released before the next case. That is why the first two cases can both expect
  // abcd.mp4: the folder with and without a trailing slash must lead to the same path, and a
  // reservation still held would turn the second into abcd(1).mp4.
  for (const Case& c : cases) {
    const downloadnaming::Target t = downloadnaming::reserveTarget(c.folder, c.title, c.format);
    EXPECT_EQ(t.path, c.path) << c.title.toStdString();
    EXPECT_EQ(t.title, c.shown) << c.title.toStdString();
    downloadnaming::release(t.path);
  }
  // Long titles are capped in bytes, never inside a character.
  const QString longTitle = QString(300, QChar(0x4e2d));
  // The character takes three bytes in UTF-8, so the 300-character title is 900 bytes long before
  // the cap.
  const QString cleaned = downloadnaming::cleanTitle(longTitle);
  EXPECT_LE(cleaned.toUtf8().size(), downloadnaming::kMaxNameBytes);
  // Comparing with a run of the same character catches a cut in the middle of one, which would
  // leave a different character at the end.
  EXPECT_EQ(cleaned, QString(cleaned.size(), QChar(0x4e2d)));
  // Segments: KXtemp1 exists, so numbering starts at 2 and the index ends past it.
  int index = 1;
  QStringList segments;
  // The index is passed by address and moves on with each call. It starts at 1, skips the existing
  // KXtemp1, hands out 2, 3 and 4, and is left at 5 for the next caller.
  for (int i = 0; i < 3; ++i) segments << downloadnaming::reserveSegment(f, &index, "flv");
  EXPECT_EQ(segments, QStringList({f + "/KXtemp2.flv", f + "/KXtemp3.flv", f + "/KXtemp4.flv"}));
  EXPECT_EQ(index, 5);
  downloadnaming::release(segments);
}

// The test itself writes no file between the two calls, so the second name can differ only because
// the first reservation is still held.
TEST(DownloadNaming, TwoRowsNeverShareATarget) {
  QTemporaryDir dir;
  const auto first = downloadnaming::reserveTarget(dir.path(), "same", "mp4");
  const auto second = downloadnaming::reserveTarget(dir.path(), "same", "mp4");
  EXPECT_EQ(first.title, "same.mp4");
  EXPECT_EQ(second.title, "same(1).mp4");
  // Two separate counters both start at 1, as two rows would. The counters alone would give both
  // the same segment name, so it is the reservation that has to keep them apart.
  int a = 1, b = 1;
  EXPECT_NE(downloadnaming::reserveSegment(dir.path(), &a, "flv"),
            downloadnaming::reserveSegment(dir.path(), &b, "flv"));
  downloadnaming::release(first.path);
  // Only the plain name was released. It can be handed out again although same(1).mp4 is still
  // reserved.
  EXPECT_EQ(downloadnaming::reserveTarget(dir.path(), "same", "mp4").title, "same.mp4");
}

TEST(DownloadTaskList, PastedAddresses) {
  struct Case {
    QString text;
    QStringList accepted, rejected;
  } cases[] = {
      {"  http://127.0.0.1/a  \n", {"http://127.0.0.1/a"}, {}},
      {"http://h/a\r\nhttps://h/b\n\nhttp://h/a", {"http://h/a", "https://h/b"}, {}},
      {"   ", {}, {}},
      {"not an address\nftp://h/x\nhttp://\nfile:///etc/passwd", {}, {"not an address", "ftp://h/x", "http://", "file:///etc/passwd"}},
  };
  for (const Case& c : cases) {
    // The list is fresh for each case, so what one case rejected cannot show up in the next.
    QStringList rejected;
    EXPECT_EQ(DownloadTaskList::addressesIn(c.text, &rejected), c.accepted) << c.text.toStdString();
    EXPECT_EQ(rejected, c.rejected) << c.text.toStdString();
  }
}

// ---------------------------------------------------------------- the file

TEST(DownloadTaskFile, RoundTripOfEveryKindOfItem) {
  QTemporaryDir dir;
  DownloadTaskFile file(dir.filePath("downloadtasklist.xml"));
  // The order of adding fixes the positions checked later: bare is 0, big 1, over 2, ab 3 and
  // empty 4.
  for (const char* url : {"http://h/bare", "http://h/big", "http://h/over", "ab", "http://h/empty"})
    ASSERT_TRUE(file.add(QString::fromLatin1(url)));
  // This is larger than 4294967295, the most that 32 unsigned bits hold, so a size narrowed on the
  // way to or from the file would come back changed.
  const quint64 big = 5000000000ull;
  DownloadTaskFile::Item item;
  item.url = "http://h/big";
  item.anylisis = QStringList{"http://m/1", "http://m/2"};
  item.paths = QStringList{"/d/KXtemp1.flv", "/d/KXtemp2.flv"};
  item.fileName = "/d/out.flv";
  // One more than the largest signed 32-bit number, to catch a received count that passes through
  // an int.
  item.received = 2147483648ull;
  item.total = big;
  ASSERT_TRUE(file.update(item));
  ASSERT_TRUE(file.update(item));  // written twice: never doubled
  DownloadTaskFile::Item over;
  over.url = "http://h/over";
  over.received = 10;
  over.total = 4;
  ASSERT_TRUE(file.update(over));
  // Only the address is set here. Updating with such an item still marks the entry as full, which
  // sets it apart from the bare address that was added and never updated.
  DownloadTaskFile::Item empty;
  empty.url = "http://h/empty";
  ASSERT_TRUE(file.update(empty));

  const QList<DownloadTaskFile::Item> items = file.load();
  ASSERT_EQ(items.size(), 4);  // "ab" stays in the file but makes no row
  EXPECT_EQ(items[0].url, "http://h/bare");
  // This address was added but never updated, so loading reports it as not full.
  EXPECT_FALSE(items[0].full);
  EXPECT_EQ(items[1].anylisis, item.anylisis);
  EXPECT_EQ(items[1].paths, item.paths);
  EXPECT_EQ(items[1].fileName, item.fileName);
  EXPECT_EQ(items[1].received, 2147483648ull);
  EXPECT_EQ(items[1].total, big);
  EXPECT_EQ(items[1].position, 1);
  EXPECT_EQ(items[2].received, 4u);  // capped at the total
  EXPECT_TRUE(items[3].full);
  EXPECT_EQ(items[3].total, 0u);
  EXPECT_EQ(items[3].position, 4);  // "ab" counts in the positions

  // Unknown elements stay; the known ones are replaced wherever they stand.
  QFile raw(file.path());
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  QDomDocument document;
  ASSERT_TRUE(document.setContent(&raw));
  raw.close();
  // The first child is the bare address, so its next sibling is the entry for the big item.
  QDomElement bigItem = document.documentElement().firstChildElement().nextSiblingElement();
  // Placing the foreign element first shifts the known ones, so an update that relied on their
  // place inside the entry would replace the wrong one.
  bigItem.insertBefore(document.createElement("note"), bigItem.firstChild());
  ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
  raw.write(document.toByteArray(4));
  raw.close();
  // The update has to reread the file as edited above. Writing from a copy remembered earlier
  // would lose the note.
  ASSERT_TRUE(file.update(item));
  EXPECT_EQ(file.load()[1].anylisis, item.anylisis);
  EXPECT_TRUE(readFile(file.path()).contains("<note/>"));

  ASSERT_TRUE(file.remove("http://h/bare"));
  EXPECT_EQ(file.load().size(), 3);
  EXPECT_TRUE(file.removeAll());
  // Removing all entries deletes the file itself instead of leaving an empty list behind.
  EXPECT_FALSE(QFile::exists(file.path()));
}

TEST(DownloadTaskFile, DamagedFileIsKeptAside) {
  QTemporaryDir dir;
  const QString path = dir.filePath("downloadtasklist.xml");
  // The elements are never closed, so this is not well-formed XML and parsing it fails.
  const QByteArray damaged = "<List><item url=\"http://h/a\">";
  // At start: nothing is loaded and the damaged file is kept aside, not deleted.
  writeFile(path, damaged);
  DownloadTaskFile file(path);
  EXPECT_TRUE(file.load().isEmpty());
  EXPECT_EQ(readFile(path + ".damaged"), damaged);
  // When an address is added: the damaged file is kept aside, never replaced.
  writeFile(path, damaged);
  ASSERT_TRUE(file.add("http://h/new"));
  // The first damaged copy already holds the .damaged name, so the second one gets a number
  // instead of overwriting it.
  EXPECT_EQ(readFile(path + ".damaged.2"), damaged);
  // The list starts anew with just the added address; nothing is salvaged from the damaged text.
  ASSERT_EQ(file.load().size(), 1);
  EXPECT_EQ(file.load()[0].url, "http://h/new");
}

// ---------------------------------------------------------------- the row

class DownloadTaskTest : public ::testing::Test {
 protected:
  // The download folder is only named here, not created. Tests that need it beforehand make it
  // themselves, and AnalysisResults relies on the task creating it.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folder = dir.filePath("Download");
    // This setting is static and shared by the whole process, so it is set anew before each test;
    // one of the tests below clears it.
    Preferences::s_DownloadPath = folder;
    // The counter is static too and would otherwise carry over from the previous test.
    FakePlugin::frees() = 0;
    server.setBody("/gone.html", "", "text/html");
    server.setFaults("/gone.html", {testsupport::Fault::serverError(404)});
  }

  // A row restored after analysis of one segment `url` into `target`.
  std::unique_ptr<DownloadTask> restored(const QString& url, const QString& target, quint64 total) {
    // The task gets the bare address of the fixture's prompter, so it must not outlive the
    // fixture. Prompter and policy are set before the row is restored.
    auto task = std::make_unique<DownloadTask>();
    task->setPrompter(&prompter);
    task->setDownloadPolicy(fastPolicy());
    // The target is given twice, as the path of the only segment and as the finished file, so
    // there is nothing to join. Received is passed as 0 even when bytes are on disk, which lets a
    // test see whether the task counts them itself.
    task->InitAnylisisUrl(0, QString::fromStdString(server.url("/gone.html")), {url}, {target},
                          target, 0, total);
    return task;
  }

  // Retries wait between 1 and 5 milliseconds, so a test that runs into a failed transfer does not
  // sit through real delays.
  static DownloadPolicy fastPolicy() {
    DownloadPolicy policy;
    policy.firstRetryDelayMs = 1;
    policy.maxRetryDelayMs = 5;
    policy.silentRetries = 1;
    policy.transferTimeoutMs = 5000;
    return policy;
  }

  QTemporaryDir dir;
  QString folder;
  AnsweringPrompter prompter;
  testsupport::HttpServer server;
};

TEST_F(DownloadTaskTest, ButtonsByState) {
  server.setPattern("/v.mp4", 3, 400000);
  // Slowing the transfer keeps the row from finishing before its state is read.
  server.setFaults("/v.mp4", {testsupport::Fault::throttle(20000)});
  const QString media = QString::fromStdString(server.url("/v.mp4"));
  struct Case {
    const char* name;
    int setup;  // 0 restored unanalysed, 1 restored paused, 2 restored total 0
    const char* button;
    QProgressState after;
  } cases[] = {
      {"unanalysed pause", 0, "pause", StateFailed},
      {"unanalysed start", 0, "start", StateFailed},
      {"unanalysed refresh", 0, "refresh", StateAnalysing},
      {"paused pause", 1, "pause", StateDownloadPaused},
      {"paused start", 1, "start", StateDownloading},
      {"paused refresh", 1, "refresh", StateDownloading},
      {"no total refresh", 2, "refresh", StateAnalysing},
      {"no total start", 2, "start", StateFailed},
      {"paused start pause", 1, "start pause", StateDownloadPaused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own file name, so parts written by one case are not found on disk by the
    // next.
    const QString target = folder + "/" + c.name + ".mp4";
    std::unique_ptr<DownloadTask> task;
    if (c.setup == 0) {
      task = std::make_unique<DownloadTask>();
      task->setPrompter(&prompter);
      // Only the page address is known here, with no segments and no total. Start and pause then
      // have nothing to work on and end in the failed state, while refresh begins the analysis.
      task->InitTaskUrl(QString::fromStdString(server.url("/gone.html")));
    } else {
      // A total of 0 makes a row with segments behave like an unanalysed one: start fails and
      // refresh analyses again instead of downloading.
      task = restored(media, target, c.setup == 2 ? 0 : 400000);
    }
    const QString before = task->downInfo();
    // The buttons are pressed in the order written, so "start pause" covers a pause straight after
    // a start.
    for (const QString& b : QString::fromLatin1(c.button).split(' ')) {
      if (b == "pause") task->OnBtnPause();
      if (b == "start") task->OnBtnStart();
      if (b == "refresh") task->OnBtnRefresh();
    }
    // The state is read without running the event loop in this test, so it must already be set
    // when the button handler returns.
    EXPECT_EQ(task->getProgressState(), c.after);
    if (c.setup == 1 && QString::fromLatin1(c.button) == "pause") {
      // Pausing a row that is already paused must not change its size or speed text.
      EXPECT_EQ(task->downInfo(), before);
    }
    // Some cases leave a download or an analysis running, so the task is told to shut down before
    // it is destroyed.
    task->MainWindowExit();
  }
}

TEST_F(DownloadTaskTest, SizeReportsNeverCountTwiceNorGoNegative) {
  // The same pattern number, 4, is used for the bytes put on disk below, so they match the start
  // of what the server sends.
  server.setPattern("/v.mp4", 4, 300000);
  server.setFaults("/v.mp4", {testsupport::Fault::throttle(5000)});
  const QString target = folder + "/acc.mp4";
  QDir().mkpath(folder);
  // 1000 bytes of part 0 already on disk.
  writeFile(DownloadingDownThread::partFilePath(target, 0),
            QByteArray::fromStdString(testsupport::patternBytes(4, 0, 1000)));
  auto task = restored(QString::fromStdString(server.url("/v.mp4")), target, 300000);
  // The row was restored with a received count of 0, so these 1000 bytes can only come from the
  // part file.
  EXPECT_EQ(task->getReviceFileSize(), 1000u);
  task->OnBtnStart();
  // A report gives the bytes of the current run, not the whole file: 1000 from disk plus 500 now
  // make 1500.
  task->UpdateSize(500);
  EXPECT_EQ(task->getReviceFileSize(), 1500u);
  task->OnBtnPause();
  // Start and pause again before any report: nothing is added twice.
  task->OnBtnStart();
  task->OnBtnPause();
  // An upper bound is enough: the 500 bytes were reported by hand and not written by this test, so
  // a recount from disk may give less. Adding the last report again would give 2000.
  EXPECT_LE(task->getReviceFileSize(), 1500u);
  task->OnBtnStart();
  task->UpdateSize(10);  // less than the last report of the previous run
  EXPECT_FALSE(task->downInfo().contains('-' + QString("-"))) << task->downInfo().toStdString();
  // The speed is the growth since the last report, which starts from zero with each run. Measured
  // against the earlier 500 it would be -490.
  EXPECT_TRUE(task->downInfo().endsWith("10.00B/s")) << task->downInfo().toStdString();
  task->MainWindowExit();

  struct Case {
    quint64 total;
    qint64 report;
    QString info;
    float percent;
  } cases[] = {
      {0, 100, "0.00B/0.00B - 0.00B/s", 0},
      {10485760, 20000000, "10.00MB/10.00MB - 0.00B/s", 100},
      {2097152, 1048576, "1024.00KB/2.00MB - 1024.00KB/s", 50},
  };
  // These rows have no segments, so only the report counts. Without a total everything shows as
  // zero; 20000000 bytes against 10485760 are capped at 10.00MB. Exactly 1048576 bytes still read
  // 1024.00KB, because the unit changes only above 1024.
  for (const Case& c : cases) {
    DownloadTask row;
    row.InitAnylisisUrl(0, "http://h/p", {}, {}, QString(), 0, c.total);
    row.UpdateSize(c.report);
    EXPECT_EQ(row.downInfo(), c.info);
    EXPECT_GE(row.percent(), c.percent);
  }
}

TEST_F(DownloadTaskTest, AnalysisResults) {
  testsupport::ScopedWorkingFolder workingFolder;
  server.setPattern("/s.flv", 5, 1000);
  // The string is kept in a variable because the play-list cases pass pointers into it.
  const std::string seg = server.url("/s.flv");
  // A plain file stands where a folder would be needed, so creating afile/sub fails whatever
  // rights the test runs with.
  writeFile(dir.filePath("afile"), "x");
  struct Case {
    const char* name;
    int state;
    tagVideoInfo* info;
    int choice;
    QString folder;
    QProgressState after;
    QString message;
    int segments;
    bool offered;  // the resource choice was asked for
  } cases[] = {
      {"login refused", -2, makeInfo(1, 0, nullptr, nullptr, nullptr), 0, {}, StateFailed,
       "Login failed, Please check your user name or password!", 0, false},
      {"failed", -1, makeInfo(0, 0, nullptr, nullptr, nullptr), 0, {}, StateFailed, "", 0, false},
      {"cancelled", 0, makeInfo(1, 10, "http://127.0.0.1:1/x", "t", "mp4"), -1, {}, StateFailed, "", 0, true},
      {"rtmp path", 0, makeInfo(2, 10, "rtmp://h/x", "t", "flv", {}, "play"), 0, {}, StateFailed,
       "Analysis falied!", 0, true},
      // A page without media offers nothing: it fails before any choice.
      {"no address", 0, makeInfo(1, 10, nullptr, "t", "mp4"), 0, {}, StateFailed, "Analysis failed!", 0, false},
      {"nothing", 0, makeInfo(0, 0, nullptr, nullptr, nullptr), 0, {}, StateFailed, "Url is error!", 0, false},
      {"stream without path", 0, makeInfo(2, 0, "rtmp://h/x", "t", "flv"), 0, {}, StateFailed, "Url is error!", 0,
       false},
      {"play-list", 0, makeInfo(1, 3000, "http://ignored/", "three", "flv", {seg.c_str(), seg.c_str(), seg.c_str()}),
       0, {}, StateDownloading, "", 3, true},
      {"folder not made", 0, makeInfo(1, 3000, nullptr, "t", "flv", {seg.c_str()}), 0,
       dir.filePath("afile/sub"), StateFailed,
       "The download folder \"" + dir.filePath("afile/sub") +
           "\" cannot be created. Please choose another folder in Preferences.",
       0, true},
      {"relative folder", 0, makeInfo(1, 3000, "http://127.0.0.1:1/x", "t", "mp4"), 0, "Download", StateFailed,
       "The download folder \"Download\" is not a full path. Please choose a folder in Preferences.", 0, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prompter is shared by the cases, so its records are cleared to let the checks below see
    // this case alone.
    prompter.messages.clear();
    prompter.choices.clear();
    prompter.chooseIndex = c.choice;
    prompter.chooseFolder = c.folder;
    FakePlugin::frees() = 0;
    DownloadTask task;
    task.setPrompter(&prompter);
    // The result is handed over directly, with no real analysis behind it. The fake table provides
    // the function that frees the info, which makes the release countable.
    task.AnalysisOK(c.info, c.state, {1000}, FakePlugin::table());
    // The info must be freed exactly once on each way out: refused login, cancelled choice,
    // unusable folder or started download.
    EXPECT_EQ(FakePlugin::frees(), 1);
    EXPECT_EQ(task.getProgressState(), c.after);
    // With no message recorded, value(0) gives an empty string, so this line also checks that the
    // silent cases stay silent.
    EXPECT_EQ(prompter.messages.value(0), c.message);
    EXPECT_EQ(prompter.choices.size(), c.offered ? 1 : 0);
    // Paths and addresses go together: both stay empty after a failure, and the play-list gets
    // three of each even though its three addresses are the same.
    EXPECT_EQ(task.getPathList().size(), c.segments);
    EXPECT_EQ(task.getAnylisisUrl().size(), c.segments);
    if (c.after == StateFailed) {
      EXPECT_TRUE(task.analysisFailed());
      // The row's fail mark says why: the message shown, else its own words.
      const QString silent = c.state < 0 ? "The page could not be analysed" : "Nothing was chosen to download";
      EXPECT_EQ(task.failReason(), c.message.isEmpty() ? silent : c.message);
    } else {
      EXPECT_TRUE(task.failReason().isEmpty());
    }
    task.MainWindowExit();
  }
  EXPECT_TRUE(QFileInfo(folder).isDir());  // made even when nothing was chosen
  // The relative folder "Download" would have appeared here if it had been created before being
  // refused.
  EXPECT_EQ(workingFolder.entries(), QStringList{});  // never where the program runs
}

// A settings file can leave the download folder empty: the file would have
// gone to the root folder.
TEST_F(DownloadTaskTest, NoDownloadFolderIsReportedAndNothingIsWritten) {
  // The next test's SetUp puts the folder back.
  Preferences::s_DownloadPath.clear();
  DownloadTask task;
  task.setPrompter(&prompter);
  // A title no other run shares, so a file at the root would be this run's.
  const QString title = QString("reelwarden-no-folder-%1").arg(QCoreApplication::applicationPid());
  // The temporary UTF-8 bytes live until the whole statement ends, so the title pointer stays
  // valid throughout the call.
  task.AnalysisOK(makeInfo(1, 10, "http://127.0.0.1:1/x", title.toUtf8().constData(), "mp4"), 0, {10},
                  FakePlugin::table());
  EXPECT_EQ(task.getProgressState(), StateFailed);
  EXPECT_EQ(prompter.messages, QStringList{"No download folder is set. Please choose one in Preferences."});
  EXPECT_TRUE(task.getPathList().isEmpty());
  // With an empty folder, joining folder, slash and name gives exactly this path at the root.
  EXPECT_FALSE(QFileInfo::exists("/" + title + ".mp4"));
  task.MainWindowExit();
}

TEST_F(DownloadTaskTest, RestoredWithEverySegmentCompleteJoinsInsteadOfDownloading) {
  // A single segment: the program ended after the parts were joined.
  const QString target = folder + "/done.mp4";
  // The text is 10 bytes long, the same as the total passed below, so the segment counts as
  // complete.
  writeFile(target, "whole file");
  auto task = restored("http://127.0.0.1:1/never", target, 10);
  // Even a complete row comes back paused; it finishes only once start is pressed.
  EXPECT_EQ(task->getProgressState(), StateDownloadPaused);
  QStringList finished;
  // Connected before start is pressed, so a signal sent from within the button handler is not
  // missed.
  QObject::connect(task.get(), &DownloadTask::emitDowningOK, [&](QString p) { finished << p; });
  task->OnBtnStart();
  ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
  EXPECT_EQ(finished.at(0), target);
  // The finished file must be left as it was, neither fetched again nor rewritten.
  EXPECT_EQ(readFile(target), "whole file");
}

TEST_F(DownloadTaskTest, RestoredSegmentsWithAnInterruptedJoinAreJoinedAgain) {
  QDir().mkpath(folder);
  QStringList segments;
  for (int i = 1; i <= 2; ++i) {
    const QString path = folder + QString("/KXtemp%1.flv").arg(i);
    // Real one-second videos are needed because the join has to read them as media; ffmpeg must
    // therefore be installed where the tests run.
    ASSERT_EQ(testsupport::runProgram("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                                 "-i", "testsrc=duration=1:size=64x48:rate=10",
                                                 "-c:v", "flv1", path}),
              0);
    segments << path;
  }
  const QString out = folder + "/joined.flv";
  // Leftover output must not be mistaken for a finished join while the segments are still there.
  writeFile(out, "what an interrupted join left");
  auto task = std::make_unique<DownloadTask>();
  task->setPrompter(&prompter);
  // Received is given as 100 of 200, yet both segment files exist under their final names. The row
  // has to go by the files and join them without contacting the addresses.
  task->InitAnylisisUrl(0, "http://h/page", {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b"}, segments,
                        out, 100, 200);
  QStringList finished;
  QObject::connect(task.get(), &DownloadTask::emitDowningOK, [&](QString p) { finished << p; });
  task->OnBtnStart();
  ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }, 60000)) << prompter.messages.join("|").toStdString();
  // The leftover text is only 29 bytes, so a size above 1000 shows that a new file replaced it.
  EXPECT_GT(QFileInfo(out).size(), 1000);
  // Segments are removed once they have been joined.
  EXPECT_FALSE(QFile::exists(segments[0]));
}

// Segments that cannot be joined (no media in them): the row is failed, with
// its cause, before the message that waits for the user opens over it.
TEST_F(DownloadTaskTest, ASegmentJoinThatFailsFailsTheRowBeforeItsMessage) {
  QDir().mkpath(folder);
  QStringList segments;
  for (int i = 1; i <= 2; ++i) {
    segments << folder + QString("/KXtemp%1.flv").arg(i);
    writeFile(segments.last(), "not a video");
  }
  // This prompter notes the row's state and reason at the moment the message appears. Checking
  // them after the wait could not tell whether the row failed before or after the message.
  struct LookingPrompter : AnsweringPrompter {
    DownloadTask* task = nullptr;
    std::vector<QProgressState> states;
    QStringList reasons;
    void showMessage(const QString& text) override {
      states.push_back(task->getProgressState());
      reasons << task->failReason();
      // Passing the text on keeps the message list filled, which both the wait and the check below
      // depend on.
      AnsweringPrompter::showMessage(text);
    }
  } looking;
  auto task = std::make_unique<DownloadTask>();
  // The pointer must be set before start, since showMessage reads the task through it.
  looking.task = task.get();
  task->setPrompter(&looking);
  task->InitAnylisisUrl(0, "http://h/page", {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b"}, segments,
                        folder + "/joined.flv", 100, 200);
  task->OnBtnStart();
  ASSERT_TRUE(spinUntil([&] { return !looking.messages.isEmpty(); }, 60000));
  EXPECT_EQ(looking.messages, QStringList{downloadtexts::kCombineFailed});
  // A single entry also shows that the failed join is reported once and not again for the second
  // segment.
  EXPECT_EQ(looking.states, std::vector<QProgressState>{StateFailed});
  EXPECT_EQ(looking.reasons, QStringList{"The downloaded parts could not be joined into one file"});
}

}  // namespace
