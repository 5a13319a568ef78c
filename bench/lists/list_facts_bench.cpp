// A row added with a large steady TS (2 GB by default, made once in a folder
// of the bench's own): the media information reads such a file whole for
// its length. Side by side in every round, min/median/max over the rounds:
//   - "window": the facts read on the calling thread, as rows read them
//     before (what the window would wait for a click);
//   - "beside": the row added to a Downloaded list page, a click posted on
//     its row-size buttons every 20 ms while the worker reads, and the
//     longest wait of a click for its answer, with the time to the facts
//     (and the same page idle for 3 s before: the machine's own answer);
//   - "ffprobe": `ffprobe -count_packets` of the same file, which reads it
//     through too (the same work, as the reference).
// Both engine readings must give the file's length as ffprobe gives it.
//
// Usage: list_facts_bench [rounds, default 3] [megabytes, default 2048]
// (QT_QPA_PLATFORM offscreen unless set). The file stays in the page cache
// between rounds: the figures are reading speeds from memory.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Download/downloaded/downloadedwidget.h"
#include "Download/downloaded/mediafileinfo.h"
#include "Download/downloaded/videoconvertbar.h"
#include "common/qimagebutton.h"

namespace {

bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
  if (out) *out = p.readAllStandardOutput();
  return true;
}

// One minute of 1280x720 H.264 at 8 Mb/s in TS, looped with -c copy to about
// `megabytes`: steady times throughout.
QString makeLongTs(const QString& dir, int megabytes) {
  const QString piece = dir + "/piece.ts";
  const QString whole = dir + "/long.ts";
  if (!run("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc2=size=1280x720:rate=25:duration=60", "-c:v", "libx264", "-preset", "ultrafast", "-b:v",
                      "8M", "-maxrate", "8M", "-bufsize", "16M", "-f", "mpegts", piece}))
    return QString();
  const qint64 size = QFileInfo(piece).size();
  const int loops = std::max<int>(0, int(qint64(megabytes) * 1024 * 1024 / std::max<qint64>(size, 1)) - 1);
  if (!run("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-stream_loop", QString::number(loops),
                      "-i", piece, "-c", "copy", "-f", "mpegts", whole}))
    return QString();
  return whole;
}

double ffprobeSeconds(const QString& path, bool countPackets) {
  QStringList args{"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1"};
  if (countPackets) args = QStringList{"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                                       "stream=nb_read_packets", "-of", "default=nw=1:nk=1"};
  QByteArray out;
  if (!run("ffprobe", args << path, &out)) return -1;
  // A TS names its streams twice (in its programme too): the first line.
  return out.trimmed().split('\n').value(0).toDouble();
}

struct Figures {
  std::vector<double> window, beside, longestWait, idleWait, addHeld, ffprobe;
};

void print(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-40s min %8.3f  median %8.3f  max %8.3f\n", what, v.front(), v[v.size() / 2], v.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const int megabytes = argc > 2 ? std::max(64, atoi(argv[2])) : 2048;
  QTemporaryDir dir(QDir::tempPath() + "/list_facts_bench-XXXXXX");  // a folder of its own, removed after
  const QString ts = makeLongTs(dir.path(), megabytes);
  if (ts.isEmpty()) {
    std::fprintf(stderr, "could not make the file\n");
    return 1;
  }
  const double length = ffprobeSeconds(ts, false);
  std::printf("file: %s, %.0f MB, %.1f s by ffprobe; load %s\n", qPrintable(QFileInfo(ts).fileName()),
              QFileInfo(ts).size() / 1e6, length, qPrintable([] {
                QFile f("/proc/loadavg");
                f.open(QIODevice::ReadOnly);
                return QString::fromLatin1(f.readAll()).section(' ', 0, 2);
              }()));
  Figures f;
  bool agree = true;
  for (int round = 0; round < rounds; ++round) {
    // On the calling thread, as a row read its facts before.
    QElapsedTimer t;
    t.start();
    const MediaFacts facts = readMediaFacts(ts, kInfoEveryStream, true, QSize(236, 140));
    f.window.push_back(t.elapsed() / 1000.0);
    if (std::abs(facts.info.duration / 1e6 - length) >= 1.0 || facts.thumbnail.isNull()) {
      std::printf("round %d: length %.3f s, %s\n", round, facts.info.duration / 1e6,
                  facts.thumbnail.isNull() ? "no picture" : "a picture");
      agree = false;
    }

    // Beside the window: clicks answered while the worker reads.
    {
      DownloadedWidget page;
      page.resize(900, 400);
      page.show();
      qint64 posted = -1;
      qint64 longest = 0;
      QImageButton* buttons[2] = {page.m_btnSmallDisplay, page.m_btnBigDisplay};
      int next = 0;
      QElapsedTimer clock;
      clock.start();
      auto answered = [&] {
        if (posted < 0) return;
        longest = std::max(longest, clock.elapsed() - posted);
        posted = -1;
      };
      QObject::connect(page.m_btnSmallDisplay, &QAbstractButton::clicked, answered);
      QObject::connect(page.m_btnBigDisplay, &QAbstractButton::clicked, answered);
      QTimer clicker;
      clicker.setInterval(20);
      QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (posted >= 0) return;
        QImageButton* b = buttons[next];
        if (!b->isEnabled()) b = buttons[next = 1 - next];
        next = 1 - next;
        const QPoint at = b->rect().center();
        posted = clock.elapsed();
        QCoreApplication::postEvent(b, new QMouseEvent(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton,
                                                       Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(b, new QMouseEvent(QEvent::MouseButtonRelease, at, b->mapToGlobal(at),
                                                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
      });
      clicker.start();
      // The same page idle first, as long as the reading takes at most: the
      // machine's own answer time, without any reading.
      const qint64 idleFrom = clock.elapsed();
      while (clock.elapsed() - idleFrom < 3000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      f.idleWait.push_back(longest / 1000.0);
      longest = 0;
      const qint64 start = clock.elapsed();
      page.addNewItemBar(ts, QString());
      f.addHeld.push_back((clock.elapsed() - start) / 1000.0);
      // From here on the file is being read: the clicks answered meanwhile.
      longest = 0;
      if (posted >= 0) posted = clock.elapsed();
      while (page.rowsWaitingForFacts() > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      f.beside.push_back((clock.elapsed() - start) / 1000.0);
      f.longestWait.push_back(longest / 1000.0);
      clicker.stop();
      VideoConvertBar* row = page.allRows().value(0);
      if (!row || !row->factsShown() || row->thumbnail().isNull()) {
        std::printf("round %d: the row has %s\n", round, row && row->factsShown() ? "no picture" : "no facts");
        agree = false;
      }
    }

    t.restart();
    if (ffprobeSeconds(ts, true) <= 0) agree = false;
    f.ffprobe.push_back(t.elapsed() / 1000.0);
  }
  print("window: facts on the caller (s)", f.window);
  print("beside: facts from the worker (s)", f.beside);
  print("beside: adding the row (s)", f.addHeld);
  print("beside: longest click wait, reading (s)", f.longestWait);
  print("idle 3 s: longest click wait (s)", f.idleWait);
  print("ffprobe -count_packets (s)", f.ffprobe);
  std::vector<double> ratio;
  for (size_t i = 0; i < f.window.size(); ++i) ratio.push_back(f.beside[i] / f.ffprobe[i]);
  print("beside / ffprobe", ratio);
  std::printf("lengths and pictures as ffprobe's: %s\n", agree ? "yes" : "NO");
  return agree ? 0 : 1;
}
