// The analysis and joining worker with a plug-in table of the test's own
// functions, which count and record every call: the retries, the login
// round trip, cancellation, serialised plug-in calls, and joins with a
// stand-in joiner and with the real ffmpeg program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Download/downloading/downloadinganalythread.h"
#include "ffprobe_json.h"
#include "transfer_support.h"

using downloadtest::spinUntil;

namespace {

// What the fake plug-in does and what it saw.
struct FakePlugin {
  std::vector<int> results{0};        // result of call i (the last repeats)
  std::vector<std::int64_t> lengths{0};
  int loginsPerCall = 0;
  std::function<void()> during;      // runs inside each analysis call
  int format = 1;
  int mergeResult = 0;
  bool mergeMakesOutput = true;
  std::function<int(const char*, const char*, const char*, int)> realMerge;

  std::mutex mutex;
  std::atomic<int> calls{0};
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  std::vector<std::string> urls;
  std::vector<std::pair<std::string, std::string>> credentials;
  std::vector<bool> credentialsNonNull;
  struct Merge {
    std::string out, in, second, list;
    int type;
  };
  std::vector<Merge> merges;
};

FakePlugin* g_fake = nullptr;

char* dup(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

void fakeFree(tagVideoInfo** info) {
  if (!info || !*info) return;
  std::free((*info)->title);
  std::free(*info);
  *info = nullptr;
}

int fakeAnalyse(OstrelleLoginCallback login, char* url, tagVideoInfo** out, void* ctx) {
  FakePlugin& f = *g_fake;
  const int now = ++f.inside;
  for (int seen = f.maxInside; now > seen && !f.maxInside.compare_exchange_weak(seen, now);) {
  }
  const int call = f.calls++;
  *out = static_cast<tagVideoInfo*>(std::calloc(1, sizeof(tagVideoInfo)));
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    f.urls.emplace_back(url);
  }
  for (int i = 0; i < f.loginsPerCall; ++i) {
    char* user = nullptr;
    char* pwd = nullptr;
    login(&user, &pwd, ctx);
    std::lock_guard<std::mutex> lock(f.mutex);
    f.credentialsNonNull.push_back(user && pwd);
    f.credentials.emplace_back(user ? user : "", pwd ? pwd : "");
    std::free(user);
    std::free(pwd);
  }
  if (f.during) f.during();
  const size_t i = std::min<size_t>(call, f.results.size() - 1);
  const int result = f.results[i];
  if (result >= 0) {
    (*out)->kind = OSTRELLE_KIND_HTTP;
    (*out)->length = f.lengths[std::min<size_t>(call, f.lengths.size() - 1)];
    (*out)->title = dup("title");
  }
  --f.inside;
  return result;
}

int fakeFormat(char*) { return g_fake->format; }

int fakeMerge(char* out, char* in, char* second, int type) {
  FakePlugin& f = *g_fake;
  FakePlugin::Merge merge{out, in, second, {}, type};
  QFile list(QString::fromUtf8(in));
  if (type != OSTRELLE_MERGE_AUDIO_VIDEO && list.open(QIODevice::ReadOnly))
    merge.list = list.readAll().toStdString();
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    f.merges.push_back(merge);
  }
  if (f.realMerge) return f.realMerge(out, in, second, type);
  if (f.mergeMakesOutput && type != OSTRELLE_MERGE_NOTHING) {
    QFile output(QString::fromUtf8(out));
    if (output.open(QIODevice::WriteOnly)) output.write("joined");
  }
  return f.mergeResult;
}

IOstrelle g_table = {fakeAnalyse, fakeFormat, fakeMerge, fakeFree};

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_fake = &fake; }
  void TearDown() override {
    // Abandoned runs finish on their own; let them leave the fake first.
    spinUntil([&] { return fake.inside == 0; });
    g_fake = nullptr;
  }

  // The results a worker reports.
  struct Outcome {
    int analyses = 0;
    VideoInfo* info = nullptr;
    int state = 99;
    QList<unsigned long> sizes;
    IOstrelle* table = nullptr;
    std::vector<int> joins;
  };

  std::unique_ptr<DownloadingAnalyThread> makeWorker(Outcome* outcome, const QString& url) {
    auto worker = std::make_unique<DownloadingAnalyThread>(nullptr);
    worker->setUrl(url);
    worker->setDll_IOstrelle(&g_table);
    QObject::connect(worker.get(), &DownloadingAnalyThread::emitAnalysisOK,
                     [outcome](VideoInfo* info, int state, QList<unsigned long> sizes, IOstrelle* t) {
                       ++outcome->analyses;
                       if (outcome->info && outcome->table) outcome->table->FreeVideoInfo(&outcome->info);
                       outcome->info = info;
                       outcome->state = state;
                       outcome->sizes = sizes;
                       outcome->table = t;
                     });
    QObject::connect(worker.get(), &DownloadingAnalyThread::emitCombinFinish,
                     [outcome](int state) { outcome->joins.push_back(state); });
    return worker;
  }

  static void release(Outcome& outcome) {
    if (outcome.info && outcome.table) outcome.table->FreeVideoInfo(&outcome.info);
  }

  FakePlugin fake;
};

// ------------------------------------------------------------------ analysis

TEST_F(WorkerTest, AnalysisTriesUpToFiveTimesAndStopsAtAFinalResult) {
  struct Case {
    const char* name;
    std::vector<int> results;
    std::vector<std::int64_t> lengths;
    int calls;
    int state;
    QList<unsigned long> sizes;
  };
  const Case cases[] = {
      {"no script matched", {0}, {0}, 5, 0, {0}},
      {"login failed", {-2}, {0}, 1, -2, {}},
      {"script fails every time", {-1}, {0}, 5, -1, {}},
      {"usable on the third call", {-1, 0, 0}, {0, 0, 777}, 3, 0, {777}},
      {"usable at once", {0}, {5'000'000'000}, 1, 0, {5'000'000'000ul}},
      {"completed on a holding condition", {1}, {50}, 1, 0, {50}},
      {"fails then login fails", {-1, -2}, {0}, 2, -2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls = 0;
    fake.results = c.results;
    fake.lengths = c.lengths;
    Outcome outcome;
    auto worker = makeWorker(&outcome, QStringLiteral("http://video.test/watch?v=1"));
    ASSERT_TRUE(worker->start());
    ASSERT_TRUE(spinUntil([&] { return outcome.analyses == 1; }));
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_EQ(outcome.sizes, c.sizes);
    EXPECT_EQ(outcome.table, &g_table);
    ASSERT_NE(outcome.info, nullptr);  // the record always reaches the row
    worker->stop();  // the run has ended and what it posted is delivered
    EXPECT_EQ(outcome.analyses, 1);
    release(outcome);
  }
}

TEST_F(WorkerTest, PageAddressReachesThePluginAsUtf8) {
  const QString url = QStringLiteral("http://vidéo.test/日本/watch?t=ä");
  Outcome outcome;
  fake.lengths = {10};
  auto worker = makeWorker(&outcome, url);
  worker->start();
  ASSERT_TRUE(spinUntil([&] { return outcome.analyses == 1; }));
  ASSERT_EQ(fake.urls.size(), 1u);
  EXPECT_EQ(fake.urls[0], url.toUtf8().toStdString());
  release(outcome);
}

TEST_F(WorkerTest, StopWaitsForTheRunAndDeliversItsResult) {
  fake.lengths = {10};
  fake.during = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  Outcome outcome;
  auto worker = makeWorker(&outcome, QStringLiteral("http://video.test/a"));
  worker->start();
  EXPECT_TRUE(worker->stop());
  EXPECT_EQ(outcome.analyses, 1);
  EXPECT_FALSE(worker->isRunning());
  // A second start analyses again (the join flag is not set).
  worker->start();
  worker->stop();
  EXPECT_EQ(outcome.analyses, 2);
  EXPECT_EQ(fake.calls, 2);
  release(outcome);
}

// A second start let through by the wait of a first one (a double click on
// refresh): the first start then waits for the run the second one began, so
// a worker never has two runs alive at once.
TEST_F(WorkerTest, StartMadeWhileAStartWaitsKeepsOneRunAtATime) {
  std::atomic<bool> releaseFirst{false}, releaseSecond{false}, secondDone{false};
  fake.lengths = {10};
  fake.during = [&] {
    const int call = fake.calls;
    if (call == 1) {
      while (!releaseFirst) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else if (call == 2) {
      while (!releaseSecond) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      secondDone = true;
    }
  };
  Outcome outcome;
  auto worker = makeWorker(&outcome, QStringLiteral("http://video.test/a"));
  ASSERT_TRUE(worker->start());
  ASSERT_TRUE(spinUntil([&] { return fake.calls == 1; }));
  QTimer::singleShot(0, [&] { worker->start(); });
  QTimer::singleShot(50, [&] { releaseFirst = true; });
  QTimer::singleShot(300, [&] { releaseSecond = true; });
  ASSERT_TRUE(worker->start());
  EXPECT_TRUE(secondDone) << "a start returned while another run of the worker was still busy";
  ASSERT_TRUE(spinUntil([&] { return outcome.analyses == 3; }));
  worker->stop();  // the last run has ended and what it posted is delivered
  EXPECT_EQ(outcome.analyses, 3);
  release(outcome);
}

// Rows analyse in parallel; the plug-in still sees one call at a time.
TEST_F(WorkerTest, PluginCallsFromSeveralWorkersDoNotOverlap) {
  fake.lengths = {10};
  fake.during = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  std::vector<Outcome> outcomes(4);
  std::vector<std::unique_ptr<DownloadingAnalyThread>> workers;
  for (auto& outcome : outcomes) workers.push_back(makeWorker(&outcome, QStringLiteral("http://v.test/")));
  for (auto& worker : workers) worker->start();
  ASSERT_TRUE(spinUntil([&] {
    for (auto& outcome : outcomes)
      if (outcome.analyses != 1) return false;
    return true;
  }));
  EXPECT_EQ(fake.calls, 4);
  EXPECT_EQ(fake.maxInside, 1);
  for (auto& outcome : outcomes) release(outcome);
}

// A cancelled run is abandoned: its late result never arrives, and the
// record it held is freed (the leak check would tell).
TEST_F(WorkerTest, CancelAbandonsTheRunAndItsLateResult) {
  std::atomic<bool> go{false};
  fake.lengths = {10};
  fake.during = [&] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  Outcome outcome;
  auto worker = makeWorker(&outcome, QStringLiteral("http://video.test/a"));
  worker->start();
  ASSERT_TRUE(spinUntil([&] { return fake.calls == 1; }));
  worker->cancel();
  EXPECT_FALSE(worker->isRunning());
  go = true;
  // The abandoned run has ended; whatever it posted is delivered now.
  ASSERT_TRUE(QUtilThread::waitForAllRuns(60000));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(outcome.analyses, 0);
  EXPECT_EQ(fake.calls, 1);  // no retries after the abandon

  // The same worker analyses again afterwards.
  worker->start();
  ASSERT_TRUE(spinUntil([&] { return outcome.analyses == 1; }));
  release(outcome);
}

// Destroying a worker whose run is inside the plug-in returns at once.
TEST_F(WorkerTest, DestroyedWhileRunningDoesNotWait) {
  std::atomic<bool> go{false};
  fake.during = [&] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  Outcome outcome;
  auto worker = makeWorker(&outcome, QStringLiteral("http://video.test/a"));
  worker->start();
  ASSERT_TRUE(spinUntil([&] { return fake.calls == 1; }));
  worker.reset();
  go = true;
  ASSERT_TRUE(QUtilThread::waitForAllRuns(60000));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(outcome.analyses, 0);
}

// ------------------------------------------------------------------ login

TEST_F(WorkerTest, LoginRoundTrip) {
  struct Case {
    const char* name;
    bool handled;        // a handler is connected
    bool ok;             // the handler answers with the texts (else like Cancel)
    QString user, pwd;
    std::string expectUser, expectPwd;
  };
  const Case cases[] = {
      {"ascii", true, true, "anna", "secret", "anna", "secret"},
      {"non-ascii", true, true, QStringLiteral("Jürgen 名前"), QStringLiteral("pä$s'wörd"),
       QStringLiteral("Jürgen 名前").toUtf8().toStdString(),
       QStringLiteral("pä$s'wörd").toUtf8().toStdString()},
      {"cancel", true, false, "ignored", "ignored", "", ""},
      {"ok with empty fields", true, true, "", "", "", ""},
      {"nobody listens", false, false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls = 0;
    fake.credentials.clear();
    fake.credentialsNonNull.clear();
    fake.loginsPerCall = 1;
    fake.lengths = {10};
    Outcome outcome;
    auto worker = makeWorker(&outcome, QStringLiteral("http://video.test/login"));
    int shown = 0;
    Qt::HANDLE shownOn = nullptr;
    if (c.handled) {
      QObject::connect(worker.get(), &DownloadingAnalyThread::showLoginDlg, [&] {
        ++shown;
        shownOn = QThread::currentThreadId();
        QCoreApplication::processEvents();  // the dialog's own event loop turns
        worker->setNamePwd(c.ok ? c.user : QString(), c.ok ? c.pwd : QString());
      });
    }
    worker->start();
    ASSERT_TRUE(spinUntil([&] { return outcome.analyses == 1; }));
    EXPECT_EQ(shown, c.handled ? 1 : 0);
    if (c.handled) {
      EXPECT_EQ(shownOn, QThread::currentThreadId());
    }
    ASSERT_EQ(fake.credentials.size(), 1u);
    EXPECT_TRUE(fake.credentialsNonNull[0]);  // an empty answer is a zero byte, never null
    EXPECT_EQ(fake.credentials[0].first, c.expectUser);
    EXPECT_EQ(fake.credentials[0].second, c.expectPwd);
    EXPECT_EQ(worker->getUserName(), c.ok ? c.user : QString());
    release(outcome);
  }
}

TEST_F(WorkerTest, ScriptAskingTwiceShowsTheRequestTwice) {
  fake.loginsPerCall = 2;
  fake.lengths = {10};
  Outcome outcome;
  auto worker = makeWorker(&outcome, QStringLiteral("http://video.test/login"));
  int shown = 0;
  QObject::connect(worker.get(), &DownloadingAnalyThread::showLoginDlg, [&] {
    ++shown;
    worker->setNamePwd(QStringLiteral("u%1").arg(shown), QStringLiteral("p"));
  });
  worker->start();
  ASSERT_TRUE(spinUntil([&] { return outcome.analyses == 1; }));
  EXPECT_EQ(shown, 2);
  ASSERT_EQ(fake.credentials.size(), 2u);
  EXPECT_EQ(fake.credentials[1].first, "u2");
  release(outcome);
}

// Exit while the login dialog is open: the analysis is cancelled from the
// dialog's event loop and the worker then destroyed; nothing waits forever
// and no result arrives.
TEST_F(WorkerTest, ExitWhileLoginDialogIsOpenDoesNotDeadlock) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
    fake.calls = 0;
    fake.loginsPerCall = 1;
    fake.credentials.clear();
    fake.credentialsNonNull.clear();
    Outcome outcome;
    auto owned = makeWorker(&outcome, QStringLiteral("http://video.test/login"));
    QPointer<DownloadingAnalyThread> worker(owned.get());
    QObject::connect(worker.data(), &DownloadingAnalyThread::showLoginDlg, [&] {
      QEventLoop dialog;
      QTimer::singleShot(20, &dialog, [&] {
        if (destroy) {
          owned.reset();
        } else {
          worker->cancel();
        }
        dialog.quit();
      });
      dialog.exec();
      if (worker) worker->setNamePwd(QStringLiteral("late"), QStringLiteral("late"));
    });
    worker->start();
    ASSERT_TRUE(spinUntil([&] { return fake.calls == 1 && fake.inside == 0; }));
    ASSERT_TRUE(QUtilThread::waitForAllRuns(60000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(outcome.analyses, 0);
    ASSERT_EQ(fake.credentials.size(), 1u);
    EXPECT_EQ(fake.credentials[0].first, "");  // the abandoned request got empty strings
    EXPECT_TRUE(fake.credentialsNonNull[0]);
  }
}

// The row waits for its worker (stop, or start, which stops first) while its
// own login dialog is still open: the open request is refused, so the wait
// ends instead of waiting for a dialog that can only close after it.
TEST_F(WorkerTest, WaitingForTheRunFromInsideTheLoginDialogEnds) {
  fake.calls = 0;
  fake.loginsPerCall = 1;
  fake.lengths = {10};
  Outcome outcome;
  auto worker = makeWorker(&outcome, QStringLiteral("http://video.test/login"));
  bool rescued = false;
  bool stopped = false;
  QObject::connect(worker.get(), &DownloadingAnalyThread::showLoginDlg, [&] {
    QEventLoop dialog;
    // Only a stuck wait lets this fire: it answers so that the test ends.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
      rescued = true;
      worker->setNamePwd(QStringLiteral("rescue"), QString());
    });
    rescue.start(30000);
    QTimer::singleShot(20, &dialog, [&] {
      stopped = worker->stop();
      dialog.quit();
    });
    dialog.exec();
    worker->setNamePwd(QStringLiteral("late"), QStringLiteral("late"));
  });
  worker->start();
  ASSERT_TRUE(spinUntil([&] { return stopped; }, 60000));
  EXPECT_FALSE(rescued);
  EXPECT_EQ(outcome.analyses, 1);
  ASSERT_EQ(fake.credentials.size(), 1u);
  EXPECT_EQ(fake.credentials[0].first, "");  // the refused request got empty strings
  EXPECT_TRUE(fake.credentialsNonNull[0]);
  release(outcome);
}

// Row A's login dialog is open (A's run holds the plug-in while it waits for
// the answer) when row B stops or restarts its worker, whose run waits for
// the plug-in behind A's: B's queued run is abandoned instead of waited for,
// since A's answer can only come once this handler returns.
TEST_F(WorkerTest, StoppingARowQueuedBehindAnotherRowsLoginDialogDoesNotWait) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "start again" : "stop");
    fake.calls = 0;
    fake.loginsPerCall = 1;
    fake.lengths = {10};
    fake.credentials.clear();
    fake.credentialsNonNull.clear();
    Outcome outcomeA, outcomeB;
    auto a = makeWorker(&outcomeA, QStringLiteral("http://video.test/a"));
    auto b = makeWorker(&outcomeB, QStringLiteral("http://video.test/b"));
    QObject::connect(b.get(), &DownloadingAnalyThread::showLoginDlg,
                     [&] { b->setNamePwd(QStringLiteral("bea"), QStringLiteral("b")); });
    bool rescued = false;
    bool done = false;
    int resultsOfBWhileOpen = -1;
    int callsWhileOpen = -1;
    QObject::connect(a.get(), &DownloadingAnalyThread::showLoginDlg, [&] {
      QEventLoop dialog;
      // Only a stuck wait lets this fire: it answers so that the test ends.
      QTimer rescue;
      rescue.setSingleShot(true);
      QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        a->setNamePwd(QStringLiteral("rescue"), QString());
      });
      rescue.start(30000);
      QTimer::singleShot(20, &dialog, [&] {
        b->start();  // its run queues behind A's
        if (restart) {
          b->start();
        } else {
          b->stop();
        }
        resultsOfBWhileOpen = outcomeB.analyses;
        callsWhileOpen = fake.calls;
        done = true;
        dialog.quit();
      });
      dialog.exec();
      a->setNamePwd(QStringLiteral("anna"), QStringLiteral("a"));
    });
    a->start();
    ASSERT_TRUE(spinUntil([&] { return done; }, 60000));
    EXPECT_FALSE(rescued);
    EXPECT_EQ(resultsOfBWhileOpen, 0);  // the abandoned run delivers nothing
    EXPECT_EQ(callsWhileOpen, 1);       // A's call only
    if (!restart) b->start();
    ASSERT_TRUE(spinUntil([&] { return outcomeA.analyses == 1 && outcomeB.analyses == 1; }));
    a->stop();
    b->stop();
    EXPECT_EQ(outcomeA.analyses, 1);
    EXPECT_EQ(outcomeB.analyses, 1);
    EXPECT_EQ(fake.calls, 2);  // the abandoned run never reached the plug-in
    EXPECT_EQ(fake.maxInside, 1);
    ASSERT_EQ(fake.credentials.size(), 2u);
    EXPECT_EQ(fake.credentials[0].first, "anna");
    EXPECT_EQ(fake.credentials[1].first, "bea");
    release(outcomeA);
    release(outcomeB);
  }
}

TEST(LoginCallback, WithoutContextGivesEmptyMallocedStrings) {
  char* user = nullptr;
  char* pwd = nullptr;
  EXPECT_EQ(callBack(&user, &pwd, nullptr), 0);
  ASSERT_NE(user, nullptr);
  ASSERT_NE(pwd, nullptr);
  EXPECT_EQ(user[0], '\0');
  EXPECT_EQ(pwd[0], '\0');
  std::free(user);
  std::free(pwd);
}

// ------------------------------------------------------------------ joining

class JoinTest : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    ASSERT_TRUE(dir.isValid());
  }
  QStringList makeSegments(const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) {
      const QString path = dir.filePath(name);
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(name.toUtf8());
      paths << path;
    }
    return paths;
  }
  int join(const QString& out, const QStringList& files) {
    outcome = Outcome();
    worker = makeWorker(&outcome, QString());
    worker->combineFiles(out, files);
    EXPECT_TRUE(spinUntil([&] { return !outcome.joins.empty(); }));
    worker->stop();  // the run has ended and what it posted is delivered
    EXPECT_EQ(outcome.joins.size(), 1u);
    return outcome.joins.empty() ? 99 : outcome.joins.front();
  }
  QTemporaryDir dir;
  Outcome outcome;
  std::unique_ptr<DownloadingAnalyThread> worker;
};

TEST_F(JoinTest, ConcatenatesSegmentsThroughAListFile) {
  struct Case {
    const char* name;
    int format;
    QStringList segments;
    int mergeResult;
    bool makesOutput;
    int expected;
    int type;            // the join type handed to the plug-in
    bool segmentsKept;
  };
  const Case cases[] = {
      {"three flv", 1, {"KXtemp1.flv", "KXtemp2.flv", "KXtemp3.flv"}, 0, true, 0, 1, false},
      {"unknown format", 0, {"KXtemp1.mpg", "KXtemp2.mpg"}, 0, true, 0, 0, false},
      {"three mp4 joined whole", 3, {"KXtemp1.mp4", "KXtemp2.mp4", "KXtemp3.mp4"}, 0, true, 0, 0, false},
      {"ffmpeg fails", 1, {"KXtemp1.flv", "KXtemp2.flv"}, 256, false, -1, 1, true},
      {"exit 0 but no output", 1, {"KXtemp1.flv", "KXtemp2.flv"}, 0, false, -1, 1, true},
      {"fragments cannot be joined", 2, {"KXtemp1.f4f", "KXtemp2.f4f"}, 0, true, -1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.merges.clear();
    fake.format = c.format;
    fake.mergeResult = c.mergeResult;
    fake.mergeMakesOutput = c.makesOutput;
    const QStringList segments = makeSegments(c.segments);
    const QString out = dir.filePath(QStringLiteral("My clip.%1").arg(QFileInfo(segments[0]).suffix()));
    QFile::remove(out);
    EXPECT_EQ(join(out, segments), c.expected);
    ASSERT_EQ(fake.merges.size(), 1u);
    const auto& merge = fake.merges[0];
    EXPECT_EQ(merge.type, c.type);
    EXPECT_EQ(merge.out, out.toStdString());
    const QString list = dir.filePath(QStringLiteral("My clip.tmp"));
    EXPECT_EQ(merge.in, list.toStdString());
    std::string lines;
    for (const QString& s : segments) lines += "file '" + s.toStdString() + "'\r\n";
    EXPECT_EQ(merge.list, lines);
    EXPECT_FALSE(QFile::exists(list));  // the list file never stays
    for (const QString& s : segments) EXPECT_EQ(QFile::exists(s), c.segmentsKept) << s.toStdString();
    for (const QString& s : segments) QFile::remove(s);
  }
}

TEST_F(JoinTest, TwoMp4FilesAreMuxed) {
  fake.format = 3;
  const QStringList files = makeSegments({"KXtemp1.mp4", "KXtemp2.mp4"});
  const QString out = dir.filePath(QStringLiteral("clip.mp4"));
  EXPECT_EQ(join(out, files), 0);
  ASSERT_EQ(fake.merges.size(), 1u);
  EXPECT_EQ(fake.merges[0].type, OSTRELLE_MERGE_AUDIO_VIDEO);
  EXPECT_EQ(fake.merges[0].in, files[0].toStdString());
  EXPECT_EQ(fake.merges[0].second, files[1].toStdString());
  EXPECT_FALSE(QFile::exists(files[0]));
  EXPECT_FALSE(QFile::exists(files[1]));
}

TEST_F(JoinTest, SingleFile) {
  // Transferred straight into the output: nothing to do.
  const QString out = makeSegments({"clip.flv"}).first();
  EXPECT_EQ(join(out, {out}), 0);
  EXPECT_TRUE(QFile::exists(out));
  // One segment file becomes the output by a rename.
  const QString segment = makeSegments({"KXtemp9.flv"}).first();
  const QString renamed = dir.filePath(QStringLiteral("renamed.flv"));
  EXPECT_EQ(join(renamed, {segment}), 0);
  EXPECT_TRUE(QFile::exists(renamed));
  EXPECT_FALSE(QFile::exists(segment));
  // A rename that cannot happen (the output exists) is a failure; the file stays.
  const QString another = makeSegments({"KXtemp10.flv"}).first();
  EXPECT_EQ(join(renamed, {another}), -1);
  EXPECT_TRUE(QFile::exists(another));
  EXPECT_TRUE(fake.merges.empty());
}

TEST_F(JoinTest, ListFileNames) {
  struct Case {
    QString out;
    QStringList taken;
    QString expected;
  };
  const QString d = dir.path();
  const Case cases[] = {
      {d + "/clip.flv", {}, d + "/clip.tmp"},
      {d + "/clip.v2.flv", {}, d + "/clip.v2.tmp"},
      {d + "/noextension", {}, d + "/noextension.tmp"},
      {d + "/clip.flv", {"clip.tmp", "clip(1).tmp"}, d + "/clip(2).tmp"},
  };
  for (const Case& c : cases) {
    QStringList made;
    for (const QString& name : c.taken) made << makeSegments({name});
    EXPECT_EQ(DownloadingAnalyThread::listFileFor(c.out), c.expected);
    for (const QString& path : made) QFile::remove(path);
  }
}

// Paths are listed as they stand: the plug-in escapes their quotes for ffmpeg.
TEST(JoinListLine, PathsAreListedAsTheyStand) {
  EXPECT_EQ(DownloadingAnalyThread::listLine(QStringLiteral("/a/b.flv")), QByteArray("file '/a/b.flv'\r\n"));
  EXPECT_EQ(DownloadingAnalyThread::listLine(QStringLiteral("/it's/x.flv")),
            QByteArray("file '/it's/x.flv'\r\n"));
  EXPECT_EQ(DownloadingAnalyThread::listLine(QStringLiteral("/ü/名.flv")),
            QByteArray("file '") + QStringLiteral("/ü/名.flv").toUtf8() + "'\r\n");
}

// The list file, escaped as the plug-in escapes it, works with the real
// ffmpeg, quote in the folder name included.
TEST_F(JoinTest, RealFfmpegJoinsTheSegments) {
  const QString folder = dir.filePath(QStringLiteral("it's a folder"));
  ASSERT_TRUE(QDir().mkpath(folder));
  QStringList segments;
  for (int i = 1; i <= 3; ++i) {
    const QString path = folder + QStringLiteral("/KXtemp%1.flv").arg(i);
    ASSERT_EQ(testsupport::runProgram(
                  QStringLiteral("ffmpeg"),
                  {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("testsrc=size=64x48:rate=10:duration=1"), "-c:v", "flv1", path}),
              0);
    segments << path;
  }
  fake.format = 1;
  fake.realMerge = [](const char* out, const char* in, const char*, int) {
    // As the plug-in does: ffmpeg reads a copy whose quotes are escaped.
    QFile list(QString::fromUtf8(in));
    if (!list.open(QIODevice::ReadOnly)) return -1;
    QByteArray escaped;
    for (QByteArray line : list.readAll().split('\n')) {
      line = line.trimmed();
      if (line.startsWith("file '") && line.endsWith('\'') && line.size() >= 7)
        line = "file '" + line.mid(6, line.size() - 7).replace("'", "'\\''") + "'";
      escaped += line + '\n';
    }
    const QString copy = QString::fromUtf8(in) + QStringLiteral(".escaped");
    QFile copyFile(copy);
    if (!copyFile.open(QIODevice::WriteOnly) || copyFile.write(escaped) != escaped.size()) return -1;
    copyFile.close();
    const int result = testsupport::runProgram(
        QStringLiteral("ffmpeg"),
        {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i",
         copy, "-c", "copy", QString::fromUtf8(out)});
    QFile::remove(copy);
    return result;
  };
  const QString out = folder + QStringLiteral("/joined.flv");
  EXPECT_EQ(join(out, segments), 0);
  const QJsonObject probe = testsupport::ffprobe(out);
  const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
  EXPECT_NEAR(duration, 3.0, 0.35);
  for (const QString& s : segments) EXPECT_FALSE(QFile::exists(s));
}

}  // namespace
