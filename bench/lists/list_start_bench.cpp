// The program's start with a long Downloaded list: 0, 200 and 1000 rows of
// one 1080p clip (hard links of it), each count in a fresh home, the counts
// taken side by side in every round (their order turning), min/median/max
// over the rounds of:
//   - the time from the program's start to its splash closing, and to the
//     first click the main window answers;
//   - the time until every row shows its facts and thumbnail;
//   - resident memory (VmRSS) when the click is answered and when every row
//     is filled, and the peak (VmHWM).
//
// One program, two roles. Without --program it is the bench: it makes the
// clip with ffmpeg, writes the list files and starts itself as the program.
// With --program it is the program (the same start-up, main window and
// resources as Reelwarden) plus a watcher on its event loop: every 10 ms it
// looks for the splash and the main window; once the window stands, it posts
// a mouse press and release on the list tab that is not selected, behind
// whatever the event loop already has queued, and notes when the tab's
// clicked() arrives. A click from a user would wait in the same queue, so
// that moment is when the window answers. Nothing in the program changes for
// this; the figures go to standard output as one line.
//
// Usage: list_start_bench [rounds, default 3] [counts, default 0,200,1000] [answer]
// (QT_QPA_PLATFORM offscreen unless set). With "answer" each start ends at
// the answered click: the rows are then still being filled, and "filled"
// and the memory figures are those of that moment.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <unistd.h>
#include <vector>

#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downloadedwidget.h"
#include "Download/downloading/downloadheadwidget.h"
#include "common/bootwidget.h"
#include "common/processmemory.h"
#include "common/qtextimagebutton.h"
#include "mainwindow/mainselectwidget.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"

namespace {

qint64 monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// kB figures of /proc/self/status.
qint64 statusKiB(const char* field) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QRegularExpression re(QString("^%1:\\s+(\\d+) kB").arg(field), QRegularExpression::MultilineOption);
  const auto m = re.match(QString::fromLatin1(f.readAll()));
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

QString loadAverage() {
  QFile f("/proc/loadavg");
  f.open(QIODevice::ReadOnly);
  return QString::fromLatin1(f.readAll()).section(' ', 0, 2);
}

// ---- the program, watched -------------------------------------------------

struct Watch {
  bool splashSeen = false;
  qint64 splashClosed = 0;
  qint64 clickPosted = 0;
  qint64 answered = 0;
  qint64 rssAnswered = 0;
  qint64 filled = 0;
};

int runProgram(int argc, char** argv) {
  processmemory::limitArenas();
  startup::prepareProcess();
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Reelwarden"));
  startup::prepareApplication(app);
  auto* watch = new Watch;
  auto* tick = new QTimer;
  tick->setInterval(10);
  QObject::connect(tick, &QTimer::timeout, [watch, tick] {
    MainWindow* window = nullptr;
    bool splash = false;
    // The windows with a native window only: the widget list would be a
    // walk over every row's widgets, every 10 ms.
    for (QWindow* native : QGuiApplication::topLevelWindows()) {
      QWidget* w = QWidget::find(native->winId());
      if (qobject_cast<BootWidget*>(w) && w->isVisible()) splash = true;
      if (auto* m = qobject_cast<MainWindow*>(w)) window = m;
    }
    watch->splashSeen = watch->splashSeen || splash;
    if (splash || !window || !window->isVisible() || QApplication::activeModalWidget()) return;
    if (!watch->splashClosed) watch->splashClosed = monotonicMs();
    MainSelectWidget* host = window->pageHost();
    if (!watch->clickPosted) {
      DownloadHeadWidget* head = host->headWidget();
      QTextImageButton* tab = head->downloadedTab()->isEnabled() ? head->downloadedTab() : head->convertedTab();
      QObject::connect(tab, &QAbstractButton::clicked, [watch] {
        if (watch->answered) return;
        watch->answered = monotonicMs();
        watch->rssAnswered = statusKiB("VmRSS");
      });
      const QPoint at = tab->rect().center();
      // Posted, so they wait behind what is queued already, as input would.
      QCoreApplication::postEvent(tab, new QMouseEvent(QEvent::MouseButtonPress, at, tab->mapToGlobal(at),
                                                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(tab, new QMouseEvent(QEvent::MouseButtonRelease, at, tab->mapToGlobal(at),
                                                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
      watch->clickPosted = monotonicMs();
      return;
    }
    if (!watch->answered) return;
    const bool untilFilled = !qEnvironmentVariableIsSet("LIST_START_BENCH_ANSWER_ONLY");
    if (untilFilled &&
        (host->downloadedWidget()->rowsWaitingForFacts() || host->convertedWidget()->rowsWaitingForFacts()))
      return;
    tick->stop();
    watch->filled = monotonicMs();
    std::printf("RESULT splash %d closed %lld posted %lld answered %lld filled %lld rss_answered %lld rss %lld hwm %lld "
                "rows %d\n",
                watch->splashSeen ? 1 : 0, watch->splashClosed, watch->clickPosted, watch->answered, watch->filled,
                watch->rssAnswered, statusKiB("VmRSS"), statusKiB("VmHWM"),
                host->downloadedWidget()->allRows().size());
    std::fflush(stdout);
    std::_Exit(0);  // the exit sequence is not what is measured
  });
  tick->start();
  return startup::runMainWindow(app);
}

// ---- the bench --------------------------------------------------------------

struct Sample {
  double closed = 0, answered = 0, afterSplash = 0, filled = 0;  // seconds
  double rssAnswered = 0, rss = 0, hwm = 0;                      // MiB
};

bool makeClip(const QString& path) {
  QProcess ff;
  ff.setProcessChannelMode(QProcess::ForwardedChannels);
  ff.start("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc2=size=1920x1080:rate=25:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264", "-preset", "veryfast",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
  return ff.waitForFinished(120000) && ff.exitStatus() == QProcess::NormalExit && ff.exitCode() == 0;
}

// A fresh home whose Downloaded list holds `rows` hard links of the clip.
QString makeHome(const QString& root, const QString& clip, int rows, int round) {
  const QString home = QString("%1/home-%2-%3").arg(root).arg(rows).arg(round);
  const QString data = home + "/.local/share/Reelwarden";
  const QString files = home + "/Videos";
  QDir().mkpath(data);
  QDir().mkpath(files);
  QByteArray xml = "<?xml version='1.0'?>\n<List>\n";
  for (int i = 0; i < rows; ++i) {
    const QString path = QString("%1/clip-%2.mp4").arg(files).arg(i, 4, 10, QChar('0'));
    if (::link(QFile::encodeName(clip).constData(), QFile::encodeName(path).constData()) != 0) QFile::copy(clip, path);
    xml += "    <item filepath=\"" + path.toUtf8() + "\" url=\"\"/>\n";
  }
  xml += "</List>\n";
  QFile list(data + "/downlaodedlist.xml");
  list.open(QIODevice::WriteOnly);
  list.write(xml);
  return home;
}

bool runOnce(const QString& self, const QString& home, int rows, bool answerOnly, Sample* sample) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_CACHE_HOME", home + "/.cache");
  env.remove("XDG_DOWNLOAD_DIR");
  if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
  if (answerOnly) env.insert("LIST_START_BENCH_ANSWER_ONLY", "1");
  QProcess program;
  program.setProcessEnvironment(env);
  program.setStandardErrorFile(QProcess::nullDevice());  // the debug log
  const qint64 start = monotonicMs();
  program.start(self, {"--program"});
  if (!program.waitForFinished(600000)) {
    program.kill();
    program.waitForFinished();
    std::fprintf(stderr, "the program with %d rows did not finish\n", rows);
    return false;
  }
  const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
  const QRegularExpression re(
      "RESULT splash (\\d) closed (\\d+) posted (\\d+) answered (\\d+) filled (\\d+) rss_answered (\\d+) rss (\\d+) "
      "hwm (\\d+) rows (\\d+)");
  const auto m = re.match(out);
  if (!m.hasMatch() || m.captured(9).toInt() != rows) {
    std::fprintf(stderr, "no result from the program with %d rows:\n%s\n", rows, qPrintable(out));
    return false;
  }
  const auto at = [&](int i) { return (m.captured(i).toLongLong() - start) / 1000.0; };
  sample->closed = at(2);
  sample->answered = at(4);
  sample->afterSplash = sample->answered - sample->closed;
  sample->filled = at(5);
  sample->rssAnswered = m.captured(6).toDouble() / 1024;
  sample->rss = m.captured(7).toDouble() / 1024;
  sample->hwm = m.captured(8).toDouble() / 1024;
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QString mmm(std::vector<double> v, const char* format) {
  std::sort(v.begin(), v.end());
  return QString::asprintf(format, v.front()) + " / " + QString::asprintf(format, median(v)) + " / " +
         QString::asprintf(format, v.back());
}

int runBench(const QString& self, int rounds, const QList<int>& counts, bool answerOnly) {
  QTemporaryDir root;
  const QString clip = root.path() + "/clip.mp4";
  if (!makeClip(clip)) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  std::printf("list start bench: %d rounds; 1080p H.264/AAC clip of 2 s, %lld bytes; load average before %s\n",
              rounds, QFile(clip).size(), qPrintable(loadAverage()));
  std::map<int, std::vector<Sample>> samples;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < counts.size(); ++k) {
      const int rows = counts[(k + round) % counts.size()];
      const QString home = makeHome(root.path(), clip, rows, round);
      Sample s;
      if (!runOnce(self, home, rows, answerOnly, &s)) return 1;
      std::printf("  round %d, %4d rows: splash closed %.2f s, click answered %.2f s (%.3f s after the splash), "
                  "rows filled %.2f s; VmRSS %.0f MiB at the answer, %.0f MiB filled, VmHWM %.0f MiB\n",
                  round + 1, rows, s.closed, s.answered, s.afterSplash, s.filled, s.rssAnswered, s.rss, s.hwm);
      std::fflush(stdout);
      samples[rows].push_back(s);
      QDir(home).removeRecursively();
    }
  }
  std::printf("load average after %s\n", qPrintable(loadAverage()));
  std::printf("\nmin / median / max over %d rounds, times from the program's start\n", rounds);
  std::printf("| rows | splash closed (s) | click answered (s) | answered after the splash (s) | rows filled (s) | "
              "VmRSS at the answer (MiB) | VmRSS filled (MiB) | VmHWM (MiB) |\n");
  std::printf("| --- | --- | --- | --- | --- | --- | --- | --- |\n");
  for (int rows : counts) {
    const auto& v = samples[rows];
    auto pick = [&](double Sample::*f) {
      std::vector<double> out;
      for (const Sample& s : v) out.push_back(s.*f);
      return out;
    };
    std::printf("| %d | %s | %s | %s | %s | %s | %s | %s |\n", rows, qPrintable(mmm(pick(&Sample::closed), "%.2f")),
                qPrintable(mmm(pick(&Sample::answered), "%.2f")), qPrintable(mmm(pick(&Sample::afterSplash), "%.3f")),
                qPrintable(mmm(pick(&Sample::filled), "%.2f")), qPrintable(mmm(pick(&Sample::rssAnswered), "%.0f")),
                qPrintable(mmm(pick(&Sample::rss), "%.0f")), qPrintable(mmm(pick(&Sample::hwm), "%.0f")));
  }
  // Per row: the filled list's resident memory over the empty list's.
  // The first row read also brings the decoder's own working memory, so
  // the step between two non-empty lists tells the rows' share best.
  for (int i = 0; i < counts.size(); ++i)
    for (int j = i + 1; j < counts.size(); ++j) {
      const int lo = std::min(counts[i], counts[j]), hi = std::max(counts[i], counts[j]);
      if (lo == hi) continue;
      std::vector<double> a, b;
      for (const Sample& s : samples[hi]) a.push_back(s.rss);
      for (const Sample& s : samples[lo]) b.push_back(s.rss);
      std::printf("VmRSS filled per row, %d rows against %d: %.0f KiB (medians)\n", hi, lo,
                  (median(a) - median(b)) * 1024 / (hi - lo));
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && QByteArray(argv[1]) == "--program") return runProgram(argc, argv);
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  QList<int> counts;
  for (const QString& c : QString(argc > 2 ? argv[2] : "0,200,1000").split(',')) counts << c.toInt();
  const bool answerOnly = argc > 3 && QByteArray(argv[3]) == "answer";
  return runBench(QCoreApplication::applicationFilePath(), rounds, counts, answerOnly);
}
