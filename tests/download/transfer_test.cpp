// The five-range transfer against the loopback server: every case ends with
// the target equal to the server's bytes (or a clean failure), no part files
// left, and exactly one outcome signal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Download/downloading/downloadranges.h"
#include "byte_pattern.h"
#include "http_server.h"
#include "small_disk.h"
#include "transfer_support.h"

using namespace downloadtest;
using testsupport::Fault;
using testsupport::HttpServer;
using testsupport::Route;

namespace {

constexpr std::uint64_t kSeed = 41;

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    target = dir.filePath(QStringLiteral("video.mp4"));
    makeTransfer();
  }

  void makeTransfer() {
    log.reset();
    transfer = std::make_unique<DownloadingDownThread>(nullptr, nullptr);
    transfer->setPrompter(&prompter);
    transfer->setPolicy(quickPolicy());
    log = std::make_unique<SignalLog>(transfer.get());
  }

  // Starts a run and waits for its outcome.
  int run(const std::string& path) {
    const size_t before = log->outcomes.size();
    transfer->StartDownload(target, QString::fromStdString(server.url(path)));
    EXPECT_TRUE(spinUntil([&] { return log->outcomes.size() > before; }))
        << "no outcome for " << path;
    return log->outcomes.size() > before ? log->outcomes.back() : 0;
  }

  bool partsGone() const {
    for (int k = 0; k < 5; ++k)
      if (QFile::exists(DownloadingDownThread::partFilePath(target, k))) return false;
    return !QFile::exists(DownloadingDownThread::layoutFilePath(target)) &&
           !QFile::exists(DownloadingDownThread::joinFilePath(target));
  }

  qint64 partsOnDisk() const {
    qint64 sum = 0;
    for (int k = 0; k < 5; ++k) sum += QFileInfo(DownloadingDownThread::partFilePath(target, k)).size();
    return sum;
  }

  std::vector<testsupport::HttpRequest> gets(const std::string& path) const {
    std::vector<testsupport::HttpRequest> out;
    for (const auto& request : server.requests(path))
      if (request.method == "GET") out.push_back(request);
    return out;
  }

  bool targetMatches(std::uint64_t size, std::uint64_t seed = kSeed) const {
    std::string why;
    const bool ok = testsupport::fileMatchesPattern(target.toStdString(), seed, size, &why);
    if (!ok) ADD_FAILURE() << why;
    return ok;
  }

  // The end of a transfer that succeeded, looked at a while after its
  // outcome: exactly one outcome, 1; the target is the remote bytes; no part
  // file is left.
  void expectCompletedOnce(std::uint64_t size, std::uint64_t seed = kSeed) {
    ASSERT_TRUE(settle(*transfer));  // a second outcome would have shown by now
    EXPECT_EQ(log->outcomes, std::vector<int>{1});
    EXPECT_TRUE(targetMatches(size, seed));
    EXPECT_TRUE(partsGone());
  }

  // The end of a transfer that gave up after showing `message`: exactly one
  // outcome, -1; no join result or temporary file; the target untouched.
  void expectFailedOnce(const QString& message) {
    ASSERT_TRUE(settle(*transfer));
    EXPECT_EQ(log->outcomes, std::vector<int>{-1});
    EXPECT_EQ(prompter.messages, QStringList{message});
    EXPECT_FALSE(QFile::exists(DownloadingDownThread::joinFilePath(target)));
    EXPECT_EQ(QFileInfo(target).size(), 0);
  }

  // Part k of a `size`-byte file with its first `bytes` bytes on disk.
  void writePart(std::uint64_t size, int k, qint64 bytes) {
    const qint64 p = downloadranges::partSize(size);
    QFile part(DownloadingDownThread::partFilePath(target, k));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const auto data = testsupport::patternBytes(kSeed, downloadranges::partFirstByte(p, k), bytes);
    ASSERT_EQ(part.write(data.data(), data.size()), qint64(data.size()));
  }
  void writeWholePart(std::uint64_t size, int k) {
    writePart(size, k, downloadranges::expectedPartLength(size, k));
  }

  HttpServer server;
  QTemporaryDir dir;
  QString target;
  RecordingPrompter prompter;
  std::unique_ptr<DownloadingDownThread> transfer;
  std::unique_ptr<SignalLog> log;
};

struct TransferCase {
  const char* name;
  std::uint64_t size;
  std::vector<Fault> faults;
  int outcome;        // the one emitDownOK value
  int maxGets;        // GET requests the server may see (-1: not checked); the
                      // network layer itself resends a request once when a
                      // reused connection turns out closed
  bool rangedGets;    // every GET asks for a range
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

Fault headOnly(Fault fault) { return fault.forMethod("HEAD"); }
Fault getOnly(Fault fault) { return fault.forMethod("GET"); }

Fault noLength() {
  Fault fault;
  fault.noContentLength = true;
  return fault;
}
Fault ignoreRange() {
  Fault fault;
  fault.ignoreRange = true;
  return fault;
}
Fault shifted(std::int64_t by) {
  Fault fault;
  fault.shiftRange = by;
  return fault;
}
Fault refused(int status) {
  Fault fault;
  fault.status = status;
  return fault;
}

// Serves the pattern file like a pattern route (HEAD with its length, 206
// with the true Content-Range for a range, 200 for the whole file), but a
// range answer holds at most `cap` bytes when cap > 0, as servers that cap
// range sizes do. `before` sees every request first and may answer it.
using Intercept = std::function<bool(const testsupport::HttpRequest&, testsupport::HttpResponse*)>;
testsupport::HttpHandler patternServer(std::uint64_t seed, std::uint64_t size, std::uint64_t cap,
                                       Intercept before = {}) {
  return [=](const testsupport::HttpRequest& request) {
    testsupport::HttpResponse response;
    if (before && before(request, &response)) return response;
    response.headers = {{"Accept-Ranges", "bytes"}, {"Content-Type", "application/octet-stream"}};
    const std::string range = request.header("Range");
    if (request.method == "HEAD" || range.rfind("bytes=", 0) != 0) {
      response.body = testsupport::patternBytes(seed, 0, size);  // HEAD: only its length is sent
      return response;
    }
    const auto dash = range.find('-');
    const std::uint64_t first = std::stoull(range.substr(6, dash - 6));
    std::uint64_t last = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) : size - 1;
    last = std::min(last, size - 1);
    if (cap > 0) last = std::min(last, first + cap - 1);
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                       std::to_string(last) + "/" + std::to_string(size));
    response.body = testsupport::patternBytes(seed, first, last - first + 1);
    return response;
  };
}

// The first byte of the range a request asked for; -1 without a range.
qint64 rangeStart(const testsupport::HttpRequest& request) {
  const std::string range = request.header("Range");
  return range.rfind("bytes=", 0) == 0 ? std::stoll(range.substr(6)) : -1;
}

const std::vector<TransferCase>& transferCases() {
  static const std::vector<TransferCase> cases = {
      {"empty", 0, {}, 1, 1, false},  // a HEAD length of 0 is checked by one GET
      {"four_bytes_one_stream", 4, {}, 1, 1, false},
      {"five_bytes_last_part_empty", 5, {}, 1, 4, true},
      {"thousand", 1000, {}, 1, 5, true},
      {"thousand_and_one", 1001, {}, 1, 5, true},
      {"thousand_and_three", 1003, {}, 1, 5, true},
      {"five_mib", 5u << 20, {}, 1, 5, true},
      {"error_500_three_times", 300000, {getOnly(Fault::serverError(500)).firstTimes(3)}, 1, 8, true},
      {"error_503_retry_after", 300000, {getOnly(Fault::serverError(503, "0")).firstTimes(2)}, 1, 7, true},
      {"permanent_500_refused_question", 300000, {getOnly(Fault::serverError(500))}, -1, 15, true},
      {"server_ignores_range", 300000, {getOnly(ignoreRange())}, 1, 6, false},
      {"wrong_content_range", 300000, {getOnly(shifted(7))}, 1, 6, false},
      {"no_length_anywhere", 300000, {noLength()}, 1, 2, false},
      {"head_refused", 300000, {headOnly(refused(405))}, 1, 1, false},
      {"head_redirect_relative", 300000, {headOnly(Fault::redirect(302, "/moved.bin"))}, 1, 5, true},
      {"head_redirect_absolute", 300000, {headOnly(Fault::redirect(301, "@ABS@/moved.bin"))}, 1, 5, true},
      {"part_redirect_relative", 300000, {getOnly(Fault::redirect(307, "/moved.bin"))}, 1, 10, true},
      {"part_redirect_absolute", 300000, {getOnly(Fault::redirect(302, "@ABS@/moved.bin"))}, 1, 10, true},
      {"stall_then_retry", 300000, {getOnly(Fault::stallAfter(1000)).onlyRequest(2)}, 1, 10, true},
      {"cut_mid_range", 300000, {getOnly(Fault::closeAfter(100)).onlyRequest(3)}, 1, 7, true},
  };
  return cases;
}

class TransferCaseTest : public TransferTest,
                         public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferCaseTest, TargetEqualsServerBytes) {
  const TransferCase& c = GetParam();
  const std::string abs = server.url("");
  std::vector<Fault> faults = c.faults;
  for (Fault& fault : faults) {
    if (fault.location.rfind("@ABS@", 0) == 0) fault.location = abs + fault.location.substr(5);
  }
  Route route = Route::pattern(kSeed, c.size);
  route.faults = faults;
  server.setRoute("/video.bin", route);
  server.setPattern("/moved.bin", kSeed, c.size);
  if (std::string(c.name) == "stall_then_retry") {
    DownloadPolicy policy = quickPolicy();
    policy.transferTimeoutMs = 500;
    transfer->setPolicy(policy);
  }

  const int outcome = run("/video.bin");
  // Settled: its progress timer stopped and nothing is scheduled, so a
  // stray tick or second outcome would have shown by now.
  ASSERT_TRUE(settle(*transfer));

  ASSERT_EQ(log->outcomes.size(), 1u);
  EXPECT_EQ(outcome, c.outcome);
  if (c.outcome == 1) {
    EXPECT_TRUE(targetMatches(c.size));
    EXPECT_TRUE(partsGone());
    EXPECT_TRUE(prompter.questions.isEmpty());
  } else {
    // Nothing but range data on disk: the error pages were never stored.
    EXPECT_EQ(partsOnDisk(), 0);
    EXPECT_EQ(QFileInfo(target).size(), 0);
    ASSERT_EQ(prompter.questions.size(), 1);
    EXPECT_TRUE(prompter.questions[0].startsWith(QStringLiteral("Download failed: ")));
  }
  // After the outcome nothing else is emitted: the size reports stop too.
  const size_t sizesAtEnd = log->sizes.size();
  ASSERT_TRUE(settle(*transfer));
  EXPECT_EQ(log->sizes.size(), sizesAtEnd);
  EXPECT_EQ(log->outcomes.size(), 1u);

  auto all = gets("/video.bin");
  for (const auto& r : gets("/moved.bin")) all.push_back(r);
  if (c.maxGets >= 0) {
    EXPECT_LE(static_cast<int>(all.size()), c.maxGets + (c.outcome < 0 ? 1 : 0));
  }
  for (const auto& request : all) {
    if (request.hasHeader("Range")) {
      EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    }
    if (c.rangedGets) {
      EXPECT_TRUE(request.hasHeader("Range")) << request.target;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferCaseTest, ::testing::ValuesIn(transferCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The five ranges of a fresh 1000-byte file, as sent.
TEST_F(TransferTest, FreshThousandBytesAsksTheFiveRanges) {
  server.setPattern("/video.bin", kSeed, 1000);
  ASSERT_EQ(run("/video.bin"), 1);
  std::multiset<std::string> ranges;
  for (const auto& request : gets("/video.bin")) ranges.insert(request.header("Range"));
  EXPECT_EQ(ranges, (std::multiset<std::string>{"bytes=0-200", "bytes=201-400", "bytes=401-600",
                                                "bytes=601-800", "bytes=801-"}));
  EXPECT_TRUE(targetMatches(1000));
}

// A cut request is asked again from the first byte that is not on disk.
TEST_F(TransferTest, CutRequestResumesAfterTheBytesOnDisk) {
  Route route = Route::pattern(kSeed, 500000);
  route.faults = {getOnly(Fault::closeAfter(1234)).onlyRequest(3)};
  server.setRoute("/video.bin", route);
  ASSERT_EQ(run("/video.bin"), 1);
  expectCompletedOnce(500000);
  // One request asks from the middle of its part: exactly after the 1234
  // bytes the cut request delivered.
  const auto all = gets("/video.bin");
  EXPECT_LE(all.size(), 7u);
  const qint64 p = downloadranges::partSize(500000);
  int resumed = 0;
  for (const auto& request : all) {
    const std::string range = request.header("Range");
    const qint64 first = std::stoll(range.substr(6));
    int k = 4;
    while (k > 0 && first < downloadranges::partFirstByte(p, k)) --k;
    if (first == downloadranges::partFirstByte(p, k)) continue;
    ++resumed;
    EXPECT_EQ(first, downloadranges::partFirstByte(p, k) + 1234) << range;
    EXPECT_EQ(range.substr(range.find('-')), downloadranges::rangeHeader(p, k, 0).toStdString().substr(
                                                 downloadranges::rangeHeader(p, k, 0).indexOf('-')));
  }
  EXPECT_EQ(resumed, 1);
}

// A request of part 2 cut mid-range is asked again from exactly the first
// byte not on disk. The other parts are complete on disk, so part 2's
// requests are the only ones and the cut falls on part 2 whatever the order
// in which requests arrive.
TEST_F(TransferTest, CutOnPartTwoResumesAfterTheBytesOnDisk) {
  const std::uint64_t size = 500000;
  for (int k : {0, 1, 3, 4}) writeWholePart(size, k);
  writePart(size, 2, 1000);  // from an earlier run
  Route route = Route::pattern(kSeed, size);
  route.faults = {getOnly(Fault::closeAfter(1234)).onlyRequest(1)};
  server.setRoute("/video.bin", route);
  ASSERT_EQ(run("/video.bin"), 1);
  expectCompletedOnce(size);
  const qint64 p = downloadranges::partSize(size);
  std::vector<std::string> asked;
  for (const auto& request : gets("/video.bin")) asked.push_back(request.header("Range"));
  // The network layer resends a request once when the reused connection it
  // chose turns out closed: the same range twice in a row is one request.
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{downloadranges::rangeHeader(p, 2, 1000).toStdString(),
                                             downloadranges::rangeHeader(p, 2, 1000 + 1234).toStdString()}));
}

// A range cut once, on a server that then answers late, as one on a busy
// machine does: every later request waits twice the time-out before its
// answer starts. The cut range is asked again and waited for (each time-out
// of a part doubles that part's next wait) instead of being given up on
// after the re-requests without progress run out.
TEST_F(TransferTest, ACutRangeIsWaitedForWhenTheServerAnswersLate) {
  const std::uint64_t size = 300000;
  DownloadPolicy policy = quickPolicy();
  policy.transferTimeoutMs = 300;
  transfer->setPolicy(policy);
  Route route = Route::pattern(kSeed, size);
  route.faults = {getOnly(Fault::closeAfter(20000)).onlyRequest(3),
                  getOnly(Fault::delayAnswer(2 * policy.transferTimeoutMs)).fromRequest(4)};
  server.setRoute("/video.bin", route);
  ASSERT_EQ(run("/video.bin"), 1) << prompter.questions.join(" | ").toStdString();
  expectCompletedOnce(size);
  EXPECT_TRUE(prompter.questions.isEmpty());
}

// Ranges whose requests stop again and again, each after some bytes were
// stored (the server sends 4000 bytes, then nothing, until the request
// times out): every re-request follows progress of its part, so none of
// them counts towards the "Failed" question, however many there are.
TEST_F(TransferTest, StallsThatFollowProgressAreAskedAgainWithoutAQuestion) {
  const std::uint64_t size = 5 * 12000;
  DownloadPolicy policy = quickPolicy();
  policy.transferTimeoutMs = 400;
  transfer->setPolicy(policy);
  Route route = Route::pattern(kSeed, size);
  route.faults = {getOnly(Fault::stallAfter(4000)).firstTimes(policy.silentRetries + 2)};
  server.setRoute("/video.bin", route);
  ASSERT_EQ(run("/video.bin"), 1) << prompter.questions.join(" | ").toStdString();
  expectCompletedOnce(size);
  EXPECT_TRUE(prompter.questions.isEmpty());
  EXPECT_GT(static_cast<int>(gets("/video.bin").size()), policy.silentRetries + 2);
}

// A server that sends at most 7000 bytes of any range: each answer starts
// where its part asked and is stored, and the rest of the part is asked for
// at once. No part is thrown away, no byte is fetched twice, and the many
// follow-up requests are not failures (no question, no fall-back to one stream).
TEST_F(TransferTest, CappedRangeAnswersKeepTheirBytesAndTheRestIsAskedFor) {
  const std::uint64_t size = 100000;
  const std::uint64_t cap = 7000;
  server.setRoute("/video.bin", Route::handled(patternServer(kSeed, size, cap)));
  ASSERT_EQ(run("/video.bin"), 1);
  expectCompletedOnce(size);
  EXPECT_TRUE(prompter.questions.isEmpty());
  const qint64 p = downloadranges::partSize(size);
  std::multiset<qint64> expected, asked;
  for (int k = 0; k < 5; ++k) {
    const qint64 first = downloadranges::partFirstByte(p, k);
    for (qint64 at = 0; at < downloadranges::expectedPartLength(size, k); at += qint64(cap))
      expected.insert(first + at);
  }
  for (const auto& request : gets("/video.bin")) asked.insert(rangeStart(request));
  EXPECT_EQ(asked, expected);  // 15 requests, more than the silent re-requests allow
}

// The part files changed beneath a run (here by the server while it answers):
// a join that cannot open a part or finds it cut short shows "Open failed!",
// a re-request that cannot open its part "Open file failed!"; each ends the
// run with -1 exactly once.
TEST_F(TransferTest, PartFilesChangedBeneathTheRunFailOnce) {
  const auto partPath = [this](int k) { return DownloadingDownThread::partFilePath(target, k); };
  const auto replaceByFolder = [](const QString& path) {
    QFile::remove(path);
    QDir().mkdir(path);
  };
  struct Case {
    const char* name;
    std::uint64_t size;
    std::vector<int> wholeOnDisk;  // parts complete before the start
    qint64 triggerStart;           // the request whose range starts here (-1: any GET) ...
    std::function<void()> change;  // ... makes this change on disk ...
    int status;                    // ... and is answered with this status (0: its bytes)
    QString message;
  };
  const std::uint64_t big = 300000;
  const qint64 p = downloadranges::partSize(big);
  const Case cases[] = {
      {"join finds a part replaced by a folder", big, {0, 1, 2, 3}, -1,
       [&] { replaceByFolder(partPath(0)); }, 0, QStringLiteral("Open failed!")},
      {"join finds a part cut short", big, {0, 1, 2, 3}, -1,
       [&] { QFile::resize(partPath(1), 10); }, 0, QStringLiteral("Open failed!")},
      {"re-request finds its part replaced by a folder", big, {},
       downloadranges::partFirstByte(p, 2), [&] { replaceByFolder(partPath(2)); }, 500,
       QStringLiteral("Open file failed!")},
      {"single stream finds its part replaced by a folder", 4, {}, -1,
       [&] { replaceByFolder(partPath(0)); }, 0, QStringLiteral("Open file failed!")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 0; k < 5; ++k) {
      QDir(partPath(k)).removeRecursively();
      QFile::remove(partPath(k));
    }
    QFile::remove(DownloadingDownThread::layoutFilePath(target));
    QFile::remove(target);
    for (int k : c.wholeOnDisk) writeWholePart(c.size, k);
    prompter.messages.clear();
    makeTransfer();
    auto triggered = std::make_shared<std::atomic<bool>>(false);
    server.setRoute("/video.bin",
                    Route::handled(patternServer(
                        kSeed, c.size, 0,
                        [&c, triggered](const testsupport::HttpRequest& request,
                                        testsupport::HttpResponse* response) {
                          if (request.method != "GET" || *triggered) return false;
                          if (c.triggerStart >= 0 && rangeStart(request) != c.triggerStart) return false;
                          *triggered = true;
                          c.change();
                          if (c.status == 0) return false;
                          response->status = c.status;
                          response->body = "<html><body>failed</body></html>";
                          return true;
                        })));
    EXPECT_EQ(run("/video.bin"), -1);
    EXPECT_TRUE(*triggered);
    expectFailedOnce(c.message);
  }
}

// Pause keeps the parts; a resumed run asks only for the missing bytes.
TEST_F(TransferTest, PauseThenResumeAsksOnlyForMissingBytes) {
  const std::uint64_t size = 1'000'000;
  Route route = Route::pattern(kSeed, size);
  route.faults = {getOnly(Fault::throttle(100'000))};
  server.setRoute("/video.bin", route);
  transfer->StartDownload(target, QString::fromStdString(server.url("/video.bin")));
  ASSERT_TRUE(spinUntil([&] {
    for (int k = 0; k < 5; ++k)
      if (QFileInfo(DownloadingDownThread::partFilePath(target, k)).size() < 10000) return false;
    return true;
  }));
  transfer->PauseDownload();
  ASSERT_TRUE(settle(*transfer));
  EXPECT_TRUE(log->outcomes.empty());
  // What a paused transfer keeps is its parts: nothing half-joined.
  EXPECT_FALSE(QFile::exists(DownloadingDownThread::joinFilePath(target)));
  qint64 onDisk[5];
  for (int k = 0; k < 5; ++k) onDisk[k] = QFileInfo(DownloadingDownThread::partFilePath(target, k)).size();

  server.setFaults("/video.bin", {});
  server.clearLog();
  ASSERT_EQ(run("/video.bin"), 1);
  expectCompletedOnce(size);
  const qint64 p = downloadranges::partSize(size);
  std::multiset<std::string> expected, asked;
  for (int k = 0; k < 5; ++k) {
    if (onDisk[k] < downloadranges::expectedPartLength(size, k))
      expected.insert(downloadranges::rangeHeader(p, k, onDisk[k]).toStdString());
  }
  for (const auto& request : gets("/video.bin")) asked.insert(request.header("Range"));
  EXPECT_EQ(asked, expected);
}

// Parts already complete on disk: no byte is fetched again, the join runs.
TEST_F(TransferTest, AllPartsCompleteAtStartJoinsAtOnce) {
  const std::uint64_t size = 1003;
  server.setPattern("/video.bin", kSeed, size);
  for (int k = 0; k < 5; ++k) writeWholePart(size, k);
  ASSERT_EQ(run("/video.bin"), 1);
  EXPECT_TRUE(gets("/video.bin").empty());
  expectCompletedOnce(size);
}

// A stream of unknown length killed after its last byte: the server says
// nothing is left, and the part is joined as it is.
TEST_F(TransferTest, CompleteStreamOfUnknownLengthIsJoined) {
  const std::uint64_t size = 70000;
  Route route = Route::pattern(kSeed, size);
  Fault noLengthHead;
  noLengthHead.noContentLength = true;
  route.faults = {headOnly(noLengthHead)};
  server.setRoute("/video.bin", route);
  QFile part(DownloadingDownThread::partFilePath(target, 0));
  ASSERT_TRUE(part.open(QIODevice::WriteOnly));
  const auto bytes = testsupport::patternBytes(kSeed, 0, size);
  part.write(bytes.data(), bytes.size());
  part.close();
  QFile layout(DownloadingDownThread::layoutFilePath(target));
  ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
  layout.write("length=-1\nmode=single\n");
  layout.close();
  ASSERT_EQ(run("/video.bin"), 1);
  const auto all = gets("/video.bin");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].header("Range"), "bytes=70000-");
  EXPECT_TRUE(targetMatches(size));
  EXPECT_TRUE(partsGone());
}

// A remote file that changed between runs is fetched anew, not spliced.
TEST_F(TransferTest, LengthChangedBetweenRunsStartsAgain) {
  Route route = Route::pattern(kSeed, 1'000'000);
  route.faults = {getOnly(Fault::throttle(100'000))};
  server.setRoute("/video.bin", route);
  transfer->StartDownload(target, QString::fromStdString(server.url("/video.bin")));
  ASSERT_TRUE(spinUntil([&] { return partsOnDisk() > 50000; }));
  transfer->PauseDownload();

  server.setPattern("/video.bin", kSeed + 1, 900'001);
  makeTransfer();  // a new program run
  ASSERT_EQ(run("/video.bin"), 1);
  expectCompletedOnce(900'001, kSeed + 1);
}

// An answer whose total differs from the measured length: the remote file
// changed during the run, which starts again with a new measurement.
TEST_F(TransferTest, RemoteChangedDuringTheRunStartsAgain) {
  Route route = Route::pattern(kSeed, 300000);
  Fault changed;
  changed.contentRange = "bytes 0-1/999999";
  route.faults = {getOnly(changed).onlyRequest(1)};
  server.setRoute("/video.bin", route);
  ASSERT_EQ(run("/video.bin"), 1);
  EXPECT_TRUE(targetMatches(300000));
  int heads = 0;
  for (const auto& request : server.requests("/video.bin")) heads += request.method == "HEAD";
  EXPECT_EQ(heads, 2);
}

// A second start while the first run is still busy replaces that run: its
// requests are dropped and only the new run reports.
TEST_F(TransferTest, StartAgainWhileRunningGivesOneOutcome) {
  Route route = Route::pattern(kSeed, 400000);
  route.faults = {getOnly(Fault::throttle(200'000))};
  server.setRoute("/video.bin", route);
  transfer->StartDownload(target, QString::fromStdString(server.url("/video.bin")));
  ASSERT_TRUE(spinUntil([&] { return partsOnDisk() > 10000; }));
  server.setFaults("/video.bin", {});
  ASSERT_EQ(run("/video.bin"), 1);
  ASSERT_TRUE(settle(*transfer));
  EXPECT_EQ(log->outcomes.size(), 1u);
  EXPECT_TRUE(targetMatches(400000));
  EXPECT_TRUE(partsGone());
}

// A stale target from elsewhere is replaced, never appended to.
TEST_F(TransferTest, StaleTargetIsReplaced) {
  QFile stale(target);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("stale bytes that must not survive");
  stale.close();
  server.setPattern("/video.bin", kSeed, 4096);
  ASSERT_EQ(run("/video.bin"), 1);
  expectCompletedOnce(4096);
}

// The join's file is written while the parts arrive. Whatever else lies at
// its path or happens to it meanwhile, the target ends as the server's bytes:
// a longer file left by a killed run, a link to another file (which is left
// alone), a folder that goes away only once the transfer runs (the join then
// copies every part), the file replaced by another while the transfer runs.
TEST_F(TransferTest, TroubleAtTheJoinFileStillEndsWithTheServersBytes) {
  const std::uint64_t size = 300000;
  const QString joinPath = DownloadingDownThread::joinFilePath(target);
  const QString other = dir.filePath(QStringLiteral("other.bin"));
  const auto writeFile = [](const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
  };
  struct Case {
    const char* name;
    std::function<void()> before;      // before the start
    std::function<void()> onFirstGet;  // when the first part request reaches the server
  };
  const Case cases[] = {
      {"longer file left by a killed run",
       [&] { writeFile(joinPath, testsupport::patternBytes(kSeed + 1, 0, 2 * size)); }, {}},
      {"a link to another file",
       [&] {
         writeFile(other, "not to be touched");
         ASSERT_TRUE(QFile::link(other, joinPath));
       },
       {}},
      {"a folder until the transfer runs", [&] { ASSERT_TRUE(QDir().mkpath(joinPath)); },
       [&] { QDir(joinPath).removeRecursively(); }},
      {"replaced while the transfer runs", {},
       [&] {
         QFile::remove(joinPath);
         writeFile(joinPath, "another file");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(target);
    QDir(joinPath).removeRecursively();
    QFile::remove(joinPath);
    makeTransfer();
    if (c.before) c.before();
    auto triggered = std::make_shared<std::atomic<bool>>(false);
    server.setRoute("/video.bin",
                    Route::handled(patternServer(
                        kSeed, size, 0,
                        [&c, triggered](const testsupport::HttpRequest& request, testsupport::HttpResponse*) {
                          if (request.method == "GET" && !triggered->exchange(true) && c.onFirstGet)
                            c.onFirstGet();
                          return false;
                        })));
    EXPECT_EQ(run("/video.bin"), 1);
    EXPECT_TRUE(*triggered);
    expectCompletedOnce(size);
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    if (QFile::exists(other)) {
      QFile file(other);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), QByteArray("not to be touched"));
    }
  }
}

// A join file that cannot take the bytes (a full disk; here a file size
// limit that the parts stay under) is given up at its first failed write:
// the parts go on, and the join copies every part once there is room.
TEST_F(TransferTest, JoinFileThatCannotBeWrittenIsGivenUp) {
  const std::uint64_t size = 1'000'000;  // parts of 200000 bytes; parts 3 and 4 lie past 500000
  Route route = Route::pattern(kSeed, size);
  route.faults = {getOnly(Fault::throttle(200'000))};
  server.setRoute("/video.bin", route);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  limited.rlim_cur = 500'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  transfer->StartDownload(target, QString::fromStdString(server.url("/video.bin")));
  // Parts growing without the join file beside them: it was given up.
  const bool givenUp = spinUntil([&] {
    return partsOnDisk() > 0 && !QFile::exists(DownloadingDownThread::joinFilePath(target));
  });
  const qint64 partsThen = partsOnDisk();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(givenUp);
  EXPECT_LT(partsThen, qint64(size)) << "the transfer ended before the room was back";
  ASSERT_TRUE(spinUntil([&] { return !log->outcomes.empty(); }));
  expectCompletedOnce(size);
}

// The 11th re-request asks; Yes goes on, the next failure asks again.
TEST_F(TransferTest, QuestionAfterTenSilentRetriesYesThenNo) {
  // Answers like a real message box: the event loop runs while the question
  // is open, so every request sent before it reaches the server and the
  // count the server has seen is exact (the transfer holds back the
  // re-requests of failures that come in meanwhile). Answering at once would
  // let the answer abort requests still queued in this thread, and how many
  // those are depends on how busy the machine is.
  struct WaitingPrompter : RecordingPrompter {
    std::function<int()> count;
    std::vector<int> waitFor;  // per question: the requests the server should have seen
    std::vector<int> atAnswer;
    bool askRetry(const QString& text) override {
      const size_t asked = atAnswer.size();
      // The limit only matters when a question comes too early (then the
      // count never gets there); it keeps run()'s own limit ahead of it.
      if (asked < waitFor.size()) spinUntil([&] { return count() >= waitFor[asked]; }, 20000);
      atAnswer.push_back(count());
      return RecordingPrompter::askRetry(text);
    }
  };
  WaitingPrompter asking;
  asking.count = [this] { return static_cast<int>(gets("/video.bin").size()); };
  transfer->setPrompter(&asking);
  Route route = Route::pattern(kSeed, 100000);
  route.faults = {getOnly(Fault::serverError(500))};
  server.setRoute("/video.bin", route);
  // Asked after five first requests and ten silent re-requests; after Yes
  // one more goes out and its failure asks again.
  asking.waitFor = {5 + 10, 5 + 10 + 1};
  asking.answers = {true, false};
  EXPECT_EQ(run("/video.bin"), -1);
  EXPECT_EQ(asking.questions.size(), 2);
  EXPECT_EQ(asking.atAnswer, (std::vector<int>{5 + 10, 5 + 10 + 1}));
  // A new start counts its own re-requests from zero: five more failures
  // go out silently (a question now would be answered No). It asks at the
  // same address with a mark, so the first run's requests are those without
  // it: none came after the No. One sent then would have gone out ahead of
  // every request of the new start, whose answers are all in.
  asking.questions.clear();
  asking.waitFor.clear();
  server.setFaults("/video.bin", {getOnly(Fault::serverError(500)).firstTimes(5)});
  EXPECT_EQ(run("/video.bin?again"), 1);
  EXPECT_TRUE(asking.questions.isEmpty());
  EXPECT_TRUE(targetMatches(100000));
  const auto firstRun = gets("/video.bin");
  EXPECT_EQ(std::count_if(firstRun.begin(), firstRun.end(), [](const auto& r) { return r.query.empty(); }),
            5 + 10 + 1);
  transfer->setPrompter(&prompter);  // `asking` ends here; the transfer outlives it
}

// The exact count: the first ten re-requests of a transfer go out without
// asking and the eleventh asks; a redirect that is followed counts as one.
// Only one part fails (or there is only one stream), so its requests go out
// one after another and the count the server has seen when the question is
// asked is exact.
TEST_F(TransferTest, TheEleventhReRequestAsksCountedExactly) {
  struct CountingPrompter : RecordingPrompter {
    std::function<int()> count;
    std::vector<int> atQuestion;
    bool askRetry(const QString& text) override {
      atQuestion.push_back(count());
      return RecordingPrompter::askRetry(text);
    }
  };
  const struct {
    const char* name;
    std::uint64_t size;
    bool redirectFirst;  // the failing part's first request is redirected to /moved.bin
  } cases[] = {
      {"one part of five fails", 100000, false},
      {"one part, redirected first", 100000, true},
      {"one stream fails", 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(target);
    server.clearLog();
    makeTransfer();
    CountingPrompter asking;  // answers No
    transfer->setPrompter(&asking);
    const qint64 failingStart =
        c.size < 5 ? -1 : downloadranges::partFirstByte(downloadranges::partSize(c.size), 2);
    const auto failing = [failingStart](const testsupport::HttpRequest& r) {
      return r.method == "GET" && rangeStart(r) == failingStart;
    };
    const bool redirect = c.redirectFirst;
    server.setRoute("/video.bin",
                    Route::handled(patternServer(
                        kSeed, c.size, 0,
                        [failing, redirect](const testsupport::HttpRequest& r,
                                            testsupport::HttpResponse* response) {
                          if (!failing(r)) return false;
                          response->status = redirect ? 302 : 500;
                          if (redirect) response->headers = {{"Location", "/moved.bin"}};
                          return true;
                        })));
    server.setRoute("/moved.bin",
                    Route::handled(patternServer(
                        kSeed, c.size, 0,
                        [failing](const testsupport::HttpRequest& r, testsupport::HttpResponse* response) {
                          if (!failing(r)) return false;
                          response->status = 500;
                          return true;
                        })));
    const auto failingGets = [&] {
      int n = 0;
      for (const auto& r : server.requests())
        if (failing(r)) ++n;
      return n;
    };
    asking.count = failingGets;
    EXPECT_EQ(run("/video.bin"), -1);
    ASSERT_TRUE(settle(*transfer));
    EXPECT_EQ(log->outcomes, std::vector<int>{-1});
    // The first request and ten silent re-requests; the No sends nothing more.
    EXPECT_EQ(asking.atQuestion, std::vector<int>{1 + 10});
    EXPECT_EQ(failingGets(), 1 + 10);
    if (c.redirectFirst) {
      EXPECT_FALSE(gets("/moved.bin").empty());
    }
    transfer->setPrompter(&prompter);
  }
}

// A run that starts while the "Failed" question of the run before it is
// still open: a failure of the new run that waited for that question is
// asked again once the question closes, so the new run still ends.
TEST_F(TransferTest, RetryWaitingBehindAnEarlierRunsQuestionIsNotLost) {
  struct RestartingPrompter : RecordingPrompter {
    std::function<void()> whileAsking;
    bool askRetry(const QString& text) override {
      if (whileAsking) {
        auto hook = std::move(whileAsking);
        whileAsking = nullptr;
        hook();
      }
      return RecordingPrompter::askRetry(text);
    }
  } asking;
  DownloadPolicy policy = quickPolicy();
  policy.silentRetries = 0;  // every re-request asks
  transfer->setPolicy(policy);
  transfer->setPrompter(&asking);
  Route route = Route::pattern(kSeed, 100000);
  route.faults = {getOnly(Fault::serverError(500)).onlyRequest(1)};
  server.setRoute("/video.bin", route);
  const QString url = QString::fromStdString(server.url("/video.bin"));
  asking.whileAsking = [&] {
    // The owner starts again while the question is open; one request of the
    // new run fails and its re-request waits for the open question.
    server.setFaults("/video.bin", {getOnly(Fault::serverError(500))});
    server.clearLog();
    transfer->StartDownload(target, url);
    EXPECT_TRUE(spinUntil([&] { return transfer->retriesWaitingForAnswer() > 0; }));
    server.setFaults("/video.bin", {});
  };
  // The old run's question: No; those of the new run's waiting re-requests: Yes.
  asking.answers = {false, true, true, true, true, true};
  transfer->StartDownload(target, url);
  ASSERT_TRUE(spinUntil([&] { return !log->outcomes.empty(); })) << "the new run never ended";
  ASSERT_TRUE(settle(*transfer));
  ASSERT_EQ(log->outcomes.size(), 1u);
  EXPECT_EQ(log->outcomes[0], 1);
  EXPECT_GE(asking.questions.size(), 2);
  EXPECT_TRUE(targetMatches(100000));
  EXPECT_TRUE(partsGone());
}

// Pause and delete while the length is being asked for.
TEST_F(TransferTest, PauseOrDeleteDuringHeadIsHonoured) {
  Route route = Route::pattern(kSeed, 10000);
  Fault slowHead;
  slowHead.stallBeforeHead = true;  // the answer never comes
  route.faults = {Fault(slowHead).forMethod("HEAD")};
  server.setRoute("/video.bin", route);
  transfer->StartDownload(target, QString::fromStdString(server.url("/video.bin")));
  ASSERT_TRUE(server.waitForRequests("/video.bin", 1));  // out; its answer never comes
  transfer->PauseDownload();
  ASSERT_TRUE(settle(*transfer));
  EXPECT_TRUE(gets("/video.bin").empty());
  EXPECT_TRUE(log->outcomes.empty());

  transfer->StartDownload(target, QString::fromStdString(server.url("/video.bin")));
  transfer->DeleteDownload();
  ASSERT_TRUE(settle(*transfer));
  EXPECT_TRUE(gets("/video.bin").empty());
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_TRUE(partsGone());
  EXPECT_TRUE(log->outcomes.empty());
}

// Deleting a paused transfer removes its parts and the target.
TEST_F(TransferTest, DeleteAfterPauseRemovesEverything) {
  Route route = Route::pattern(kSeed, 1'000'000);
  route.faults = {getOnly(Fault::throttle(100'000))};
  server.setRoute("/video.bin", route);
  transfer->StartDownload(target, QString::fromStdString(server.url("/video.bin")));
  ASSERT_TRUE(spinUntil([&] { return partsOnDisk() > 20000; }));
  transfer->PauseDownload();
  transfer->DeleteDownload();
  EXPECT_TRUE(partsGone());
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_TRUE(log->outcomes.empty());
}

// The owner may destroy the transfer at any moment, even mid-request.
TEST_F(TransferTest, DestroyedMidTransferIsNeverUsedAgain) {
  Route route = Route::pattern(kSeed, 1'000'000);
  route.faults = {getOnly(Fault::throttle(100'000))};
  server.setRoute("/video.bin", route);
  transfer->StartDownload(target, QString::fromStdString(server.url("/video.bin")));
  ASSERT_TRUE(spinUntil([&] { return partsOnDisk() > 20000; }));
  log.reset();
  transfer.reset();
  // Its connections closed, no network event of it is left to come; those
  // already posted find nothing to call.
  ASSERT_TRUE(spinUntil([&] { return server.openConnectionCount() == 0; }));
  SUCCEED();
}

// Failures that show a message end the run with -1 once.
TEST_F(TransferTest, UnwritablePartFolderFailsOnce) {
  server.setPattern("/video.bin", kSeed, 1000);
  target = dir.filePath(QStringLiteral("missing/folder/video.mp4"));
  EXPECT_EQ(run("/video.bin"), -1);
  ASSERT_TRUE(settle(*transfer));
  EXPECT_EQ(log->outcomes.size(), 1u);
  ASSERT_EQ(prompter.messages.size(), 1);
  EXPECT_TRUE(prompter.messages[0].startsWith(QStringLiteral("Open ")));
  EXPECT_TRUE(prompter.messages[0].endsWith(QStringLiteral("_0 failed!")));
}

// A part file that cannot take more bytes (here: a file size limit) ends the
// run once with -1; nothing is stored past the failure.
TEST_F(TransferTest, PartWriteFailureEndsTheRunOnce) {
  server.setPattern("/video.bin", kSeed, 2'000'000);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  limited.rlim_cur = 100'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int outcome = run("/video.bin");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(outcome, -1);
  ASSERT_TRUE(settle(*transfer));
  EXPECT_EQ(log->outcomes.size(), 1u);
  for (int k = 0; k < 5; ++k)
    EXPECT_LE(QFileInfo(DownloadingDownThread::partFilePath(target, k)).size(), 100'000);
  // The next start resumes from what the parts hold.
  server.clearLog();
  EXPECT_EQ(run("/video.bin"), 1);
  EXPECT_TRUE(targetMatches(2'000'000));
}

// A join that cannot write its result keeps every part.
TEST_F(TransferTest, FailedJoinKeepsEveryPart) {
  server.setPattern("/video.bin", kSeed, 1000);
  // A folder where the join's temporary file must go makes the join fail.
  ASSERT_TRUE(QDir().mkpath(DownloadingDownThread::joinFilePath(target)));
  EXPECT_EQ(run("/video.bin"), -1);
  EXPECT_EQ(partsOnDisk(), 1000);
  ASSERT_EQ(prompter.messages.size(), 1);
  EXPECT_EQ(prompter.messages[0], QStringLiteral("Open %1 failed!").arg(target));
  // Once the obstacle is gone the next start joins what is on disk.
  ASSERT_TRUE(QDir(DownloadingDownThread::joinFilePath(target)).removeRecursively());
  server.clearLog();
  EXPECT_EQ(run("/video.bin"), 1);
  EXPECT_TRUE(gets("/video.bin").empty());
  EXPECT_TRUE(targetMatches(1000));
}

// A joined file that cannot be made durable (its sync fails, as on an I/O
// error or a full disk discovered late) is not a finished download: the run
// fails with its message, the target is not replaced and every part stays
// for the next start.
int g_syncCalls = 0;
int FailingSync(int /*fd*/) {
  ++g_syncCalls;
  errno = EIO;
  return -1;
}

TEST_F(TransferTest, FailedSyncOfTheJoinedFileKeepsEveryPart) {
  const struct {
    const char* name;
    std::uint64_t size;  // 1000: five ranges joined; 4: one stream renamed
  } cases[] = {{"five ranges", 1000}, {"one stream", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(target);
    prompter.messages.clear();
    makeTransfer();
    DownloadPolicy policy = quickPolicy();
    policy.syncFile = FailingSync;
    transfer->setPolicy(policy);
    g_syncCalls = 0;
    server.setPattern("/video.bin", kSeed, c.size);
    EXPECT_EQ(run("/video.bin"), -1);
    EXPECT_EQ(g_syncCalls, 1);
    expectFailedOnce(QStringLiteral("Write complite file Error!"));
    EXPECT_EQ(partsOnDisk(), qint64(c.size));

    // With a sync that works the next start completes the file.
    makeTransfer();
    server.clearLog();
    EXPECT_EQ(run("/video.bin"), 1);
    expectCompletedOnce(c.size);
    if (c.size == 1000) {
      EXPECT_TRUE(gets("/video.bin").empty()) << "the kept parts were fetched again";
    }
  }
}

// A server whose HEAD answer claims an empty file while its GET brings the
// bytes: a length of 0 is not taken on trust, the body is fetched.
TEST_F(TransferTest, HeadClaimingAnEmptyFileStillFetchesTheBody) {
  const std::uint64_t size = 5000;
  const std::string body = testsupport::patternBytes(kSeed, 0, size);
  server.setRoute("/video.bin", Route::handled([body](const testsupport::HttpRequest& request) {
    testsupport::HttpResponse response;
    response.headers = {{"Content-Type", "application/octet-stream"}};
    if (request.method != "HEAD") response.body = body;
    return response;
  }));
  ASSERT_EQ(run("/video.bin"), 1);
  ASSERT_TRUE(settle(*transfer));
  EXPECT_EQ(log->outcomes.size(), 1u);
  EXPECT_TRUE(targetMatches(size));
  EXPECT_TRUE(partsGone());
}

// A join that runs out of room half-way keeps every part and reports once;
// the next start joins what is on disk without fetching a byte.
TEST_F(TransferTest, JoinWriteFailureKeepsEveryPart) {
  server.setPattern("/video.bin", kSeed, 1000);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  limited.rlim_cur = 500;  // every part fits, the joined file does not
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int outcome = run("/video.bin");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(outcome, -1);
  ASSERT_TRUE(settle(*transfer));
  EXPECT_EQ(log->outcomes.size(), 1u);
  ASSERT_EQ(prompter.messages.size(), 1);
  EXPECT_EQ(prompter.messages[0], QStringLiteral("Write complite file Error!"));
  EXPECT_EQ(partsOnDisk(), 1000);
  EXPECT_FALSE(QFile::exists(DownloadingDownThread::joinFilePath(target)));
  EXPECT_EQ(QFileInfo(target).size(), 0);

  server.clearLog();
  EXPECT_EQ(run("/video.bin"), 1);
  EXPECT_TRUE(gets("/video.bin").empty());
  EXPECT_TRUE(targetMatches(1000));
  EXPECT_TRUE(partsGone());
}

// A full disk, wherever the transfer meets it, is told as a full disk: a
// part write the disk takes only in part (whose own result names no error),
// the record of the parts' layout, the join. A failure that shows a message
// has told the owner first, so the row is failed beneath the message; the
// parts stay, and once there is room the next start finishes the file.
TEST_F(TransferTest, AFullDiskIsToldAsNoRoomWhereverItIsMet) {
  const QString disk = dir.filePath(QStringLiteral("disk"));
  ASSERT_TRUE(QDir().mkpath(disk));
  testsupport::runOnSmallDisk(disk.toStdString(), [&] {
    // Records how many outcomes were told when each message came.
    struct OrderPrompter : RecordingPrompter {
      std::function<size_t()> outcomes;
      std::vector<size_t> outcomesAtMessage;
      void showMessage(const QString& text) override {
        outcomesAtMessage.push_back(outcomes());
        RecordingPrompter::showMessage(text);
      }
    };
    const QString filler = disk + "/.filler";
    const struct {
      const char* name;
      std::uint64_t size;
      qint64 partBytesBefore;  // what each part holds at the start; -1: the whole part
      qint64 room;             // bytes left once the disk is filled
      QString message;         // the message shown ("" for none)
    } cases[] = {
        // Each part's page is begun and the room is the layout's alone: the
        // first bytes of a range fill that page and are refused beyond it.
        {"a part write", 200000, 100, 4096, QString()},
        {"the parts' layout", 20000, 0, 0, QStringLiteral("Open %1 failed!")},
        {"the join", 20000, -1, 4096, QStringLiteral("Write complite file Error!")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      for (const QString& name : QDir(disk).entryList(QDir::Files | QDir::Hidden)) QFile::remove(disk + "/" + name);
      target = disk + "/video.mp4";
      makeTransfer();
      OrderPrompter order;
      order.outcomes = [this] { return log->outcomes.size(); };
      transfer->setPrompter(&order);
      server.setPattern("/video.bin", kSeed, c.size);
      for (int k = 0; k < 5 && c.partBytesBefore != 0; ++k) {
        if (c.partBytesBefore < 0)
          writeWholePart(c.size, k);
        else
          writePart(c.size, k, c.partBytesBefore);
      }
      const qint64 before = partsOnDisk();
      ASSERT_TRUE(testsupport::fillDisk(disk.toStdString()));
      ASSERT_TRUE(QFile::resize(filler, QFileInfo(filler).size() - c.room));

      EXPECT_EQ(run("/video.bin"), -1);
      EXPECT_EQ(transfer->failureCause(), "No room left in " + disk);
      const QString message = c.message.contains("%1")
                                  ? c.message.arg(DownloadingDownThread::layoutFilePath(target))
                                  : c.message;
      EXPECT_EQ(order.messages, message.isEmpty() ? QStringList() : QStringList{message});
      for (size_t told : order.outcomesAtMessage) EXPECT_EQ(told, 1u) << "the message came before the outcome";
      EXPECT_GE(partsOnDisk(), before);
      EXPECT_FALSE(QFile::exists(DownloadingDownThread::joinFilePath(target)));

      // Room again (for a file this disk can hold with its parts): the next
      // start finishes it.
      ASSERT_TRUE(QFile::remove(filler));
      if (c.size <= 20000) {
        EXPECT_EQ(run("/video.bin"), 1);
        EXPECT_TRUE(transfer->failureCause().isEmpty());
        EXPECT_TRUE(targetMatches(c.size));
        EXPECT_TRUE(partsGone());
      }
      transfer->setPrompter(&prompter);  // `order` ends here; the transfer outlives it
    }
  });
}

// Parts are only written while the length they were cut for is on record:
// parts without that record could later be spliced with a changed file.
TEST_F(TransferTest, UnrecordableLengthWritesNoPart) {
  server.setPattern("/video.bin", kSeed, 1000);
  ASSERT_TRUE(QDir().mkpath(DownloadingDownThread::layoutFilePath(target)));
  EXPECT_EQ(run("/video.bin"), -1);
  ASSERT_TRUE(settle(*transfer));
  EXPECT_EQ(log->outcomes.size(), 1u);
  EXPECT_EQ(partsOnDisk(), 0);
  EXPECT_TRUE(gets("/video.bin").empty());
  ASSERT_EQ(prompter.messages.size(), 1);
  EXPECT_EQ(prompter.messages[0],
            QStringLiteral("Open %1 failed!").arg(DownloadingDownThread::layoutFilePath(target)));
}

// The size report: 0 before any progress, the bytes stored in this run later.
TEST_F(TransferTest, SizeReportCountsStoredBytes) {
  Route route = Route::pattern(kSeed, 600'000);
  route.faults = {getOnly(Fault::throttle(100'000))};
  server.setRoute("/video.bin", route);
  ASSERT_EQ(run("/video.bin"), 1);
  ASSERT_FALSE(log->sizes.empty());
  for (size_t i = 1; i < log->sizes.size(); ++i) EXPECT_GE(log->sizes[i], log->sizes[i - 1]);
  EXPECT_LE(log->sizes.back(), 600'000);
}

}  // namespace

