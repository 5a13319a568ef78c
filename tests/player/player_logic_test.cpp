// The player page's logic without a window: arithmetic tables, the play
// list, the picture mailbox and a session playing real files.
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Videoplayer/framemailbox.h"
#include "Videoplayer/playerrules.h"
#include "Videoplayer/playersession.h"
#include "Videoplayer/playlist.h"
#include "api/vantrel.h"
#include "player_media.h"
#include "facts_gate.h"
#include "test_environment.h"

using namespace player;

TEST(PlayerRules, TextureLayoutTable) {
  struct Case {
    int width, height, stride;
    int powerWidth, powerHeight;
    float widthScale, heightScale;
  } cases[] = {
      {1280, 720, 5120, 2048, 1024, 0.625f, 0.703125f},
      {100, 100, 400, 128, 128, 100 / 128.f, 100 / 128.f},
      {1024, 512, 4096, 1024, 512, 1.f, 1.f},          // a power of two stays
      {320, 180, 1408, 512, 256, 320 / 512.f, 180 / 256.f},  // padded rows widen the texture
      {1, 1, 3, 128, 128, 1 / 128.f, 1 / 128.f},       // stride / 4 = 0 counts as 1
      {2048, 1536, 8192, 2048, 2048, 1.f, 0.75f},
  };
  for (const Case& c : cases) {
    const TextureLayout t = bgraTextureLayout(c.width, c.height, c.stride);
    EXPECT_EQ(t.powerWidth, c.powerWidth) << c.width << "x" << c.height;
    EXPECT_EQ(t.powerHeight, c.powerHeight) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(t.widthScale, c.widthScale) << c.width;
    EXPECT_FLOAT_EQ(t.heightScale, c.heightScale) << c.height;
  }
  const int strides[3] = {1280, 640, 640};
  const TextureLayout yuv = yuvTextureLayout(1280, 720, strides);
  EXPECT_EQ(yuv.powerWidth, 2048);
  EXPECT_EQ(yuv.powerHeight, 1024);
  const int odd[3] = {200, 120, 100};
  EXPECT_EQ(yuvTextureLayout(200, 100, odd).powerWidth, 256);  // twice the wider chroma stride
}

TEST(PlayerRules, FitTable) {
  struct Case {
    int vw, vh, w, h;
    QRect expected;
  } cases[] = {
      {1280, 720, 1000, 800, QRect(0, 119, 1000, 562)},
      {1280, 720, 1600, 720, QRect(160, 0, 1280, 720)},
      {1280, 720, 1920, 1080, QRect(0, 0, 1920, 1080)},  // equal ratios fill the view
      {1280, 720, 640, 360, QRect(0, 0, 640, 360)},
      {320, 180, 800, 600, QRect(0, 75, 800, 450)},
      {0, 720, 800, 600, QRect()},  // nothing divides by zero
      {1280, 0, 800, 600, QRect()},
      {1280, 720, 0, 600, QRect()},
      {1280, 720, 800, 0, QRect()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitPicture(c.vw, c.vh, c.w, c.h), c.expected) << c.vw << "x" << c.vh << " in " << c.w << "x" << c.h;
}

TEST(PlayerRules, SeekTargets) {
  struct Case {
    uint64_t time, duration, back, fast;
  } cases[] = {
      {0, 60000000, 0, 5000000},
      {5000000, 60000000, 0, 10000000},
      {5000001, 60000000, 1, 10000001},
      {56000000, 60000000, 51000000, 59000000},  // within 6 s of the end: a second before it
      {54000000, 60000000, 49000000, 59000000},  // tie goes to time + 5 s (same value)
      {200000, 500000, 0, 0},                    // shorter than a second: no wrap-around
      {0, 0, 0, 0},
      {900000, 1000000, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backTarget(c.time), c.back) << c.time;
    EXPECT_EQ(fastTarget(c.time, c.duration), c.fast) << c.time << " of " << c.duration;
  }
  EXPECT_EQ(fractionTarget(10000000, 0.5), 5000000u);
  EXPECT_EQ(fractionTarget(10000000, -1), 0u);
  EXPECT_EQ(fractionTarget(10000000, 2), 10000000u);
  EXPECT_EQ(fractionTarget(0, 0.5), 0u);
  EXPECT_EQ(progressFraction(5000000, 0), 0.0);
  EXPECT_DOUBLE_EQ(progressFraction(5000000, 10000000), 0.5);
}

TEST(PlayerRules, TimeLabelAndVolume) {
  struct Case {
    uint64_t time, duration;
    const char* text;
  } cases[] = {
      {1000000, 3599000000ull, "00:01 / 59:59"},
      {1000000, 3600000000ull, "00:00:01 / 01:00:00"},
      {3661000000ull, 7200000000ull, "01:01:01 / 02:00:00"},
      {5000, 999, ""},  // below a millisecond of length: empty
      {65000000, 125000000, "01:05 / 02:05"},
  };
  for (const Case& c : cases) EXPECT_EQ(timeLabelText(c.time, c.duration), QString(c.text)) << c.text;
  struct Length {
    uint64_t duration;
    const char* text;
  } lengths[] = {{3599900000ull, "59:59"}, {3600000000ull, "01:00:00"}, {0, "00:00"}, {2000000, "00:02"}};
  for (const Length& l : lengths) EXPECT_EQ(lengthText(l.duration), QString(l.text)) << l.text;
  EXPECT_EQ(volumePercent(0.555), 55);
  EXPECT_EQ(volumePercent(1.0), 100);
  EXPECT_EQ(volumePercent(-0.2), 0);
  EXPECT_EQ(volumePercent(0.0), 0);
}

TEST(PlayerRules, SnapshotNamesCarryTheirFormat) {
  const QDateTime when(QDate(2026, 3, 4), QTime(21, 5, 6, 7));
  struct Case {
    const char* format;
    const char* name;
  } cases[] = {
      {"jpg", "04-03-2026 21-05-06.007_corvane.jpg"},
      {"png", "04-03-2026 21-05-06.007_corvane.png"},
      {"bmp", "04-03-2026 21-05-06.007_corvane.bmp"},
      {"JPG", "04-03-2026 21-05-06.007_corvane.jpg"},
      {"", "04-03-2026 21-05-06.007_corvane.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(snapshotFileName(when, c.format), QString(c.name)) << c.format;
}

TEST(PlayerRules, WindowEdgesAndDragging) {
  const QRect w(100, 100, 900, 600);  // edges x 100..1000, y 100..700
  struct Case {
    QPoint p;
    int edge;
  } cases[] = {
      {{100, 400}, 1}, {{101, 101}, 2}, {{500, 102}, 3}, {{999, 100}, 4}, {{1000, 400}, 5},
      {{1000, 700}, 6}, {{500, 698}, 7}, {{102, 699}, 8}, {{500, 400}, 0}, {{103, 400}, 0}, {{100, 697}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(edgeAt(c.p, w), c.edge) << c.p.x() << "," << c.p.y();
  const QSize minimum(860, 565), limit(1596, 1000);
  EXPECT_EQ(dragEdge(5, w, {1100, 400}, {1, 0}, minimum, limit), QRect(100, 100, 1001, 600));
  EXPECT_EQ(dragEdge(1, w, {50, 400}, {1, 0}, minimum, limit), QRect(49, 100, 951, 600));
  EXPECT_EQ(dragEdge(7, w, {500, 800}, {0, 0}, minimum, limit), QRect(100, 100, 900, 700));
  EXPECT_EQ(dragEdge(5, w, {900, 400}, {0, 0}, minimum, limit), w);  // below the minimum width
  EXPECT_EQ(dragEdge(7, w, {500, 1200}, {0, 0}, minimum, limit), w);  // beyond the desktop
  EXPECT_EQ(dragEdge(8, w, {-800, 700}, {0, 0}, minimum, limit), QRect(-800, 100, 1800, 600));
}

namespace {

// A second session that plays on beside the one under test, from the start
// again at each end: the pictures it delivers measure the time in which a
// session that runs would have moved on (a fixed wait is too short on a
// loaded machine and needlessly long on a quiet one).
class Yardstick {
 public:
  Yardstick() { m_session.playFile(playertest::colourClip()); }
  // Until `pictures` more have been delivered, events handled meanwhile.
  bool waitPictures(int pictures) {
    const int target = m_session.framesDelivered() + pictures;
    return QTest::qWaitFor([&] {
      if (m_session.isCompleted()) m_session.playFile(playertest::colourClip());
      return m_session.framesDelivered() >= target;
    }, playertest::kPatienceMs);
  }

 private:
  PlayerSession m_session;
};

struct ListRecorder {
  explicit ListRecorder(PlayList* list) : play(list, &PlayList::playVideo), deleted(list, &PlayList::deleteVideo) {}
  QSignalSpy play;
  QSignalSpy deleted;
  QString lastPlayed() const { return play.isEmpty() ? QString() : play.last().at(0).toString(); }
};

}  // namespace

TEST(PlayListLogic, NextAndPreviousWrapAround) {
  struct Case {
    int playing;  // -1: none
    bool forward;
    int expected;
  } cases[] = {
      {-1, true, 0}, {0, true, 1}, {2, true, 0}, {-1, false, 0}, {0, false, 2}, {1, false, 0},
  };
  for (const Case& c : cases) {
    PlayList list;
    list.addVideos({"/a", "/b", "/c"}, false);
    if (c.playing >= 0) list.playAt(c.playing);
    ListRecorder rec(&list);
    c.forward ? list.next() : list.previous();
    EXPECT_EQ(list.playingIndex(), c.expected) << c.playing << c.forward;
    EXPECT_EQ(rec.lastPlayed(), list.pathAt(c.expected));
  }
  PlayList empty;
  ListRecorder rec(&empty);
  empty.next();
  empty.previous();
  EXPECT_EQ(rec.play.count(), 0);
  PlayList one;
  one.addOne("/only");
  ListRecorder again(&one);
  one.next();
  EXPECT_EQ(again.lastPlayed(), QString("/only"));
}

TEST(PlayListLogic, AddingKeepsOneEntryPerFile) {
  PlayList list;
  ListRecorder rec(&list);
  list.addOne("/x");
  list.addOne("/x");
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(rec.play.count(), 2);
  list.addVideos({"/x", "/y", "/y"}, false);
  EXPECT_EQ(list.count(), 3);  // repeats inside the new list stay
  EXPECT_EQ(rec.play.count(), 2);
  list.addVideos({"/z"}, true);
  EXPECT_EQ(rec.lastPlayed(), QString("/z"));
  EXPECT_EQ(list.pathAt(list.playingIndex()), QString("/z"));
  list.removeAll();
  list.next();
  EXPECT_EQ(rec.lastPlayed(), QString("/z"));  // nothing more was sent
  list.addVideos({"/p", "/q"}, false);
  list.next();
  EXPECT_EQ(rec.lastPlayed(), QString("/p"));
}

TEST(PlayListLogic, OnlyThePlayingEntrysRemovalStopsPlayback) {
  PlayList list;
  list.addVideos({"/a", "/b", "/c"}, false);
  list.playAt(2);
  ListRecorder rec(&list);
  list.removeAt(0);  // not the playing one
  EXPECT_EQ(rec.deleted.count(), 0);
  EXPECT_EQ(list.playingIndex(), 1);
  EXPECT_EQ(list.currentFile(), QString("/c"));
  list.removeAt(1);  // the playing one
  EXPECT_EQ(rec.deleted.count(), 1);
  EXPECT_EQ(list.playingIndex(), -1);
  EXPECT_TRUE(list.currentFile().isEmpty());
  list.removeAll();  // nothing plays any more
  EXPECT_EQ(rec.deleted.count(), 1);
  list.addOne("/d");
  list.removeAll();
  EXPECT_EQ(rec.deleted.count(), 2);
}

TEST(FrameMailboxTest, PostsOnlyWhenTheSlotWasEmptyAndNeverAfterClosing) {
  FrameMailbox box;
  int posts = 0;
  const auto post = [&] { ++posts; };
  std::vector<uint8_t> red(8 * 2 * 4, 0), blue(8 * 2 * 4, 0);
  for (size_t i = 0; i < red.size(); i += 4) red[i + 2] = 255, blue[i] = 255;
  EXPECT_TRUE(box.put(red.data(), 8, 2, 32, post));
  EXPECT_TRUE(box.put(blue.data(), 8, 2, 32, post));  // replaces the waiting one
  EXPECT_EQ(posts, 1);
  VideoFrame frame;
  ASSERT_TRUE(box.take(&frame));
  EXPECT_EQ(static_cast<uint8_t>(frame.pixels[0]), 255);  // blue: the newest
  EXPECT_FALSE(box.take(&frame));
  EXPECT_TRUE(box.put(nullptr, 0, 0, 0, post));
  EXPECT_EQ(posts, 2);
  ASSERT_TRUE(box.take(&frame));
  EXPECT_TRUE(frame.isBlank());
  box.close();
  EXPECT_FALSE(box.put(red.data(), 8, 2, 32, post));
  EXPECT_EQ(posts, 2);
  EXPECT_FALSE(box.take(&frame));
}

TEST(FrameMailboxTest, RefusesFramesOfAnotherPixelFormat) {
  PlayerSession session;
  std::vector<uint8_t> pixels(16 * 16 * 4, 0x80);
  struct Case {
    AVPixelFormat format;
    uint32_t answer;
  } cases[] = {{AV_PIX_FMT_BGRA, 1}, {AV_PIX_FMT_RGBA, 0}, {AV_PIX_FMT_YUV420P, 0}, {AV_PIX_FMT_ARGB, 0}};
  for (const Case& c : cases) {
    void* frame = Frame_Create();
    Frame_SetVideoFormat(frame, static_cast<uint32_t>(c.format));
    Frame_SetVideoSize(frame, 16, 16);
    Frame_SetVideoData0(frame, pixels.data(), 64);
    EXPECT_EQ(PlayerSession::frameCallback(&session, frame), c.answer) << c.format;
    Frame_Release(frame);
  }
  EXPECT_EQ(session.framesDelivered(), 1);
  EXPECT_EQ(session.framesRefused(), 3);
}

namespace {

// Keeps every core busy while it lives, as a loaded machine is: `perCore`
// spinning threads a core.
class BusyCores {
 public:
  explicit BusyCores(int perCore) {
    const int n = perCore * int(qMax(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < n; ++i)
      m_threads.emplace_back([this] {
        while (!m_stop.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~BusyCores() {
    m_stop = true;
    for (std::thread& t : m_threads) t.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

// A snapshot to its end: the result at once, or the one snapshotDone() tells
// once the picture is read and saved on the worker.
SnapshotResult takeSnapshot(PlayerSession& session, const QString& folder, const QString& format,
                            const QDateTime& when, QString* path) {
  SnapshotResult result = session.snapshot(folder, format, when, path);
  if (result != SnapshotResult::Taking) return result;
  bool done = false;
  const QMetaObject::Connection c =
      QObject::connect(&session, &PlayerSession::snapshotDone, [&](SnapshotResult r, const QString& saved) {
        result = r;
        done = true;
        EXPECT_EQ(saved, *path);
      });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, playertest::kPatienceMs));
  QObject::disconnect(c);
  return result;
}

char centreColour(const VideoFrame& f) {
  const int x = f.width / 2, y = f.height / 2;
  const auto* p = reinterpret_cast<const uint8_t*>(f.pixels.constData()) + y * f.stride + x * 4;
  return playertest::colourOf(p[2], p[1], p[0]);
}

}  // namespace

TEST(PlayerSessionTest, PlaysRedThenBlueAndCompletes) {
  const QString clip = playertest::colourClip();
  PlayerSession session;
  ASSERT_TRUE(session.isValid());
  QSignalSpy states(&session, &PlayerSession::stateChanged);
  QSignalSpy times(&session, &PlayerSession::timeChanged);
  QString seen;
  VideoFrame frame;
  QObject::connect(&session, &PlayerSession::frameReady, [&] {
    while (session.takeFrame(&frame))
      if (!frame.isBlank() && (seen.isEmpty() || seen.back() != centreColour(frame))) seen += centreColour(frame);
  });
  ASSERT_EQ(session.playFile(clip), PlayerSession::OpenResult::Playing);
  EXPECT_EQ(session.state(), State::Playing);
  EXPECT_TRUE(session.hasVideo());
  EXPECT_EQ(session.videoWidth(), 320);
  EXPECT_TRUE(QTest::qWaitFor([&] {
    session.poll();
    return session.state() == State::Completed;
  }, playertest::kPatienceMs));
  EXPECT_EQ(seen, QString("rb"));
  EXPECT_FALSE(times.isEmpty());
  EXPECT_EQ(states.last().at(0).toInt(), static_cast<int>(State::Completed));
  // Back and fast do nothing once completed.
  EXPECT_FALSE(session.back());
  EXPECT_FALSE(session.fast());
}

TEST(PlayerSessionTest, PauseWhileThePageSaysPlayingTakesEffectOnABusyMachine) {
  // The user presses Pause as soon as the page says "playing", round after
  // round, while every core is busy. On a loaded machine the page may learn
  // of the end only after the press (it asks every half second): every
  // other round presses once the end has come unseen. The click is never
  // lost, and the paused picture can be saved.
  const QString clip = playertest::mediaDir() + "/half a second.mp4";
  ASSERT_TRUE(playertest::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=160x120:r=25:d=0.5", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=44100:duration=0.5", "-c:v", "libx264", "-preset",
                                  "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip}));
  QTemporaryDir shots;
  PlayerSession session;
  VideoFrame frame;
  QObject::connect(&session, &PlayerSession::frameReady, [&] {
    while (session.takeFrame(&frame)) {
    }
  });
  BusyCores load(1);
  Yardstick running;
  for (int round = 0; round < 50; ++round) {
    const bool afterTheEnd = round % 2 == 1;
    ASSERT_EQ(session.playFile(clip), PlayerSession::OpenResult::Playing) << round;
    if (afterTheEnd) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return session.isCompleted(); }, 60000)) << round;
    }
    ASSERT_EQ(session.state(), State::Playing) << round;
    ASSERT_TRUE(session.pause()) << "round " << round << (afterTheEnd ? ", after the end" : ", at once");
    EXPECT_EQ(session.state(), State::Paused) << round;
    const uint64_t at = session.playTime();
    ASSERT_TRUE(running.waitPictures(3)) << round;
    EXPECT_FALSE(session.poll()) << round;
    EXPECT_FALSE(session.isCompleted()) << round;
    EXPECT_EQ(session.state(), State::Paused) << round;
    EXPECT_EQ(session.playTime(), at) << "round " << round << ": the position moved on while paused";
    if (afterTheEnd && round < 6) {
      QString path;
      EXPECT_EQ(takeSnapshot(session, shots.path(), "png", QDateTime::currentDateTime().addSecs(round), &path),
                SnapshotResult::Saved)
          << round;
    }
  }
  // Play after a pause at the end goes on from there: the end, seen at once.
  ASSERT_TRUE(session.resume());
  EXPECT_TRUE(QTest::qWaitFor([&] {
    session.poll();
    return session.state() == State::Completed;
  }, 60000));
}

TEST(PlayerSessionTest, FastOnMediaShorterThanASecondStaysAtTheStart) {
  PlayerSession session;
  ASSERT_EQ(session.playFile(playertest::shortClip()), PlayerSession::OpenResult::Playing);
  ASSERT_TRUE(session.pause());
  ASSERT_LT(session.duration(), 1000000u);
  QSignalSpy shown(&session, &PlayerSession::frameReady);
  EXPECT_TRUE(session.fast());
  // Where it landed shows once the picture there is drawn.
  session.showCurrentFrame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0; }, playertest::kPatienceMs));
  EXPECT_LE(session.playTime(), session.duration());
}

TEST(PlayerSessionTest, SoundOnlyMediaPausesAndResumes) {
  PlayerSession session;
  ASSERT_EQ(session.playFile(playertest::toneFile()), PlayerSession::OpenResult::Playing);
  EXPECT_FALSE(session.hasVideo());
  EXPECT_TRUE(session.hasAudio());
  ASSERT_TRUE(session.pause());
  const uint64_t pausedAt = session.playTime();
  ASSERT_TRUE(Yardstick().waitPictures(8));
  EXPECT_LT(session.playTime(), pausedAt + 100000);
  ASSERT_TRUE(session.resume());
  EXPECT_EQ(session.state(), State::Playing);
  EXPECT_TRUE(QTest::qWaitFor([&] { return session.playTime() > pausedAt + 200000; }, playertest::kPatienceMs));
  EXPECT_TRUE(session.stop());
  EXPECT_EQ(session.state(), State::Stopped);
}

TEST(PlayerSessionTest, VolumeReachesThePlayerUnlessMuted) {
  PlayerSession session;
  QSignalSpy volumes(&session, &PlayerSession::volumeChanged);
  EXPECT_EQ(session.appliedVolume(), 50);
  session.setVolumeFraction(0.8);
  EXPECT_EQ(session.appliedVolume(), 80);
  session.setMuted(true);
  EXPECT_EQ(session.appliedVolume(), 0);
  session.setVolumeFraction(0.3);  // kept, not applied while muted
  EXPECT_EQ(session.appliedVolume(), 0);
  EXPECT_EQ(session.volume(), 30);
  session.setMuted(false);
  EXPECT_EQ(session.appliedVolume(), 30);
  ASSERT_EQ(session.playFile(playertest::toneFile()), PlayerSession::OpenResult::Playing);
  EXPECT_EQ(session.appliedVolume(), 30);  // a new file keeps the volume
  EXPECT_GE(volumes.count(), 4);
}

TEST(PlayerSessionTest, SnapshotsAreSavedInTheirFormatOrReportedAsFailed) {
  const QString clip = playertest::colourClip();
  QTemporaryDir root;
  PlayerSession session;
  QString path;
  EXPECT_EQ(takeSnapshot(session, root.path(), "png", QDateTime::currentDateTime(), &path), SnapshotResult::NotPlaying);
  ASSERT_EQ(session.playFile(clip), PlayerSession::OpenResult::Playing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return session.playTime() > 1300000; }, playertest::kPatienceMs));
  ASSERT_TRUE(session.pause());
  struct Case {
    const char* format;
    const char* qtFormat;
  } cases[] = {{"png", "png"}, {"jpg", "jpeg"}, {"bmp", "bmp"}};
  for (const Case& c : cases) {
    const QString folder = root.path() + "/made/" + c.format;  // missing: made on demand
    ASSERT_EQ(takeSnapshot(session, folder, c.format, QDateTime::currentDateTime(), &path), SnapshotResult::Saved);
    EXPECT_TRUE(path.endsWith(QString("_corvane.") + c.format)) << path.toStdString();
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray(c.qtFormat));
    const QImage picture = reader.read();
    ASSERT_EQ(picture.size(), QSize(320, 180));
    const QRgb centre = picture.pixel(160, 90);
    EXPECT_EQ(playertest::colourOf(qRed(centre), qGreen(centre), qBlue(centre)), 'b') << c.format;
  }
  // A folder that cannot be made or written is reported, not silently lost.
  QFile blocker(root.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_EQ(takeSnapshot(session, root.path() + "/file/sub", "png", QDateTime::currentDateTime(), &path),
            SnapshotResult::FolderMissing);
  // No folder, or a relative one, would put the picture at the root or where
  // the program happens to run.
  {
    testsupport::ScopedWorkingFolder workingFolder;
    for (const char* folder : {"", "SanpShot"})
      EXPECT_EQ(takeSnapshot(session, folder, "png", QDateTime::currentDateTime(), &path), SnapshotResult::FolderMissing)
          << folder;
    EXPECT_EQ(workingFolder.entries(), QStringList{});
  }
  if (geteuid() != 0) {
    const QString locked = root.path() + "/locked";
    QDir().mkpath(locked);
    chmod(locked.toUtf8().constData(), 0555);
    EXPECT_EQ(takeSnapshot(session, locked, "png", QDateTime::currentDateTime(), &path), SnapshotResult::SaveFailed);
    chmod(locked.toUtf8().constData(), 0755);
  }
}

// A snapshot's picture is read and saved off the window's thread (a TS is
// read whole first): while the reading is held, the window answers.
TEST(PlayerSessionTest, ASnapshotIsTakenWhileTheWindowAnswers) {
  QTemporaryDir root;
  PlayerSession session;
  ASSERT_EQ(session.playFile(playertest::tsClip()), PlayerSession::OpenResult::Playing);
  ASSERT_TRUE(session.pause());
  testsupport::FactsGate gate;
  QString path;
  ASSERT_EQ(session.snapshot(root.path(), "png", QDateTime::currentDateTime(), &path), SnapshotResult::Taking);
  ASSERT_TRUE(gate.waitHeld()) << "the picture was read on the window's thread";
  bool answered = false;
  QMetaObject::invokeMethod(&session, [&] { answered = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, playertest::kPatienceMs));
  QSignalSpy done(&session, &PlayerSession::snapshotDone);
  EXPECT_EQ(done.count(), 0);
  EXPECT_FALSE(QFile::exists(path));
  gate.open();
  ASSERT_TRUE(done.count() > 0 || done.wait(playertest::kPatienceMs));
  EXPECT_EQ(done.at(0).at(0).value<SnapshotResult>(), SnapshotResult::Saved);
  EXPECT_EQ(done.at(0).at(1).toString(), path);
  EXPECT_EQ(QImage(path).size(), QSize(320, 240));
  EXPECT_EQ(gate.readsOnWindowThread(), 0);
}

TEST(PlayerSessionTest, SliderSeekWhilePausedShowsTheTarget) {
  PlayerSession session;
  VideoFrame frame;
  char last = '?';
  QObject::connect(&session, &PlayerSession::frameReady, [&] {
    while (session.takeFrame(&frame))
      if (!frame.isBlank()) last = centreColour(frame);
  });
  ASSERT_EQ(session.playFile(playertest::colourClip()), PlayerSession::OpenResult::Playing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return last == 'r'; }, playertest::kPatienceMs));
  ASSERT_TRUE(session.pause());
  EXPECT_TRUE(session.seekFraction(0.75));
  EXPECT_TRUE(QTest::qWaitFor([&] {
    session.showCurrentFrame();
    return last == 'b';
  }, playertest::kPatienceMs));
  session.close();
  EXPECT_FALSE(session.takeFrame(&frame));
}

TEST(PlayerSessionTest, EndingWhilePicturesArriveLeavesNothingBehind) {
  // Pictures are in flight on the engine's thread when the session goes; no
  // callback or queued hand-over may reach it afterwards.
  for (int round = 0; round < 3; ++round) {
    auto* session = new PlayerSession;
    int shown = 0;
    QObject::connect(session, &PlayerSession::frameReady, [&] { ++shown; });
    ASSERT_EQ(session->playFile(playertest::colourClip()), PlayerSession::OpenResult::Playing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->framesDelivered() > 2 + round; }, playertest::kPatienceMs));
    delete session;
    // Every hand-over queued before the delete is delivered now; none can
    // be queued after it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}
