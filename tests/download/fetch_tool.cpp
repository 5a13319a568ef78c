// download_fetch_tool URL TARGET: runs one transfer to its end, as a program
// of its own, so that a test can kill it at any moment and start it again.
// Exit status 0 when the target is complete, 1 when the transfer gave up,
// 2 on bad arguments. Questions are answered No; messages go to stderr.
// With DOWNLOAD_FETCH_TIMES=<file> set, the steady-clock seconds at which
// the join began and ended are written to that file (for the benchmark).
#include <QCoreApplication>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Download/downloading/downloadingdownthread.h"
#include "common/prompter.h"

namespace {

class ConsolePrompter : public Prompter {
 public:
  void showMessage(const QString& text) override {
    std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
  }
  bool askRetry(const QString& text) override {
    std::fprintf(stderr, "question: %s\n", text.toUtf8().constData());
    return false;
  }
};

void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL TARGET\n", argv[0]);
    return 2;
  }
  qInstallMessageHandler(quietDebug);
  ConsolePrompter prompter;
  DownloadingDownThread transfer(nullptr, nullptr);
  transfer.setPrompter(&prompter);
  DownloadPolicy policy;
  policy.firstRetryDelayMs = 20;
  policy.maxRetryDelayMs = 500;
  policy.transferTimeoutMs = 5000;
  transfer.setPolicy(policy);
  if (const char* timesFile = std::getenv("DOWNLOAD_FETCH_TIMES")) {
    // Runs the join where it would run without a runner, and clocks it.
    const std::string path = timesFile;
    transfer.setJoinRunner([path](DownloadingDownThread::JoinWork work, std::function<void(QString)> done) {
      auto now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      };
      const double began = now();
      const QString error = work();
      const double ended = now();
      if (FILE* out = std::fopen(path.c_str(), "w")) {
        std::fprintf(out, "%.6f %.6f\n", began, ended);
        std::fclose(out);
      }
      done(error);
    });
  }
  QObject::connect(&transfer, &DownloadingDownThread::emitDownOK,
                   [&](int state) { app.exit(state == 1 ? 0 : 1); });
  transfer.StartDownload(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[1]));
  return app.exec();
}
