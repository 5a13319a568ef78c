// The main road of the program, end to end, as a user walks it: the page
// address pasted, analysed by the shipped script, downloaded in five ranges,
// listed, converted through the format chooser, played with a snapshot; then
// the program killed in the middle of a second download, started again, the
// download resumed from its part files, and the program ended from the tray
// menu.
//
// One program, several roles. Without --phase it is the test: it makes the
// media with ffmpeg, serves the pages on 127.0.0.1 and starts itself twice
// as the program ("--phase first", killed with SIGKILL; "--phase restart").
// With --phase it is the program itself (the same start-up and main window
// as Reelwarden, from the same folder and so with the same resources), whose
// real widgets a driver works with Qt Test while its event loop runs.
// With --bench N it times the whole road against aria2c and ffmpeg
// (bench/road/run.sh).
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include "Download/converted/convertedbar.h"
#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/conversionformats.h"
#include "Download/downloaded/downloadedwidget.h"
#include "Download/downloaded/videoconvertbar.h"
#include "Download/downloading/downloadheadwidget.h"
#include "Download/downloading/downloadingdownthread.h"
#include "Download/downloading/downloadingwidget.h"
#include "Download/downloading/downloadtask.h"
#include "Download/downloading/videoprogressbar.h"
#include "Download/downloading/videoresourcedialog.h"
#include "Download/format/formatchooser.h"
#include "Download/format/formatitem.h"
#include "Download/format/formatitemwidget.h"
#include "Download/format/formatwidget.h"
#include "Preferences/preferences.h"
#include "common/qimagebutton.h"
#include "common/qtextimagebutton.h"
#include "common/retractlabel.h"
#include "common/qsliderctrl.h"
#include "http_server.h"
#include "mainwindow/mainselectwidget.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"

// The player page joins the road once it is part of the program.
#if __has_include("Videoplayer/playerwidget.h")
#include "Videoplayer/playbtnwidget.h"
#include "Videoplayer/playerwidget.h"
#include "Videoplayer/videoimagewindow.h"
#define REELWARDEN_ROAD_HAS_PLAYER 1
#endif

namespace {

// ------------------------------------------------------------------ checks

int g_failures = 0;

void fail(const QString& what) {
  ++g_failures;
  std::fprintf(stderr, "FAILED: %s\n", qPrintable(what));
  std::fflush(stderr);
}

#define CHECK(cond, what)                                                          \
  do {                                                                             \
    if (!(cond)) fail(QStringLiteral("%1:%2 %3 (%4)").arg(__FILE__).arg(__LINE__).arg(what, #cond)); \
  } while (0)

void note(const QString& what) {
  std::fprintf(stderr, "[road %s] %s\n", qPrintable(QTime::currentTime().toString("HH:mm:ss.zzz")),
               qPrintable(what));
  std::fflush(stderr);
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& data) {
  // Whole or not at all: the other process waits for the file to exist and
  // then reads it, so it must never see it empty.
  QSaveFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
}

// The fixture's picture colour: a flat teal-blue, far from the program's own
// colours, so a sample of the view cannot match by chance.
const QColor kFixtureColour(32, 96, 200);

// The limit of every wait of the road: each waits for its event, and a
// busy machine with the sanitizers may take minutes; only a hang gets here.
constexpr int kHangMs = 300000;
// The same for a whole run of the program, made of many such waits.
constexpr int kRunMs = 1200000;

// ------------------------------------------------------------------ the program's side

struct Road {
  QString work;       // the temporary folder: HOME, the served files, markers
  QString server;     // http://127.0.0.1:<port>
  QString shots;      // where the screenshots go ("" = none)
  bool bench = false; // timed: the driver marks its steps in the debug log and does not linger
  MainWindow* window = nullptr;
  MainSelectWidget* host = nullptr;

  QString home() const { return work + "/home"; }
  QString dataFile(const QString& name) const { return home() + "/.local/share/Reelwarden/" + name; }
  QString folder(const QString& leaf) const { return home() + "/Downloads/Corvane Free Clipharbor/" + leaf; }
  QString media(const QString& name) const { return work + "/served/" + name; }

  void shot(const QString& name) const;
  bool waitFor(const std::function<bool()>& done, int ms, const QString& what) const;
};

bool Road::waitFor(const std::function<bool()>& done, int ms, const QString& what) const {
  const bool ok = QTest::qWaitFor(done, ms);
  if (!ok) fail("timed out waiting for " + what);
  return ok;
}

// The screen as a user sees it (every window, menus and dialogs included)
// under X; the main window alone where there is no screen to grab.
void Road::shot(const QString& name) const {
  if (shots.isEmpty() || !window) return;
  QApplication::processEvents();
  QImage picture;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (QGuiApplication::platformName() == QLatin1String("xcb") && screen) {
    QRect area = window->frameGeometry();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->width() > 1) area |= w->frameGeometry();
    area = area.adjusted(-8, -8, 8, 8) & screen->geometry();
    picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  } else {
    picture = window->grab().toImage();
  }
  QDir().mkpath(shots);
  const QString path = shots + "/" + name + ".png";
  if (!picture.save(path)) fail("screenshot not saved: " + path);
  note("screenshot " + path);
}

// Answers the next resource dialog the way a user does: looks, then Download.
void confirmNextResourceDialog(const Road& road, const QString& shotName) {
  auto* poll = new QTimer;
  poll->setInterval(road.bench ? 2 : 20);
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, tries, &road, shotName] {
    auto* dialog = qobject_cast<VideoResourceDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      if (++*tries > kHangMs / 20) {
        poll->deleteLater();
        poll->stop();
        fail("no resource dialog came up");
      }
      return;
    }
    poll->stop();
    poll->deleteLater();
    if (road.bench)
      qDebug() << "bench: resource dialog shown";
    else
      QTest::qWait(100);
    if (!shotName.isEmpty()) road.shot(shotName);
    CHECK(dialog->tableView()->model() && dialog->tableView()->model()->rowCount() == 1, "one resource offered");
    QTest::mouseClick(dialog->downButton(), Qt::LeftButton);
  });
  poll->start();
}

DownloadTask* onlyTask(const Road& road) {
  const auto& bars = road.host->downloadingWidget()->bars();
  return bars.size() == 1 ? bars.first()->task() : nullptr;
}

qint64 partBytes(const QString& target) {
  qint64 sum = 0;
  for (int k = 0; k < 5; ++k) sum += QFileInfo(DownloadingDownThread::partFilePath(target, k)).size();
  return sum;
}

// Pastes `address` with the Paste URL button and confirms the resource.
bool pasteAndConfirm(const Road& road, const QString& address, const QString& dialogShot) {
  QApplication::clipboard()->setText(address, QClipboard::Clipboard);
  const int before = road.host->downloadingWidget()->bars().size();
  confirmNextResourceDialog(road, dialogShot);
  QTest::mouseClick(road.host->headWidget()->pasteButton(), Qt::LeftButton);
  CHECK(road.host->downloadingWidget()->bars().size() == before + 1, "the paste adds a row");
  CHECK(road.host->currentDownloadPage() == road.host->downloadingWidget(), "the downloading list is shown");
  return road.waitFor(
      [&] {
        const auto& bars = road.host->downloadingWidget()->bars();
        return bars.size() > before && bars.last()->task()->getProgressState() == StateDownloading;
      },
      kHangMs, "the analysis and the resource choice of " + address);
}

QString ffprobeStreams(const QString& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
  probe.waitForFinished(kHangMs);
  return QString::fromUtf8(probe.readAllStandardOutput()).simplified();
}

QString ffprobeFormat(const QString& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", path});
  probe.waitForFinished(kHangMs);
  return QString::fromUtf8(probe.readAllStandardOutput()).simplified();
}

QStringList listPaths(const QString& xmlPath) {
  QStringList out;
  QDomDocument doc;
  if (!doc.setContent(readAll(xmlPath))) return out;
  for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    out << e.attribute("filepath");
  }
  return out;
}

#ifdef REELWARDEN_ROAD_HAS_PLAYER
// The mean colour of a square of `side` pixels around `centre` of the screen
// (under X) or of `view` drawn by itself.
QColor colourAt(QWidget* view, int side) {
  QImage picture;
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPoint centre = view->rect().center();
  if (QGuiApplication::platformName() == QLatin1String("xcb") && screen) {
    const QPoint g = view->mapToGlobal(centre);
    picture = screen->grabWindow(0, g.x() - side / 2, g.y() - side / 2, side, side).toImage();
  } else {
    picture = view->grab().toImage().copy(centre.x() - side / 2, centre.y() - side / 2, side, side);
  }
  qint64 r = 0, g = 0, b = 0, n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      r += c.red(), g += c.green(), b += c.blue(), ++n;
    }
  return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}
#endif

// 5. Play from the converted list: the fixture's colour in the middle of
// the view; a snapshot in the snapshot folder.
void playStep(Road& road) {
#ifdef REELWARDEN_ROAD_HAS_PLAYER
  note("step 5: play and snapshot");
  ConvertedWidget* converted = road.host->convertedWidget();
  ConvertedBar* row = converted->allRows().value(0);
  if (!row) return;
  QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, QPoint(200, 20));
  converted->menu()->hide();
  QAction* play = converted->action("Play");
  CHECK(play && play->isEnabled(), "Play offered on the converted row");
  if (!play) return;
  play->trigger();
  PlayerWidget* player = nullptr;
  if (!road.waitFor(
          [&] {
            player = PlayerWidget::existingPlayer();
            return player && player->isVisible() && player->state() == int(player::State::Playing);
          },
          kHangMs, "the player page playing"))
    return;
  // Paused at once, as a user would before a snapshot: on a busy machine the
  // short clip could otherwise reach its end before the checks below, and a
  // player at the end takes no snapshot.
  player->playBtnWidget()->OnBtnPalyOrPause();
  CHECK(player->state() == int(player::State::Paused), "the player paused");
  QColor seen;
  const auto showsTheFixture = [&] {
    seen = colourAt(player->videoWidget(), 24);
    const int off = qMax(qAbs(seen.red() - kFixtureColour.red()),
                         qMax(qAbs(seen.green() - kFixtureColour.green()), qAbs(seen.blue() - kFixtureColour.blue())));
    return off <= 40;
  };
  CHECK(QTest::qWaitFor(showsTheFixture, kHangMs),
        QStringLiteral("the fixture's colour in the middle of the view: %1").arg(seen.name()));
  road.shot("09b-player");
  player->OnBtnSnapshoot();
  road.waitFor([&] { return !player->lastSnapshot().isEmpty() && QFile::exists(player->lastSnapshot()); }, kHangMs,
               "the snapshot file");
  CHECK(QFileInfo(player->lastSnapshot()).absolutePath() == road.folder("SanpShot"),
        "the snapshot is in the snapshot folder: " + player->lastSnapshot());
  CHECK(!QImage(player->lastSnapshot()).isNull(), "the snapshot is a picture");
  player->OnBtnStop();
  player->hide();
#else
  (void)road;
  note("step 5 left out: this build has no player page");
#endif
}

// Steps 1 to 4, then the second download, which the test kills.
void firstRun(Road& road) {
  // 1. The window after the splash; the settings with the default folders.
  note("step 1: main window");
  CHECK(road.window->isVisible(), "main window shown");
  const QByteArray settings = readAll(road.dataFile("Preferences.xml"));
  CHECK(!settings.isEmpty(), "Preferences.xml exists");
  for (const char* leaf : {"Download", "Convert", "SanpShot"})
    CHECK(settings.contains(road.folder(QString::fromLatin1(leaf)).toUtf8()),
          QStringLiteral("default folder %1 in the settings").arg(leaf));
  road.shot("01-main-window");

  // 2. Paste, analysis through the shipped script, resource confirmed.
  note("step 2: paste and analyse");
  if (!pasteAndConfirm(road, road.server + "/watch/harbour.html", "02-resource-choice")) return;
  DownloadTask* task = onlyTask(road);
  CHECK(task && task->getFileName().endsWith("Harbour at dusk.mp4"), "the page title names the file");

  // 3. Five ranges with progress and speed, finished, byte-exact, listed.
  note("step 3: download");
  VideoProgressBar* bar = road.host->downloadingWidget()->bars().value(0);
  road.waitFor([&] { return task && task->percent() > 5; }, kHangMs, "download progress");
  if (bar) {
    CHECK(bar->infoLabel()->text().contains("/s"), "the row shows a speed: " + bar->infoLabel()->text());
    road.shot("03-downloading");
  }
  DownloadedWidget* downloaded = road.host->downloadedWidget();
  if (!road.waitFor([&] { return downloaded->allRows().size() == 1; }, kHangMs, "the downloaded row")) return;
  const QString file = road.folder("Download") + "/Harbour at dusk.mp4";
  CHECK(readAll(file) == readAll(road.media("harbour.mp4")), "the downloaded file equals the server's bytes");
  for (int k = 0; k < 5; ++k) CHECK(!QFile::exists(DownloadingDownThread::partFilePath(file, k)), "part file gone");
  VideoConvertBar* row = downloaded->allRows().first();
  CHECK(row->getVideoPath() == file, "the row is the downloaded file");
  road.waitFor([&] { return !row->thumbnail().isNull(); }, kHangMs, "the row's thumbnail");
  CHECK(listPaths(road.dataFile("downlaodedlist.xml")).contains(file), "downlaodedlist.xml holds the file");
  QTest::mouseClick(road.host->headWidget()->downloadedTab(), Qt::LeftButton);
  CHECK(road.host->currentDownloadPage() == downloaded, "the downloaded list is shown");
  road.shot("04-downloaded");

  // 4. Convert to MP4 from the row's menu through the format chooser.
  note("step 4: convert");
  QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, QPoint(200, 20));
  QMenu* menu = downloaded->menu();
  road.waitFor([&] { return menu->isVisible(); }, kHangMs, "the row's menu");
  road.shot("05-row-menu");
  QAction* convert = downloaded->action("Convert");
  CHECK(convert && convert->isEnabled(), "Convert offered");
  menu->hide();
  if (!convert) return;
  convert->trigger();
  FormatWidget* chooser = FormatWidget::getFormatWidget(nullptr);
  if (!road.waitFor([&] { return chooser->isVisible(); }, kHangMs, "the format chooser")) return;
  auto findMp4 = [chooser] {
    FormatItem* found = nullptr;
    if (FormatItemWidget* page = chooser->currentPage())
      for (FormatItem* item : page->shownItems())
        if (item->getItemName() == "MP4---mp4" && !found) found = item;
    return found;
  };
  road.shot("06-format-chooser-opens");
  FormatItem* mp4 = findMp4();
  if (!mp4 && chooser->button("m_btnFormat")) {
    QTest::mouseClick(chooser->button("m_btnFormat"), Qt::LeftButton);
    mp4 = findMp4();
  }
  CHECK(mp4, "an MP4 tile on the chooser's first page");
  if (!mp4) return;
  QTest::mouseClick(mp4, Qt::LeftButton);
  road.shot("07-format-chosen");
  QImageButton* ok = chooser->button("m_btnOK");
  CHECK(ok && ok->isEnabled(), "OK enabled after a choice");
  if (!ok) return;
  QTest::mouseClick(ok, Qt::LeftButton);
  float highest = 0;
  ConvertedWidget* converted = road.host->convertedWidget();
  road.waitFor(
      [&] {
        highest = qMax(highest, row->m_progressBar->getValue());
        return converted->allRows().size() == 1;
      },
      kHangMs, "the converted row");
  CHECK(highest > 0, "the conversion's progress rose");
  const QString out = road.folder("Convert") + "/Harbour at dusk_corvane.mp4";
  CHECK(QFile::exists(out), "the converted file " + out);
  // The catalogue's "MP4" is MPEG-4 Visual (mpeg4) with AAC sound in an MP4
  // file (its "HD MP4" is the H.264 one).
  CHECK(ffprobeStreams(out) == "mpeg4 aac", "MPEG-4 video and AAC: " + ffprobeStreams(out));
  CHECK(ffprobeFormat(out).contains("mp4"), "an MP4 file: " + ffprobeFormat(out));
  CHECK(listPaths(road.dataFile("convertedlist.xml")).contains(out), "convertedlist.xml holds it");
  road.shot("08-converted-row");
  QTest::mouseClick(road.host->headWidget()->convertedTab(), Qt::LeftButton);
  CHECK(road.host->currentDownloadPage() == converted, "the converted list is shown");
  road.shot("09-converted-list");
  playStep(road);
  if (g_failures) return;

  // 6, first half: a second, slower download, killed by the test.
  note("step 6: second download");
  QTest::mouseClick(road.host->headWidget()->downloadingTab(), Qt::LeftButton);
  if (!pasteAndConfirm(road, road.server + "/watch/lighthouse.html", QString())) return;
  const QString second = road.folder("Download") + "/Lighthouse.mp4";
  const qint64 size = QFileInfo(road.media("lighthouse.mp4")).size();
  road.waitFor([&] { return partBytes(second) > size / 4; }, kHangMs, "a quarter of the second download");
  road.shot("10-second-download");
  writeAll(road.work + "/first.ready", QByteArray::number(g_failures));
  note("waiting to be killed");
}

// Step 6 after the restart, and step 7.
void restartRun(Road& road, int* quitAt) {
  note("step 6: after the restart");
  DownloadingWidget* downloading = road.host->downloadingWidget();
  CHECK(downloading->bars().size() == 1, "the unfinished row comes back");
  DownloadTask* task = onlyTask(road);
  if (!task) return;
  CHECK(task->getProgressState() == StateDownloadPaused,
        QStringLiteral("the row comes back paused, not failed (state %1)").arg(int(task->getProgressState())));
  const QString second = road.folder("Download") + "/Lighthouse.mp4";
  CHECK(task->getFileName() == second, "the row keeps its file: " + task->getFileName());
  CHECK(road.host->downloadedWidget()->allRows().size() == 1, "the downloaded list comes back");
  CHECK(road.host->convertedWidget()->allRows().size() == 1, "the converted list comes back");
  CHECK(readAll(road.dataFile("downlaodedlist.xml")) == readAll(road.work + "/downlaodedlist.before"),
        "downlaodedlist.xml as it was");
  CHECK(readAll(road.dataFile("convertedlist.xml")) == readAll(road.work + "/convertedlist.before"),
        "convertedlist.xml as it was");
  road.shot("11-after-restart");
  QTest::mouseClick(downloading->resumeAllButton(), Qt::LeftButton);
  if (!road.waitFor([&] { return road.host->downloadedWidget()->allRows().size() == 2; }, kHangMs,
                    "the resumed download to finish"))
    return;
  CHECK(readAll(second) == readAll(road.media("lighthouse.mp4")), "the resumed file equals the server's bytes");
  road.shot("12-resumed-and-finished");

  // 7. A third download running, then Quit from the tray menu.
  note("step 7: exit from the tray");
  if (!pasteAndConfirm(road, road.server + "/watch/lighthouse-again.html", QString())) return;
  const QString third = road.folder("Download") + "/Lighthouse again.mp4";
  road.waitFor([&] { return partBytes(third) > 100000; }, kHangMs, "the third download under way");
  QAction* quit = nullptr;
  for (QAction* a : road.window->trayMenu()->actions())
    if (a->text() == "Quit (&Q)") quit = a;
  CHECK(quit, "the tray menu has Quit");
  if (!quit) return;
  road.shot("13-before-quit");
  *quitAt = int(QDateTime::currentSecsSinceEpoch());
  writeAll(road.work + "/prefs.before-quit", readAll(road.dataFile("Preferences.xml")));
  QFile::remove(road.dataFile("Preferences.xml"));
  quit->trigger();
}

// After the restarted program's event loop has ended.
void afterQuit(const Road& road) {
  const QString third = road.folder("Download") + "/Lighthouse again.mp4";
  CHECK(QFile::exists(road.dataFile("Preferences.xml")), "the settings were saved at the exit");
  QDomDocument doc;
  CHECK(doc.setContent(readAll(road.dataFile("downloadtasklist.xml"))), "downloadtasklist.xml readable");
  const QString text = doc.toString();
  CHECK(text.contains("lighthouse-again.html"), "the running download is written down");
  CHECK(text.contains(third), "with its file");
  const qint64 held = partBytes(third);
  CHECK(held > 0, "its part files stay");
  // Paused: the test compares once this process has ended, when nothing of
  // it can write any more.
  writeAll(road.work + "/third.held", QByteArray::number(held));
}

// The benchmark's walk: from the paste to the converted file, timed, with
// the process's peak memory; then Quit from the tray.
void benchRun(Road& road, const QString& page, int* quitAt) {
  QElapsedTimer clock;
  clock.start();
  qDebug() << "bench: paste";
  if (!pasteAndConfirm(road, page, QString())) return;
  DownloadedWidget* downloaded = road.host->downloadedWidget();
  if (!road.waitFor([&] { return downloaded->allRows().size() == 1; }, 600000, "the download")) return;
  const qint64 downloadMs = clock.elapsed();
  qDebug() << "bench: downloaded row seen";
  VideoConvertBar* row = downloaded->allRows().first();
  QTest::mouseClick(road.host->headWidget()->downloadedTab(), Qt::LeftButton);
  QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, QPoint(200, 20));
  downloaded->menu()->hide();
  downloaded->action("Convert")->trigger();
  FormatWidget* chooser = FormatWidget::getFormatWidget(nullptr);
  FormatItem* mp4 = nullptr;
  if (FormatItemWidget* shown = chooser->currentPage())
    for (FormatItem* item : shown->shownItems())
      if (item->getItemName() == "MP4---mp4" && !mp4) mp4 = item;
  CHECK(mp4, "the MP4 tile");
  if (!mp4) return;
  QTest::mouseClick(mp4, Qt::LeftButton);
  const QString format = chooser->chooser()->chosenIdentifier();
  QTest::mouseClick(chooser->button("m_btnOK"), Qt::LeftButton);
  ConvertedWidget* converted = road.host->convertedWidget();
  if (!road.waitFor([&] { return converted->allRows().size() == 1; }, 1200000, "the conversion")) return;
  const qint64 totalMs = clock.elapsed();
  qint64 peakKb = 0;
  for (const QByteArray& line : readAll("/proc/self/status").split('\n'))
    if (line.startsWith("VmHWM:")) peakKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
  // The paste's moment on the monotonic clock, which the benchmark shares:
  // it adds the program's start-up to the road.
  writeAll(road.work + "/bench.result", QStringLiteral("%1 %2 %3 %4\n%5\n%6\n%7\n")
                                            .arg(totalMs).arg(downloadMs).arg(peakKb).arg(clock.msecsSinceReference())
                                            .arg(row->getVideoPath(), converted->allRows().first()->getVideoPath(), format)
                                            .toUtf8());
  for (QAction* a : road.window->trayMenu()->actions())
    if (a->text() == "Quit (&Q)") {
      *quitAt = int(QDateTime::currentSecsSinceEpoch());
      a->trigger();
    }
}

// Runs the driver once the main window stands after the splash.
int runProgram(Road& road, const QString& phase) {
  int quitAt = 0;
  auto* start = new QTimer;
  start->setInterval(50);
  QObject::connect(start, &QTimer::timeout, [&road, &phase, start, &quitAt] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<MainWindow*>(w);
      if (window && window->isVisible() && !QApplication::activeModalWidget()) {
        start->stop();
        start->deleteLater();
        road.window = window;
        road.host = window->pageHost();
        // Out of the timer, so the steps' own waits run in the main loop.
        QTimer::singleShot(0, [&road, &phase, &quitAt] {
          if (phase == "first")
            firstRun(road);
          else if (phase == "bench")
            benchRun(road, road.server, &quitAt);
          else
            restartRun(road, &quitAt);
          if (phase == "first" || quitAt == 0) {
            // Something failed before the kill or the quit: end with the failures told.
            writeAll(road.work + "/" + phase + ".ready", QByteArray::number(g_failures));
            if (phase != "first" || g_failures) std::_Exit(3);
          }
        });
        return;
      }
    }
  });
  start->start();
  const int code = startup::runMainWindow(*qApp);
  note(QStringLiteral("the program's event loop ended with %1").arg(code));
  if (phase == "restart") {
    CHECK(code == 0, "exit code 0");
    CHECK(quitAt != 0, "the program ended through the tray's Quit");
    afterQuit(road);
  }
  return g_failures ? 3 : code;
}

// ------------------------------------------------------------------ the test's side

bool makeVideo(const QString& path, double seconds) {
  // A flat colour with a little grain, so the file has some size and its
  // download takes a few seconds through the capped server.
  QProcess ff;
  ff.setProcessChannelMode(QProcess::ForwardedChannels);
  ff.start("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("color=c=0x%1%2%3:s=480x270:r=25:d=%4,noise=alls=12:allf=t")
                          .arg(kFixtureColour.red(), 2, 16, QLatin1Char('0'))
                          .arg(kFixtureColour.green(), 2, 16, QLatin1Char('0'))
                          .arg(kFixtureColour.blue(), 2, 16, QLatin1Char('0'))
                          .arg(seconds),
                      "-f", "lavfi", "-i", QStringLiteral("sine=f=440:d=%1").arg(seconds), "-c:v", "libx264",
                      "-preset", "ultrafast", "-crf", "28", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                      path});
  return ff.waitForFinished(kHangMs) && ff.exitCode() == 0 && QFileInfo(path).size() > 0;
}

std::string page(const std::string& title, const std::string& video) {
  return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><h1>" + title +
         "</h1><video controls src=\"" + video + "\"></video></body></html>";
}

testsupport::Route mediaRoute(const QString& path, std::int64_t bytesPerSecond) {
  testsupport::Route route = testsupport::Route::fixed(readAll(path).toStdString(), "video/mp4");
  route.faults = {testsupport::Fault::throttle(bytesPerSecond).forMethod("GET")};
  return route;
}

// Bytes asked for by the GET requests of `path` (the Range headers, or whole).
qint64 bytesAskedFor(const testsupport::HttpServer& server, const std::string& path, qint64 size) {
  qint64 sum = 0;
  for (const testsupport::HttpRequest& r : server.requests(path)) {
    if (r.method != "GET") continue;
    const QString range = QString::fromStdString(r.header("Range"));
    const QRegExp rx("bytes=(\\d+)-(\\d*)");
    if (rx.indexIn(range) < 0) {
      sum += size;
      continue;
    }
    const qint64 from = rx.cap(1).toLongLong();
    const qint64 to = rx.cap(2).isEmpty() ? size - 1 : qMin(size - 1, rx.cap(2).toLongLong());
    sum += qMax<qint64>(0, to - from + 1);
  }
  return sum;
}

int runTest(const QString& shots) {
  QTemporaryDir tmp;
  if (!tmp.isValid()) return 2;
  const QString work = tmp.path();
  QDir().mkpath(work + "/served");
  QDir().mkpath(work + "/home");
  note("making the media");
  if (!makeVideo(work + "/served/harbour.mp4", 6) || !makeVideo(work + "/served/lighthouse.mp4", 12)) {
    fail("ffmpeg could not make the media");
    return 1;
  }
  const qint64 secondSize = QFileInfo(work + "/served/lighthouse.mp4").size();

  testsupport::HttpServer server;
  server.setRoute("/watch/harbour.html", testsupport::Route::fixed(page("Harbour at dusk", "/media/harbour.mp4")));
  server.setRoute("/watch/lighthouse.html", testsupport::Route::fixed(page("Lighthouse", "/media/lighthouse.mp4")));
  server.setRoute("/watch/lighthouse-again.html",
                  testsupport::Route::fixed(page("Lighthouse again", "/media/lighthouse-again.mp4")));
  // Five connections at these caps: a few seconds for the first file; the
  // second is slow enough to be caught in the middle.
  server.setRoute("/media/harbour.mp4", mediaRoute(work + "/served/harbour.mp4", 60'000));
  server.setRoute("/media/lighthouse.mp4", mediaRoute(work + "/served/lighthouse.mp4", 40'000));
  server.setRoute("/media/lighthouse-again.mp4", mediaRoute(work + "/served/lighthouse.mp4", 30'000));
  const QString base = QString::fromStdString(server.url(""));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", work + "/home");
  env.insert("XDG_DATA_HOME", work + "/home/.local/share");
  env.insert("XDG_CONFIG_HOME", work + "/home/.config");
  env.insert("XDG_CACHE_HOME", work + "/home/.cache");
  env.remove("XDG_DOWNLOAD_DIR");
  env.remove("http_proxy");
  env.remove("HTTP_PROXY");
  env.insert("no_proxy", "127.0.0.1");
  // X's keyboard library reads a keymap name with strndup past its end on
  // purpose (a bounded copy of an unterminated buffer), which the strict
  // string check takes for an overflow.
  if (env.contains("ASAN_OPTIONS"))
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
  auto program = [&](const QString& phase) {
    auto* p = new QProcess;
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(QCoreApplication::applicationFilePath(),
             {"--phase", phase, "--work", work, "--server", base, "--shots", shots});
    return p;
  };

  // Steps 1-4 and the start of the second download, then SIGKILL.
  note("starting the program (first run)");
  std::unique_ptr<QProcess> first(program("first"));
  const bool ready = QTest::qWaitFor(
      [&] { return QFile::exists(work + "/first.ready") || first->state() == QProcess::NotRunning; }, kRunMs);
  if (!ready || !QFile::exists(work + "/first.ready") || readAll(work + "/first.ready") != "0") {
    fail(QStringLiteral("the first run did not reach the second download cleanly (running %1, exit code %2, failures %3)")
             .arg(first->state() == QProcess::Running)
             .arg(first->exitCode())
             .arg(QString::fromLatin1(readAll(work + "/first.ready"))));
    first->kill();
    first->waitForFinished();
    return 1;
  }
  const QString data = work + "/home/.local/share/Reelwarden/";
  writeAll(work + "/downlaodedlist.before", readAll(data + "downlaodedlist.xml"));
  writeAll(work + "/convertedlist.before", readAll(data + "convertedlist.xml"));
  ::kill(pid_t(first->processId()), SIGKILL);
  // Reaping a large sanitized process takes a while on a busy machine: its
  // end is waited for, the limit is for a hang.
  CHECK(first->waitForFinished(kHangMs), "the killed first run ends");
  CHECK(first->exitStatus() == QProcess::CrashExit, "the first run was killed");
  const QString second = work + "/home/Downloads/Corvane Free Clipharbor/Download/Lighthouse.mp4";
  const qint64 held = partBytes(second);
  note(QStringLiteral("killed with %1 of %2 bytes on disk").arg(held).arg(secondSize));
  CHECK(held > 0 && held < secondSize, "killed in the middle of the second download");
  server.clearLog();

  // The restart: the row resumes from its part files; then the exit.
  note("starting the program again");
  std::unique_ptr<QProcess> again(program("restart"));
  CHECK(again->waitForFinished(kRunMs), "the restarted program ends");
  CHECK(again->exitStatus() == QProcess::NormalExit && again->exitCode() == 0,
        QStringLiteral("the restarted program ends cleanly (code %1)").arg(again->exitCode()));
  const QString third = work + "/home/Downloads/Corvane Free Clipharbor/Download/Lighthouse again.mp4";
  CHECK(partBytes(third) == readAll(work + "/third.held").toLongLong(),
        "nothing was written to the paused download after the program's event loop ended");
  const qint64 asked = bytesAskedFor(server, "/media/lighthouse.mp4", secondSize);
  note(QStringLiteral("after the restart the second file was asked for %1 bytes").arg(asked));
  CHECK(asked > 0 && asked <= secondSize - held + 4096, "the restart asked only for what was missing");
  if (again->state() != QProcess::NotRunning) again->kill();
  again->waitForFinished();
  return g_failures ? 1 : 0;
}

// ------------------------------------------------------------------ the benchmark

QString videoPackets(const QString& path) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                      "stream=nb_read_packets", "-of", "csv=p=0", path});
  p.waitForFinished(120000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Average PSNR of `out`'s pictures against `source`'s, paired by index; -1
// when ffmpeg could not tell.
double psnrByIndex(const QString& out, const QString& source) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("ffmpeg", {"-nostdin", "-hide_banner", "-i", out, "-i", source, "-lavfi",
                     "[0:v]settb=1/25,setpts=N[a];[1:v]settb=1/25,setpts=N[b];[a][b]psnr", "-f", "null", "-"});
  p.waitForFinished(1800000);
  const QString text = QString::fromUtf8(p.readAll());
  const int at = text.lastIndexOf("average:");
  return at < 0 ? -1 : text.mid(at + 8).section(' ', 0, 0).toDouble();
}

double median(QVector<double> v) {
  std::sort(v.begin(), v.end());
  const int n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString loadAverage() { return QString::fromLatin1(readAll("/proc/loadavg")).section(' ', 0, 2); }

// The download phase's moments as the program's debug log marks them (the
// bench gives the log the monotonic clock's time): the first line holding
// each text after the paste.
struct Mark {
  const char* key;
  const char* text;
};
const Mark kMarks[] = {
    {"paste", "bench: paste"},
    {"analysing", "waiting -> analysing"},
    {"analysed", "InternetGetVideoUrl finish!"},
    {"dialog", "bench: resource dialog shown"},
    {"chosen", "analysing -> downloading"},
    {"start", "StartDownload"},
    {"head", "Total file size is:"},
    {"bytes", "first bytes stored"},
    {"report", "first size report"},
    {"join", "joining the parts of"},
    {"copied", "parts copied"},
    {"joined", "parts joined"},
    {"finished", "download finished:"},
    {"facts", "reading the facts of"},
    {"factsRead", "facts read"},
    {"listed", "listed"},
    {"seen", "bench: downloaded row seen"},
};

// Phases between two marks, in the road's order; the indented ones are
// inside the phase above them or beside the road.
struct Phase {
  const char* name;
  const char* from;
  const char* to;
};
const Phase kPhases[] = {
    {"paste to the analysis", "paste", "analysing"},
    {"analysis (page, media check)", "analysing", "analysed"},
    {"resource dialog coming up", "analysed", "dialog"},
    {"resource dialog answered", "dialog", "chosen"},
    {"to the transfer's start", "chosen", "start"},
    {"HEAD request", "start", "head"},
    {"HEAD to the first byte stored", "head", "bytes"},
    {"transfer", "bytes", "join"},
    {"join: copy", "join", "copied"},
    {"join: sync, rename, parts removed", "copied", "joined"},
    {"hand-over to the row", "joined", "finished"},
    {"list update (row, facts, list file)", "finished", "listed"},
    {"  of it facts and thumbnail", "facts", "factsRead"},
    {"driver sees the row", "listed", "seen"},
    {"  first progress tick after the start", "start", "report"},
    {"paste to the row, in all", "paste", "seen"},
};

QMap<QString, double> readMarks(const QString& logPath) {
  QMap<QString, double> at;
  bool pasted = false;
  for (const QByteArray& raw : readAll(logPath).split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    bool ok = false;
    const double seconds = line.section(' ', 0, 0).toDouble(&ok);
    if (!ok) continue;
    const QString text = line.section(' ', 1);
    if (!pasted && !text.contains(QLatin1String("bench: paste"))) continue;
    pasted = true;
    for (const Mark& m : kMarks)
      if (!at.contains(m.key) && text.contains(QLatin1String(m.text))) at.insert(m.key, seconds);
  }
  return at;
}

// The ffmpeg options of the program's conversion of `source` to the chosen
// format, as the engine's encoder selection settles them (the conversion
// benchmark's function, through its program).
QStringList referenceOptions(const QString& source, const QString& format, QString* container) {
  conversion::Settings settings;
  if (!conversion::settingsFor(format, &settings)) return {};
  if (settings.videoProfile != conversion::kUnset || settings.audioProfile != conversion::kUnset ||
      settings.videoLevel != conversion::kUnset || settings.interlaced)
    note("the chosen format sets a profile, level or interlacing the reference does not get");
  *container = settings.container;
  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.start(QCoreApplication::applicationDirPath() + "/media_pipeline_bench",
             {"options", source, settings.container, QString::number(settings.videoCodec),
              QString::number(settings.audioCodec)});
  if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return {};
  QStringList words;
  for (QString word : QString::fromUtf8(tool.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts)) {
    word.remove('\'');
    word = word.trimmed();
    if (!word.isEmpty()) words << word;
  }
  return words;
}

// The whole road against what a user would run instead: aria2c with five
// connections, then the ffmpeg program with the encoder options of the
// program's conversion. One 200 MiB file, 10 MB/s per connection; the side
// that goes first turns round by round.
int runBench(int rounds) {
  QTemporaryDir tmp;
  const QString work = tmp.path();
  QDir().mkpath(work + "/served");
  const QString source = work + "/served/big.mp4";
  note("making a 200 MiB video");
  QProcess ff;
  ff.setProcessChannelMode(QProcess::ForwardedChannels);
  ff.start("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc2=s=1280x720:r=25:d=42", "-f", "lavfi", "-i", "sine=f=440:d=42", "-c:v", "libx264",
                      "-preset", "ultrafast", "-b:v", "40M", "-minrate", "40M", "-maxrate", "40M", "-bufsize", "4M",
                      "-x264-params", "nal-hrd=cbr", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", source});
  if (!ff.waitForFinished(600000) || ff.exitCode() != 0) return 1;
  const QByteArray served = readAll(source);
  note(QStringLiteral("source: %1 bytes").arg(served.size()));
  testsupport::HttpServer server;
  server.setRoute("/watch/big.html", testsupport::Route::fixed(page("Big", "/media/big.mp4")));
  testsupport::Route media = testsupport::Route::fixed(served.toStdString(), "video/mp4");
  media.faults = {testsupport::Fault::throttle(10'000'000).forMethod("GET")};
  server.setRoute("/media/big.mp4", media);
  const QString pageUrl = QString::fromStdString(server.url("/watch/big.html"));
  const QString mediaUrl = QString::fromStdString(server.url("/media/big.mp4"));

  QVector<double> ours, startups, downloads, theirs, ratios;
  QMap<QString, QVector<double>> phases;
  QStringList loads;
  QStringList options;
  QString container;
  QString ourOutput, refOutput;
  qint64 peak = 0;
  // Ours: from the program's start, start-up and splash included, to the
  // converted file; false when the road did not finish.
  auto runOurs = [&](int round) {
    const QString home = work + QStringLiteral("/home%1").arg(round);
    QDir(work + QStringLiteral("/home%1").arg(round - 1)).removeRecursively();
    QDir().mkpath(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    // The debug log's lines on the monotonic clock this process reads too.
    env.insert("QT_MESSAGE_PATTERN", "%{time boot} %{message}");
    QProcess program;
    program.setProcessEnvironment(env);
    const QString log = work + QStringLiteral("/program%1.log").arg(round);
    program.setStandardErrorFile(log);
    program.setStandardOutputFile(QProcess::nullDevice());
    const QString result = work + "/bench.result";
    QFile::remove(result);
    QElapsedTimer launched;
    launched.start();
    program.start(QCoreApplication::applicationFilePath(),
                  {"--phase", "bench", "--work", work, "--server", pageUrl, "--shots", ""});
    program.waitForFinished(1800000);
    const QList<QByteArray> lines = readAll(result).split('\n');
    const QList<QByteArray> numbers = lines.value(0).split(' ');
    if (program.exitCode() != 0 || numbers.size() < 4) {
      fail("the program's road did not finish; its log: " + log);
      std::fputs(readAll(log).constData(), stderr);
      return false;
    }
    const double startupS = (numbers[3].toLongLong() - launched.msecsSinceReference()) / 1000.0;
    const double oursS = numbers[0].toDouble() / 1000.0 + startupS;
    peak = qMax(peak, numbers[2].toLongLong());
    const QString downloaded = QString::fromUtf8(lines.value(1));
    ourOutput = QString::fromUtf8(lines.value(2));
    CHECK(readAll(downloaded) == served, "the program downloaded the server's bytes");
    if (options.isEmpty()) {
      options = referenceOptions(downloaded, QString::fromUtf8(lines.value(3)), &container);
      note("reference options: " + options.join(' '));
    }
    const QMap<QString, double> at = readMarks(log);
    QString breakdown;
    for (const Phase& ph : kPhases) {
      if (!at.contains(ph.from) || !at.contains(ph.to)) {
        breakdown += QStringLiteral("\n    %1: not marked").arg(ph.name);
        continue;
      }
      const double s = at[ph.to] - at[ph.from];
      phases[ph.name] << s;
      breakdown += QStringLiteral("\n    %1 %2 s").arg(QString::fromLatin1(ph.name), -40).arg(s, 6, 'f', 3);
    }
    note(QStringLiteral("round %1 Reelwarden %2 s (start-up and splash %3 s, paste to the downloaded row %4 s), "
                        "peak %5 MiB; the download phase:%6")
             .arg(round).arg(oursS, 0, 'f', 2).arg(startupS, 0, 'f', 2).arg(numbers[1].toDouble() / 1000.0, 0, 'f', 2)
             .arg(numbers[2].toLongLong() / 1024).arg(breakdown));
    ours << oursS;
    startups << startupS;
    downloads << numbers[1].toDouble() / 1000.0;
    return true;
  };
  // Theirs: the same download with aria2c, then ffmpeg with the program's
  // encoder options, timed from aria2c's start.
  auto runTheirs = [&](int round) {
    const QString refDir = work + QStringLiteral("/ref%1").arg(round);
    QDir(work + QStringLiteral("/ref%1").arg(round - 1)).removeRecursively();
    QDir().mkpath(refDir);
    refOutput = refDir + "/big_ref.mp4";
    QElapsedTimer clock;
    clock.start();
    QProcess aria;
    aria.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    aria.setStandardOutputFile(QProcess::nullDevice());
    aria.start("aria2c", {"-x5", "-s5", "-k1M", "--allow-overwrite=true", "-d", refDir, "-o", "big.mp4", mediaUrl});
    aria.waitForFinished(1800000);
    QProcess conv;
    conv.setProcessChannelMode(QProcess::ForwardedChannels);
    conv.start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", refDir + "/big.mp4"} +
                             options + QStringList{"-f", container, refOutput});
    conv.waitForFinished(1800000);
    const double theirsS = clock.elapsed() / 1000.0;
    CHECK(aria.exitCode() == 0 && readAll(refDir + "/big.mp4") == served, "aria2c downloaded the server's bytes");
    CHECK(conv.exitCode() == 0, "the reference conversion ran");
    note(QStringLiteral("round %1 aria2c+ffmpeg %2 s").arg(round).arg(theirsS, 0, 'f', 2));
    theirs << theirsS;
  };
  for (int round = 0; round < rounds; ++round) {
    loads << loadAverage();
    // The reference's options come from the program's first conversion, so
    // the program goes first in round 0.
    if (round % 2 == 0) {
      if (!runOurs(round)) return 1;
      runTheirs(round);
    } else {
      runTheirs(round);
      if (!runOurs(round)) return 1;
    }
    if (options.isEmpty()) {
      fail("no encoder options for the reference");
      return 1;
    }
    const QString ourFrames = videoPackets(ourOutput);
    const QString refFrames = videoPackets(refOutput);
    note(QStringLiteral("round %1: video packets %2 / %3").arg(round).arg(ourFrames, refFrames));
    CHECK(!ourFrames.isEmpty() && ourFrames == refFrames, "both sides made the same number of pictures");
    ratios << ours.last() / theirs.last();
  }
  loads << loadAverage();
  const double ourPsnr = psnrByIndex(ourOutput, source), refPsnr = psnrByIndex(refOutput, source);
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("whole road, 200 MiB at 10 MB/s per connection, %d rounds (load average %s)\n", rounds,
              qPrintable(loads.join(QStringLiteral(", "))));
  std::printf("  Reelwarden median %.2f s from its start (start-up and splash median %.2f s, paste to the downloaded "
              "row median %.2f s), aria2c -x5 -s5 -k1M + ffmpeg median %.2f s from aria2c's start\n",
              median(ours), median(startups), median(downloads), median(theirs));
  std::printf("  ratio min %.2f  median %.2f  max %.2f  (goal <= 1.0)\n", *lo, median(ratios), *hi);
  std::printf("  same work: video packets %s / %s, PSNR against the download %.2f / %.2f dB, %lld / %lld bytes\n",
              qPrintable(videoPackets(ourOutput)), qPrintable(videoPackets(refOutput)), ourPsnr, refPsnr,
              static_cast<long long>(QFileInfo(ourOutput).size()), static_cast<long long>(QFileInfo(refOutput).size()));
  std::printf("  reference options:%s\n", qPrintable(" " + options.join(' ')));
  std::printf("  Reelwarden peak memory %lld MiB\n", static_cast<long long>(peak / 1024));
  std::printf("  the download phase, median of %d rounds (s):\n", rounds);
  for (const Phase& ph : kPhases)
    if (phases.contains(ph.name))
      std::printf("    %-40s %7.3f  (min %.3f, max %.3f)\n", ph.name, median(phases[ph.name]),
                  *std::min_element(phases[ph.name].begin(), phases[ph.name].end()),
                  *std::max_element(phases[ph.name].begin(), phases[ph.name].end()));
  return g_failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const int at = args.indexOf("--phase");
  if (args.value(1) == "--bench") {
    QCoreApplication app(argc, argv);
    return runBench(args.size() > 2 ? qMax(1, args.value(2).toInt()) : 5);
  }
  if (at < 0) {
    QCoreApplication app(argc, argv);
    QString shots = args.value(1);
    if (!shots.isEmpty()) shots = QFileInfo(shots).absoluteFilePath();
    const int code = runTest(shots);
    std::fprintf(stderr, code == 0 ? "PASSED: the main road\n" : "FAILED: the main road\n");
    return code;
  }
  startup::prepareProcess();
  QApplication app(argc, argv);
  // The program's name, and so its per-user data folder, is its file's.
  QCoreApplication::setApplicationName(QStringLiteral("Reelwarden"));
  startup::prepareApplication(app);
  Road road;
  road.work = args.value(args.indexOf("--work") + 1);
  road.server = args.value(args.indexOf("--server") + 1);
  road.shots = args.value(args.indexOf("--shots") + 1);
  if (road.shots.startsWith("--")) road.shots.clear();
  road.bench = args.value(at + 1) == "bench";
  return runProgram(road, args.value(at + 1));
}
