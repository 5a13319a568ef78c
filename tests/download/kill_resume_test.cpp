// A transfer killed with SIGKILL at several points and started again as a
// new process ends with the server's bytes, every time.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include "Download/downloading/downloadingdownthread.h"
#include "byte_pattern.h"
#include "http_server.h"

using testsupport::Fault;
using testsupport::HttpServer;
using testsupport::Route;

namespace {

constexpr std::uint64_t kSeed = 77;
constexpr std::uint64_t kSize = 3u << 20;
// The tool is a sanitizer build and the machine may be busy: waits for its
// events give up only where a hang would be.
constexpr int kPatienceMs = 60000;

qint64 bytesOnDisk(const QString& target) {
  qint64 sum = 0;
  for (int k = 0; k < 5; ++k) sum += QFileInfo(DownloadingDownThread::partFilePath(target, k)).size();
  return sum;
}

// Waits until `done` holds or the process ended; true when `done` held.
template <typename Done>
bool waitWhileRunning(QProcess& process, Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    if (process.state() == QProcess::NotRunning || process.waitForFinished(2)) return false;
  }
  return false;
}

TEST(TransferKillResume, KilledAtSeveralPointsEndsByteExact) {
  HttpServer server;
  Route route = Route::pattern(kSeed, kSize);
  route.faults = {Fault::throttle(400'000).forMethod("GET")};
  server.setRoute("/video.bin", route);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath(QStringLiteral("clip.mp4"));
  const QString url = QString::fromStdString(server.url("/video.bin"));

  // Where each run is killed: while the length is asked for, then at growing
  // shares of the file, then when the parts are whole (if that is caught).
  const double points[] = {0.0, 0.15, 0.4, 0.41, 0.7, 0.95};
  int partialKills = 0;
  for (double share : points) {
    SCOPED_TRACE(share);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(DOWNLOAD_FETCH_TOOL), {url, target});
    ASSERT_TRUE(process.waitForStarted(kPatienceMs));
    if (share > 0) {
      waitWhileRunning(process, [&] { return bytesOnDisk(target) >= qint64(share * kSize); });
    }
    process.kill();
    // Reaped, not just signalled: a run still writing would meet the next one.
    ASSERT_TRUE(process.waitForFinished(kPatienceMs)) << "a killed run did not end";
    const qint64 held = bytesOnDisk(target);
    if (held > 0 && held < qint64(kSize)) ++partialKills;
  }
  EXPECT_GE(partialKills, 4) << "the kills did not land mid-transfer";
  {
    // A last kill aimed at the join, which follows the last byte of the
    // parts: fast, so only sometimes caught.
    server.setFaults("/video.bin", {});
    QProcess process;
    process.start(QStringLiteral(DOWNLOAD_FETCH_TOOL), {url, target});
    ASSERT_TRUE(process.waitForStarted(kPatienceMs));
    waitWhileRunning(process, [&] { return bytesOnDisk(target) >= qint64(kSize); });
    process.kill();
    ASSERT_TRUE(process.waitForFinished(kPatienceMs)) << "a killed run did not end";
  }
  QProcess last;
  last.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  last.start(QStringLiteral(DOWNLOAD_FETCH_TOOL), {url, target});
  ASSERT_TRUE(last.waitForFinished(3 * kPatienceMs));
  EXPECT_EQ(last.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(last.exitCode(), 0);

  std::string why;
  EXPECT_TRUE(testsupport::fileMatchesPattern(target.toStdString(), kSeed, kSize, &why)) << why;
  for (int k = 0; k < 5; ++k)
    EXPECT_FALSE(QFile::exists(DownloadingDownThread::partFilePath(target, k))) << k;
  EXPECT_FALSE(QFile::exists(DownloadingDownThread::layoutFilePath(target)));
  EXPECT_FALSE(QFile::exists(DownloadingDownThread::joinFilePath(target)));
}

}  // namespace
