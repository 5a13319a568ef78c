// CPU seconds per second of playback: the player page (engine + picture copy
// + texture upload + drawing) against the player pipeline alone with a frame
// callback that only counts, both playing the same 720p H.264/AAC file in one
// run, alternately; and the page with its picture widget hidden, which
// separates the copy and hand-over from uploading and drawing. Prints each side's pictures so both did the same work,
// and the ratio page / pipeline as min/median/max (goal: <= 1.25).
//
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" player_page_bench [seconds, default 20] [rounds, default 3]
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "Videoplayer/playerwidget.h"
#include "Videoplayer/qvideoshowwidget.h"
#include "Videoplayer/videoimagewindow.h"
#include "api/vantrel.h"
#include "common/qianyutil.h"

namespace {

double selfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::atomic<int> g_pictures{0};

uint32_t countPicture(void*, void*) {
  g_pictures.fetch_add(1);
  return 1;
}

struct Run {
  double cpuPerSecond = 0;
  int pictures = 0;
};

// The pipeline alone: open, play to the end, count the delivered pictures.
Run pipelineOnly(const QString& path, double seconds) {
  Run run;
  void* p = Player_Create(0xFFFFFFFFu);
  Player_Open(p, path.toUtf8().constData());
  g_pictures = 0;
  Player_SetVideoFrameHandle(p, countPicture, nullptr);
  const double cpu = selfCpu();
  Player_Play(p);
  while (Player_IsCompleted(p) != 1) QTest::qWait(20);
  run.cpuPerSecond = (selfCpu() - cpu) / seconds;
  run.pictures = g_pictures.load();
  Player_Close(p);
  Player_Release(p);
  return run;
}

// `draw` false hides the picture widget: pictures are still copied and handed
// over, nothing is uploaded or drawn (splits the page's cost).
Run wholePage(const QString& path, double seconds, bool draw) {
  Run run;
  PlayerWidget* page = PlayerWidget::GetPlayer();
  page->show();
  if (!QTest::qWaitForWindowExposed(page)) std::fprintf(stderr, "the page was not shown\n");
  const int before = page->session()->framesDelivered();
  const double cpu = selfCpu();
  page->StartPlayVideo(path);
  page->videoWidget()->imageWidget()->setVisible(draw);
  while (page->state() == 1 || page->state() == 2) QTest::qWait(20);
  run.cpuPerSecond = (selfCpu() - cpu) / seconds;
  run.pictures = page->session()->framesDelivered() - before;
  std::printf("  page: %d pictures handed over, %d uploaded and drawn\n", run.pictures,
              page->videoWidget()->imageWidget()->uploads());
  page->close();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QIAnyUtil::overrideResourcePath(QCoreApplication::applicationDirPath());
  const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  QTemporaryDir dir;
  const QString clip = dir.path() + "/bench.mp4";
  QProcess ff;
  ff.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      QString("testsrc2=size=1280x720:rate=25:duration=%1").arg(seconds), "-f", "lavfi", "-i",
                      QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds), "-c:v", "libx264",
                      "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip});
  if (!ff.waitForFinished(600000) || ff.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    const Run alone = pipelineOnly(clip, seconds);
    const Run page = wholePage(clip, seconds, true);
    const Run undrawn = wholePage(clip, seconds, false);
    std::printf("round %d: pipeline %.3f CPU s/s (%d pictures), page %.3f CPU s/s (%d pictures), ratio %.3f; "
                "page without drawing %.3f (%d pictures), ratio %.3f\n",
                r + 1, alone.cpuPerSecond, alone.pictures, page.cpuPerSecond, page.pictures,
                page.cpuPerSecond / alone.cpuPerSecond, undrawn.cpuPerSecond, undrawn.pictures,
                undrawn.cpuPerSecond / alone.cpuPerSecond);
    ratios.push_back(page.cpuPerSecond / alone.cpuPerSecond);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("page / pipeline CPU: min %.3f median %.3f max %.3f (goal <= 1.25)\n", ratios.front(),
              ratios[ratios.size() / 2], ratios.back());
  delete PlayerWidget::existingPlayer();
  return 0;
}
