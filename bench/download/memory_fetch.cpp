// download_memory_fetch BASE_URL FOLDER ROUNDS AT_ONCE SIZE: the child of
// download_memory_bench. Runs ROUNDS rounds of AT_ONCE transfers at once
// (file k of a round is BASE_URL + "/v<k>.bin", SIZE bytes of the pattern
// with seed k), checks every file byte for byte, removes it, and prints one
// line: "<resident KiB after round 1> <resident KiB at the end> <threads at
// the end> <files wrong>". Memory is handled as the program's main does.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Download/downloading/downloadingdownthread.h"
#include "byte_pattern.h"
#include "common/processmemory.h"

namespace {

long statusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = -1;
  while (in >> key) {
    if (key == name) {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return -1;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv) {
  processmemory::limitArenas();  // as the program's main does, before any thread
  QCoreApplication app(argc, argv);
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s BASE_URL FOLDER ROUNDS AT_ONCE SIZE\n", argv[0]);
    return 2;
  }
  qInstallMessageHandler(quiet);
  const QString base = QString::fromLocal8Bit(argv[1]);
  const QString folder = QString::fromLocal8Bit(argv[2]);
  const int rounds = std::atoi(argv[3]);
  const int atOnce = std::atoi(argv[4]);
  const std::uint64_t size = std::strtoull(argv[5], nullptr, 10);
  DownloadPolicy policy;
  policy.firstRetryDelayMs = 20;
  policy.maxRetryDelayMs = 200;
  policy.transferTimeoutMs = 1000;  // stalls end quickly
  policy.silentRetries = 50;
  long afterFirst = -1;
  int wrong = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<DownloadingDownThread>> transfers;
    int running = atOnce;
    QEventLoop loop;
    for (int k = 0; k < atOnce; ++k) {
      auto transfer = std::make_unique<DownloadingDownThread>();
      transfer->setPolicy(policy);
      QObject::connect(transfer.get(), &DownloadingDownThread::emitDownOK, [&](int state) {
        if (state != 1) ++wrong;
        if (--running == 0) loop.quit();
      });
      transfer->StartDownload(folder + QString("/v%1.bin").arg(k), base + QString("/v%1.bin").arg(k));
      transfers.push_back(std::move(transfer));
    }
    loop.exec();
    transfers.clear();  // as the page lets go of finished rows
    for (int k = 0; k < atOnce; ++k) {
      const QString path = folder + QString("/v%1.bin").arg(k);
      if (!testsupport::fileMatchesPattern(path.toStdString(), k, size)) ++wrong;
      QFile::remove(path);
    }
    if (round == 0) afterFirst = statusField("VmRSS:");
  }
  std::printf("%ld %ld %ld %d\n", afterFirst, statusField("VmRSS:"), statusField("Threads:"), wrong);
  return wrong == 0 ? 0 : 1;
}
