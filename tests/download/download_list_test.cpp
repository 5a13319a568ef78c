// The list of downloads end to end, without widgets: an address through the
// real site plug-in and its shipped scripts on a loopback page, the resource
// choice, five ranges, the join on the row's worker and the hand-over; quit
// and restart; an expired media address; deletion; the login round trip.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "Download/downloaded/medialist.h"
#include "Download/downloading/downloadtasklist.h"
#include "Preferences/preferences.h"
#include "byte_pattern.h"
#include "http_server.h"
#include "ordinary_user.h"
#include "task_support.h"

using namespace tasktest;
using downloadtest::spinUntil;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

namespace {

// The thread that made the joined file durable, seen through the sync seam.
std::atomic<bool> g_syncedOffMainThread{false};
std::atomic<int> g_syncs{0};
pthread_t g_mainThread;
int recordingSync(int fd) {
  ++g_syncs;
  if (!pthread_equal(pthread_self(), g_mainThread)) g_syncedOffMainThread = true;
  return ::fsync(fd);
}

std::string formField(const std::string& body, const std::string& name) {
  const std::string key = name + "=";
  for (size_t start = 0; start <= body.size();) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    if (body.compare(start, key.size(), key) == 0) return body.substr(start + key.size(), end - start - key.size());
    start = end + 1;
  }
  return std::string();
}

class DownloadListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folder = dir.filePath("Download");
    Preferences::s_DownloadPath = folder;
    Preferences::s_showDeleteWindow = true;
    prompter.chooseFolder = folder;
    server.setBody("/page.html", "<html><head><title>My Clip</title></head><body>"
                                 "<video src=\"/media/clip.mp4\"></video></body></html>");
    server.setPattern("/media/clip.mp4", 11, kSize);
    server.setHandler("/members", [](const HttpRequest& r) {
      HttpResponse a;
      a.headers.emplace_back("Content-Type", "text/html");
      if (r.method == "POST" && formField(r.body, "username") == "alice" &&
          formField(r.body, "password") == "secret")
        a.body = "<title>Members</title><video src=\"/media/clip.mp4\"></video>";
      else
        a.body = "<title>Log in</title><form method=\"post\"><input name=\"username\">"
                 "<input type=\"password\" name=\"password\"></form>";
      return a;
    });
    list = makeList();
  }

  std::unique_ptr<DownloadTaskList> makeList() {
    auto made = std::make_unique<DownloadTaskList>(dir.filePath("downloadtasklist.xml"), nullptr);
    made->setPrompter(&prompter);
    DownloadPolicy policy;
    policy.firstRetryDelayMs = 1;
    policy.maxRetryDelayMs = 5;
    policy.silentRetries = 2;
    policy.syncFile = &recordingSync;
    made->setDownloadPolicy(policy);
    // What the page does with a row's finished file.
    DownloadTaskList* raw = made.get();
    QObject::connect(raw, &DownloadTaskList::taskAdded, raw, [raw](DownloadTask* task) {
      QObject::connect(task, &DownloadTask::emitDowningOK, raw, [raw, task](QString path) { raw->finish(task, path); });
    });
    QObject::connect(made.get(), &DownloadTaskList::emitOkBarInfo,
                     [this](QString file, QString page) { finished << file + "|" + page; });
    QObject::connect(made.get(), &DownloadTaskList::emitDowningCount,
                     [this](int n) { counts.push_back(n); });
    return made;
  }

  QString url(const char* path) const { return QString::fromStdString(server.url(path)); }

  // What an earlier run left in the list's file for an unfinished row, then
  // the list loaded from it.
  bool loadUnfinishedRow(const QString& page, const QString& media, const QString& target,
                         const QString& fileName, std::uint64_t received, std::uint64_t total) {
    if (!list->file().add(page)) return false;
    DownloadTaskFile::Item item;
    item.url = page;
    item.anylisis = QStringList{media};
    item.paths = QStringList{target};
    item.fileName = fileName;
    item.received = received;
    item.total = total;
    if (!list->file().update(item)) return false;
    list->load();
    return list->count() == 1;
  }

  bool rangesAsked(int minimum) const {
    int ranged = 0;
    for (const HttpRequest& r : server.requests("/media/clip.mp4"))
      if (r.method == "GET" && r.hasHeader("Range")) ++ranged;
    return ranged >= minimum;
  }

  static constexpr std::uint64_t kSize = 700001;
  QTemporaryDir dir;
  QString folder;
  AnsweringPrompter prompter;
  testsupport::HttpServer server;
  std::unique_ptr<DownloadTaskList> list;
  QStringList finished;
  std::vector<int> counts;
};

TEST_F(DownloadListTest, PastedPageIsAnalysedChosenDownloadedAndHandedOn) {
  g_mainThread = pthread_self();
  g_syncs = 0;
  g_syncedOffMainThread = false;
  ASSERT_NE(list->add("  " + url("/page.html") + "\n"), nullptr);
  ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }, 120000))
      << prompter.messages.join("|").toStdString();
  const QString file = folder + "/My Clip.mp4";
  EXPECT_EQ(finished, QStringList{file + "|" + url("/page.html")});
  EXPECT_EQ(prompter.choices, QStringList{url("/page.html")});
  EXPECT_EQ(prompter.offered, QStringList{"My Clip|mp4"});
  EXPECT_TRUE(testsupport::fileMatchesPattern(file.toStdString(), 11, kSize));
  EXPECT_TRUE(rangesAsked(5));
  EXPECT_EQ(counts, (std::vector<int>{1, 0}));
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(list->file().load().isEmpty());
  const QStringList left = QDir(folder).entryList(QDir::Files);
  EXPECT_EQ(left, QStringList{"My Clip.mp4"});  // no part, layout or join file
  // The parts were joined (and synced) on the row's worker, not this thread.
  EXPECT_EQ(g_syncs.load(), 1);
  EXPECT_TRUE(g_syncedOffMainThread.load());
}

TEST_F(DownloadListTest, DuplicateAddressIsRefused) {
  ASSERT_NE(list->add(url("/page.html")), nullptr);
  EXPECT_EQ(list->add(" " + url("/page.html") + " "), nullptr);
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(prompter.messages, QStringList{"This task has been in the download list!"});
  EXPECT_EQ(prompter.titles, QStringList{"Downloader"});
  EXPECT_EQ(list->file().load().size(), 1);
  list->saveAtExit();
}

TEST_F(DownloadListTest, QuitDuringTheTransferAndStartAgainResumes) {
  server.setFaults("/media/clip.mp4", {testsupport::Fault::throttle(40000)});
  DownloadTask* task = list->add(url("/page.html"));
  ASSERT_NE(task, nullptr);
  ASSERT_TRUE(spinUntil([&] { return task->getReviceFileSize() > 20000; }, 60000));
  list->saveAtExit();
  EXPECT_EQ(task->getProgressState(), StateDownloadPaused);
  list.reset();
  // Its connections closed, no request of the old list can reach the log.
  ASSERT_TRUE(spinUntil([&] { return server.openConnectionCount() == 0; }));

  server.setFaults("/media/clip.mp4", {});
  server.clearLog();
  list = makeList();
  list->load();
  ASSERT_EQ(list->count(), 1);
  DownloadTask* back = list->tasks().first();
  EXPECT_EQ(back->getProgressState(), StateDownloadPaused);
  EXPECT_EQ(back->getTotalSize(), kSize);
  EXPECT_GT(back->getReviceFileSize(), 0u);
  list->resumeAll();
  ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }, 120000));
  EXPECT_TRUE(testsupport::fileMatchesPattern((folder + "/My Clip.mp4").toStdString(), 11, kSize));
  // Resumed from the part files: no range starts where its part starts.
  bool resumedMidPart = false;
  for (const HttpRequest& r : server.requests("/media/clip.mp4")) {
    const std::string range = r.header("Range");
    if (!range.empty() && range.rfind("bytes=0-", 0) != 0) resumedMidPart = true;
    EXPECT_NE(range.rfind("bytes=0-", 0), 0u) << range;
  }
  EXPECT_TRUE(resumedMidPart);
  EXPECT_EQ(server.requestCount("/page.html"), 0);  // not analysed again
}

TEST_F(DownloadListTest, AProgramKilledDuringTheTransferResumesFromThePartFiles) {
  server.setFaults("/media/clip.mp4", {testsupport::Fault::throttle(40000)});
  DownloadTask* task = list->add(url("/page.html"));
  ASSERT_NE(task, nullptr);
  ASSERT_TRUE(spinUntil([&] { return task->getReviceFileSize() > 20000; }, 60000));
  // No exit step ran: the file already says what the row needs to go on.
  const QList<DownloadTaskFile::Item> written = list->file().load();
  ASSERT_EQ(written.size(), 1);
  EXPECT_TRUE(written.first().full);
  EXPECT_EQ(written.first().fileName, folder + "/My Clip.mp4");
  EXPECT_EQ(written.first().paths, QStringList{folder + "/My Clip.mp4"});
  EXPECT_EQ(written.first().total, kSize);
  // What a killed program leaves: the file as it was, the part files on disk.
  const QByteArray before = [&] {
    QFile f(dir.filePath("downloadtasklist.xml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  list.reset();
  ASSERT_TRUE(spinUntil([&] { return server.openConnectionCount() == 0; }));
  {
    QFile f(dir.filePath("downloadtasklist.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  }

  server.setFaults("/media/clip.mp4", {});
  server.clearLog();
  list = makeList();
  list->load();
  ASSERT_EQ(list->count(), 1);
  DownloadTask* back = list->tasks().first();
  EXPECT_EQ(back->getProgressState(), StateDownloadPaused);
  EXPECT_EQ(back->getFileName(), folder + "/My Clip.mp4");
  // The row shows what the part files hold, not the count of the file.
  EXPECT_GT(back->percent(), 100.0 * 20000 / kSize);
  // Loading does not write the rows back over the file.
  EXPECT_EQ(list->file().load().first().paths, QStringList{folder + "/My Clip.mp4"});
  list->resumeAll();
  ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }, 120000));
  EXPECT_TRUE(testsupport::fileMatchesPattern((folder + "/My Clip.mp4").toStdString(), 11, kSize));
  for (const HttpRequest& r : server.requests("/media/clip.mp4"))
    EXPECT_NE(r.header("Range").rfind("bytes=0-", 0), 0u) << r.header("Range");
  EXPECT_EQ(server.requestCount("/page.html"), 0);
}

TEST_F(DownloadListTest, ExpiredMediaAddressIsAnalysedAfresh) {
  server.setBody("/p2.html", "<title>Fresh</title><video src=\"/media/fresh.mp4\"></video>");
  server.setPattern("/media/fresh.mp4", 11, kSize);
  server.setBody("/media/expired.mp4", "", "video/mp4");
  server.setFaults("/media/expired.mp4", {testsupport::Fault::serverError(403)});
  const QString target = folder + "/Fresh.mp4";
  QDir().mkpath(folder);
  writeFile(DownloadingDownThread::partFilePath(target, 0),
            QByteArray::fromStdString(testsupport::patternBytes(11, 0, 1000)));
  ASSERT_TRUE(loadUnfinishedRow(url("/p2.html"), url("/media/expired.mp4"), target, target, 1000, kSize));
  list->resumeAll();
  DownloadTask* task = list->tasks().first();
  ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty() || task->getProgressState() == StateFailed; },
                        120000));
  ASSERT_EQ(finished.size(), 1) << prompter.messages.join("|").toStdString();
  EXPECT_TRUE(testsupport::fileMatchesPattern(target.toStdString(), 11, kSize));
  EXPECT_LE(server.requestCount("/media/expired.mp4"), 2);  // not retried for ever
  EXPECT_TRUE(prompter.choices.isEmpty());  // the same file: no new choice
}

TEST_F(DownloadListTest, DeletionAsksFirstAndRemovesFilesOnlyAfterYes) {
  const QString target = folder + "/KXtemp1.flv";
  QDir().mkpath(folder);
  const QString part = DownloadingDownThread::partFilePath(target, 2);
  writeFile(target, "");
  writeFile(part, "part bytes");
  ASSERT_TRUE(loadUnfinishedRow(url("/page.html"), "http://127.0.0.1:1/a", target, folder + "/out.flv", 0, 100));
  DownloadTask* task = list->tasks().first();

  prompter.deleteAnswer = false;
  EXPECT_FALSE(list->confirmDelete(1));
  EXPECT_EQ(prompter.deleteKinds, std::vector<int>{1});
  EXPECT_EQ(list->count(), 1);
  EXPECT_TRUE(QFile::exists(part));
  EXPECT_TRUE(QFile::exists(target));

  prompter.deleteAnswer = true;
  QPointer<DownloadTask> guard(task);
  EXPECT_TRUE(list->confirmDelete(1));
  list->removeOwn(task);
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(guard);  // never destroyed inside its own signal
  EXPECT_TRUE(spinUntil([&] { return guard.isNull(); })) << "the row was never destroyed";
  EXPECT_FALSE(QFile::exists(part));
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_TRUE(list->file().load().isEmpty());
  EXPECT_EQ(counts.back(), 0);

  // Without the question the menu's deletions act at once and leave files.
  Preferences::s_showDeleteWindow = false;
  writeFile(part, "part bytes");
  ASSERT_NE(list->add(url("/page.html")), nullptr);
  EXPECT_TRUE(list->confirmDelete(2));
  list->removeSelected(list->tasks().first());
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(prompter.deleteKinds.size(), 2u);
  EXPECT_TRUE(QFile::exists(part));
}

// A program killed while it joined the ranges leaves the join's file beside
// the part files; the restored row has no transfer yet, and deleting it
// takes every one of them away.
TEST_F(DownloadListTest, DeletingARowKilledInTheJoinRemovesTheJoinFile) {
  const QString target = folder + "/Killed Join.mp4";
  QDir().mkpath(folder);
  QStringList left;
  for (int k = 0; k < 5; ++k) left << DownloadingDownThread::partFilePath(target, k);
  left << DownloadingDownThread::layoutFilePath(target) << DownloadingDownThread::joinFilePath(target);
  for (const QString& path : left) writeFile(path, "bytes of a killed run");
  ASSERT_TRUE(loadUnfinishedRow(url("/page.html"), url("/media/clip.mp4"), target, target, 5 * 21, kSize));
  DownloadTask* task = list->tasks().first();
  EXPECT_EQ(task->getProgressState(), StateDownloadPaused);

  prompter.deleteAnswer = true;
  ASSERT_TRUE(list->confirmDelete(1));
  list->removeOwn(task);
  EXPECT_EQ(list->count(), 0);
  spinUntil([&] {
    for (const QString& path : left)
      if (QFile::exists(path)) return false;
    return !QFile::exists(target);
  });
  for (const QString& path : left) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_TRUE(server.requests("/media/clip.mp4").empty());  // deleted, never resumed
}

TEST_F(DownloadListTest, LoginPageRoundTrip) {
  prompter.loginName = "alice";
  prompter.loginPassword = "secret";
  ASSERT_NE(list->add(url("/members")), nullptr);
  ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }, 120000))
      << prompter.messages.join("|").toStdString();
  EXPECT_GE(prompter.logins, 1);
  EXPECT_TRUE(testsupport::fileMatchesPattern((folder + "/Members.mp4").toStdString(), 11, kSize));
  bool posted = false;
  for (const HttpRequest& r : server.requests("/members"))
    if (r.method == "POST" && r.body == "username=alice&password=secret") posted = true;
  EXPECT_TRUE(posted);

  // A refused log-in ends failed with its message.
  prompter.loginPassword = "wrong";
  finished.clear();
  DownloadTask* task = list->add(url("/members?again"));
  ASSERT_NE(task, nullptr);
  ASSERT_TRUE(spinUntil([&] { return task->getProgressState() == StateFailed; }, 120000));
  EXPECT_TRUE(prompter.messages.contains("Login failed, Please check your user name or password!"));
  list->saveAtExit();
}

// The messages that name `path`.
QStringList messagesAbout(const AnsweringPrompter& prompter, const QString& path) {
  QStringList about;
  for (const QString& m : prompter.messages)
    if (m.contains("\"" + path + "\"")) about << m;
  return about;
}

void setWritable(const QString& folder, bool writable) {
  ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                (writable ? QFile::WriteOwner : QFile::Permissions())));
}

// The data folder read-only for the user (another owner, a full disk): a
// pasted address downloads, and both lists that should record it cannot be
// written. Each says so once, naming its file and why; the finished file's
// row stays in the downloaded list, and the end of the run, once the folder
// is writable, writes it, so the next start shows it. Mode bits do not stop
// root, so this runs as an ordinary user.
TEST(DownloadListSaves, ADownloadIntoAReadOnlyDataFolderIsToldAndItsRowKept) {
  testsupport::runAsOrdinaryUser([] {
    testsupport::HttpServer server;
    server.setBody("/page.html", "<html><head><title>My Clip</title></head><body>"
                                 "<video src=\"/media/clip.mp4\"></video></body></html>");
    server.setPattern("/media/clip.mp4", 11, 300001);
    const QString page = QString::fromStdString(server.url("/page.html"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath("data");
    const QString downloads = dir.filePath("Download");
    ASSERT_TRUE(QDir().mkdir(data));
    Preferences::s_DownloadPath = downloads;
    AnsweringPrompter prompter;
    prompter.chooseFolder = downloads;
    const QString taskFile = data + "/downloadtasklist.xml";
    const QString listFile = data + "/downlaodedlist.xml";

    DownloadTaskList tasks(taskFile, nullptr);
    tasks.setPrompter(&prompter);
    MediaList downloaded{MediaListFile(listFile, true)};
    downloaded.setPrompter(&prompter);
    QObject::connect(&tasks, &DownloadTaskList::taskAdded, &tasks, [&tasks](DownloadTask* task) {
      QObject::connect(task, &DownloadTask::emitDowningOK, &tasks, [&tasks, task](QString path) { tasks.finish(task, path); });
    });
    QObject::connect(&tasks, &DownloadTaskList::emitOkBarInfo,
                     [&downloaded](QString file, QString url) { downloaded.add({file, url}); });
    downloaded.load();
    tasks.load();

    setWritable(data, false);
    ASSERT_NE(tasks.add(page), nullptr);
    // The list tells of a failed save from the event loop, after the row is in.
    ASSERT_TRUE(spinUntil([&] { return !downloaded.items().isEmpty() && !messagesAbout(prompter, listFile).isEmpty(); },
                          120000))
        << prompter.messages.join("|").toStdString();
    const QString file = downloads + "/My Clip.mp4";
    EXPECT_TRUE(testsupport::fileMatchesPattern(file.toStdString(), 11, 300001));
    for (const QString& path : {taskFile, listFile}) {
      const QStringList about = messagesAbout(prompter, path);
      ASSERT_EQ(about.size(), 1) << prompter.messages.join("|").toStdString();
      EXPECT_TRUE(about[0].contains("Permission denied")) << about[0].toStdString();
    }
    EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList());
    ASSERT_EQ(downloaded.items().size(), 1);
    EXPECT_EQ(downloaded.items()[0].filepath, file);

    setWritable(data, true);
    tasks.saveAtExit();
    downloaded.saveAtExit();
    const QVector<MediaList::Item> next = MediaListFile(listFile, true).load();
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].filepath, file);
    EXPECT_EQ(next[0].url, page);
    EXPECT_TRUE(DownloadTaskFile(taskFile).load().isEmpty());
    EXPECT_EQ(prompter.messages.filter("could not be saved").size(), 2);
  });
}

// Rows that come and go while the unfinished-download file cannot be
// written: told once; the next change once the folder is writable writes
// every row, and so does the exit; the next start has them all.
TEST(DownloadListSaves, RowsAddedWhileTheFileCannotBeWrittenAreWrittenWholeLater) {
  testsupport::runAsOrdinaryUser([] {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath("data");
    ASSERT_TRUE(QDir().mkdir(data));
    const QString taskFile = data + "/downloadtasklist.xml";
    AnsweringPrompter prompter;
    const auto urlsIn = [&taskFile] {
      QStringList urls;
      for (const DownloadTaskFile::Item& item : DownloadTaskFile(taskFile).load()) urls << item.url;
      return urls;
    };
    // Addresses nothing answers: the rows stay, failed, and that is all.
    const QString one = "http://127.0.0.1:1/one", two = "http://127.0.0.1:1/two",
                  three = "http://127.0.0.1:1/three";
    {
      DownloadTaskList tasks(taskFile, nullptr);
      tasks.setPrompter(&prompter);
      setWritable(data, false);
      ASSERT_NE(tasks.add(one), nullptr);
      ASSERT_NE(tasks.add(two), nullptr);
      // The message waits for the current step to end.
      spinUntil([&] { return !messagesAbout(prompter, taskFile).isEmpty(); });
      EXPECT_EQ(messagesAbout(prompter, taskFile).size(), 1);
      EXPECT_FALSE(QFileInfo::exists(taskFile));

      setWritable(data, true);
      ASSERT_NE(tasks.add(three), nullptr);
      EXPECT_EQ(urlsIn(), (QStringList{one, two, three}));

      setWritable(data, false);
      tasks.removeSelected(tasks.find(two));
      setWritable(data, true);
      tasks.saveAtExit();
      QCoreApplication::sendPostedEvents();  // a second message, queued, is told now
      EXPECT_EQ(messagesAbout(prompter, taskFile).size(), 1);
    }
    EXPECT_EQ(urlsIn(), (QStringList{one, three}));
    DownloadTaskList again(taskFile, nullptr);
    again.load();
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.tasks()[0]->getURL(), one);
    EXPECT_EQ(again.tasks()[1]->getURL(), three);
  });
}

}  // namespace
