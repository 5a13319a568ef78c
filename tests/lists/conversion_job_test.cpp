// The conversion job on real files through the engine: naming, progress,
// pause, continue, cancel, two runs at once, and every way a run can fail.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "Download/downloaded/conversionjob.h"
#include "Download/downloaded/mediafilenames.h"
#include "lists_support.h"
#include "test_environment.h"

namespace {

using liststest::waitFor;

// Hidden files are included so that a leftover with a leading dot is noticed too. A folder that
// does not exist gives an empty list, so "no file left" holds whether or not the run got as far as
// making the folder. Sorting by name lets the tests compare with fixed lists.
QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Anything but Converting counts, Paused included. A test that pauses has to resume before it
// waits on this, or the wait ends at once.
bool settled(const ConversionJob& job) {
  return job.state() != ConversionState::Converting;
}

// The number goes after the suffix and starts at 1 once the plain name is taken. Just the last
// extension is removed, so "my.clip.part2.flv" keeps "my.clip.part2", and doubled or trailing
// slashes in the folder are tidied.
TEST(ConvertedNaming, FreeNamesCountUpward) {
  struct Case {
    QString folder;
    QString source;
    QStringList taken;
    QString expected;
  } cases[] = {
      {"/c", "/a/b/clip.flv", {}, "/c/clip_corvane.mp4"},
      {"/c", "/a/b/clip.flv", {"/c/clip_corvane.mp4"}, "/c/clip_corvane1.mp4"},
      {"/c", "/a/b/clip.flv", {"/c/clip_corvane.mp4", "/c/clip_corvane1.mp4"}, "/c/clip_corvane2.mp4"},
      {"/c/", "/a/my.clip.part2.flv", {}, "/c/my.clip.part2_corvane.mp4"},
      {"/c//d/", "/a/noext", {}, "/c/d/noext_corvane.mp4"},
  };
  for (const Case& c : cases) {
    // Whether a name is taken is answered by the caller's function, so the naming can be tested
    // without files on disk.
    const QString got = mediafiles::convertedPath(c.folder, c.source, "mp4",
                                                  [&](const QString& p) { return c.taken.contains(p); });
    EXPECT_EQ(got, c.expected) << c.source.toStdString();
  }
}

// The converter writes "<name>.part" first; a file system takes names of at
// most 255 bytes.
TEST(ConvertedNaming, ALongNameIsCutSoThePartFileStillFits) {
  // The suffix "_corvane", ".mp4" and ".part" take 8 + 4 + 5 = 17 bytes, which leaves 238 for the
  // base. The 238 'y' fit exactly until a two-digit number needs two bytes more. The accented base
  // has 130 characters but 260 bytes, and the emoji one 280 bytes in surrogate pairs, so counting
  // characters instead of bytes would go wrong.
  const QString bases[] = {QString(250, 'x'), QString(238, 'y'), QString(130, QChar(0x00e9)),
                           QString::fromUtf8("\xf0\x9f\x98\x80").repeated(70), "short"};
  for (const QString& base : bases) {
    for (int takenCount : {0, 12}) {
      SCOPED_TRACE(base.left(4).toStdString() + " " + std::to_string(base.toUtf8().size()) + " bytes, " +
                   std::to_string(takenCount) + " taken");
      int asked = 0;
      // Says "taken" for the first takenCount questions whatever the name. With 12 that refuses
      // the plain name and numbers 1 to 11, so 12 is the first accepted, and the base must also
      // make room for the digits.
      const QString got = mediafiles::convertedPath("/c", "/a/" + base + ".flv", "mp4",
                                                    [&](const QString&) { return asked++ < takenCount; });
      const QString name = QFileInfo(got).fileName();
      const QByteArray bytes = (name + ".part").toUtf8();
      EXPECT_LE(bytes.size(), 255);
      EXPECT_EQ(QString::fromUtf8(bytes), name + ".part");  // never cut inside a character
      // None of the bases contains "_corvane", so what stands before it is exactly the part of the
      // base that was kept.
      const QString kept = name.left(name.indexOf("_corvane"));
      EXPECT_TRUE(base.startsWith(kept));
      // Cut no more than needed: one more character would not fit.
      if (kept != base) {
        // A character outside the basic plane takes two QChars and has to be measured as a pair.
        // For the emoji base 59 fit: 59 * 4 + 17 = 253 bytes, and one more would make 257.
        const int next = base.at(kept.size()).isHighSurrogate() ? 2 : 1;
        EXPECT_GT(bytes.size() + base.mid(kept.size(), next).toUtf8().size(), 255);
      }
      EXPECT_TRUE(name.endsWith(takenCount ? "_corvane12.mp4" : "_corvane.mp4"));
    }
  }
}

// A duration of 0, as before the length is known, must give 0 and not a division by zero, and a
// time past the end stays at 100. UINT64_MAX guards the arithmetic: multiplying it by 100 as an
// integer would overflow.
TEST(ConversionProgress, NeverNaNNegativeOrAbove100) {
  struct Case {
    uint64_t time, duration;
    float expected;
  } cases[] = {{0, 0, 0.f}, {5, 0, 0.f}, {0, 10, 0.f}, {5, 10, 50.f}, {10, 10, 100.f}, {30, 10, 100.f},
               {UINT64_MAX, 1, 100.f}};
  for (const Case& c : cases) {
    const float p = ConversionJob::percentOf(c.time, c.duration);
    EXPECT_FALSE(std::isnan(p));
    EXPECT_FLOAT_EQ(p, c.expected) << c.time << "/" << c.duration;
  }
}

// Gives each test its own temporary folder, removed with the fixture. The source and output paths
// are merely named here: a test makes the clip it needs, and the output folder is left for the job
// to create unless the test makes it first.
class ConversionJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with paths
    // built on an invalid folder.
    ASSERT_TRUE(dir.isValid());
    source = dir.path() + "/clip.mkv";
    out = dir.path() + "/Convert";
  }
  QTemporaryDir dir;
  QString source;
  QString out;
};

TEST_F(ConversionJobTest, FinishedRunIsAnnouncedOnceUnderTheFreeName) {
  ASSERT_TRUE(liststest::makeClip(source));
  QDir().mkpath(out);
  // An empty file is enough to occupy the first name; the run must move on to "clip_corvane1.mp4"
  // and leave this one in place.
  QFile taken(out + "/clip_corvane.mp4");
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();

  ConversionJob job(source);
  // The spy and the progress handler are connected before start, so nothing emitted during start
  // is missed.
  QSignalSpy converted(&job, &ConversionJob::converted);
  QVector<float> progress;
  QObject::connect(&job, &ConversionJob::progressChanged, [&](float p) { progress << p; });
  // The format is given in capitals, while the extension and the file names below come out in
  // lower case.
  ASSERT_TRUE(job.start("MP4", out));
  EXPECT_EQ(job.state(), ConversionState::Converting);
  // While the run lasts, the output carries ".part" after its final name. The name without it
  // appears at the end, so a file without ".part" is not one still being written.
  EXPECT_EQ(job.outputPath(), out + "/clip_corvane1.mp4.part");
  EXPECT_EQ(job.sourceExtension(), "mkv");
  EXPECT_EQ(job.targetExtension(), "mp4");
  ASSERT_TRUE(waitFor([&] { return settled(job); }));
  ASSERT_EQ(job.state(), ConversionState::Done) << job.failure().toStdString();
  // a few more polls do not announce again
  job.poll();
  job.poll();
  QCoreApplication::processEvents();
  ASSERT_EQ(converted.count(), 1);
  EXPECT_EQ(converted.at(0).at(0).toString(), out + "/clip_corvane1.mp4");
  // The exact listing shows both that the occupied name was left alone and that the ".part" file
  // is gone.
  EXPECT_EQ(filesIn(out), (QStringList{"clip_corvane.mp4", "clip_corvane1.mp4"}));
  for (float p : progress) EXPECT_TRUE(p >= 0 && p <= 100) << p;
  EXPECT_EQ(progress.last(), 100.f);
}

TEST_F(ConversionJobTest, AConvertedFileCanBeConvertedAgainUnderANewName) {
  ASSERT_TRUE(liststest::makeClip(source));
  ConversionJob job(source);
  QStringList names;
  QObject::connect(&job, &ConversionJob::converted, [&](const QString& p) { names << QFileInfo(p).fileName(); });
  // One job object is started again after Done. The second mp3 finds the first one's file and gets
  // the number 1, while wav starts without a number because the extension is part of the name
  // being checked.
  for (const char* format : {"mp3", "mp3", "wav"}) {
    ASSERT_TRUE(job.start(format, out));
    ASSERT_TRUE(waitFor([&] { return settled(job); }));
    ASSERT_EQ(job.state(), ConversionState::Done);
  }
  EXPECT_EQ(names, (QStringList{"clip_corvane.mp3", "clip_corvane1.mp3", "clip_corvane.wav"}));
}

TEST_F(ConversionJobTest, PauseContinueAndFinish) {
  // A longer and larger clip than the default gives the run enough work to be still going when
  // pause is called.
  ASSERT_TRUE(liststest::makeClip(source, 4.0, "640x480"));
  ConversionJob job(source);
  QSignalSpy converted(&job, &ConversionJob::converted);
  ASSERT_TRUE(job.start("mkv", out));
  // Called straight after start with no event loop in between, so the job has had little chance to
  // finish first.
  job.pause();
  ASSERT_EQ(job.state(), ConversionState::Paused);
  // nothing moves while paused: a poll reads nothing, announces nothing
  const float before = job.progress();
  for (int i = 0; i < 3; ++i) job.poll();
  // Gives timers and queued signals a chance to run, so that an announcement made late would be
  // counted below.
  QCoreApplication::processEvents();
  EXPECT_EQ(job.progress(), before);
  EXPECT_EQ(converted.count(), 0);
  // The partial output has to survive the pause, since resume carries on with it.
  EXPECT_TRUE(QFileInfo::exists(job.outputPath()));
  job.resume();
  EXPECT_EQ(job.state(), ConversionState::Converting);
  ASSERT_TRUE(waitFor([&] { return settled(job); }));
  ASSERT_EQ(job.state(), ConversionState::Done) << job.failure().toStdString();
  ASSERT_EQ(converted.count(), 1);
  // Reads the finished file from outside the job: a run that was paused and continued must still
  // give a playable picture stream.
  const QJsonObject video = testsupport::probeFirstStream(out + "/clip_corvane.mkv", "video");
  EXPECT_EQ(video.value("codec_name").toString(), "h264");
  EXPECT_EQ(filesIn(out), QStringList{"clip_corvane.mkv"});
}

TEST_F(ConversionJobTest, CancelWhileRunningOrPausedLeavesNoFile) {
  ASSERT_TRUE(liststest::makeClip(source, 4.0, "640x480"));
  // Cancel is tried from both states, as a paused run has to give up its file and its hold on the
  // source just like a running one.
  for (bool pauseFirst : {false, true}) {
    ConversionJob job(source);
    QSignalSpy converted(&job, &ConversionJob::converted);
    ASSERT_TRUE(job.start("ts", out));
    if (pauseFirst) job.pause();
    job.cancel();
    EXPECT_EQ(job.state(), ConversionState::Cancelled);
    EXPECT_EQ(job.progress(), 0.f);
    // Polls that arrive after the cancel must neither announce the run nor bring its file back.
    job.poll();
    job.poll();
    QCoreApplication::processEvents();
    EXPECT_EQ(converted.count(), 0);
    EXPECT_EQ(filesIn(out), QStringList{}) << pauseFirst;
    // The source is marked busy during a run. If cancel did not release it, the file would go on
    // counting as in use.
    EXPECT_FALSE(mediafiles::isBusy(source));
  }
}

TEST_F(ConversionJobTest, AJobDestroyedMidRunRemovesItsPartialOutput) {
  ASSERT_TRUE(liststest::makeClip(source, 4.0, "640x480"));
  {
    // The inner scope ends the job's life in the middle of the run. No cancel is called and no
    // event is processed, so the destructor alone has to stop the work, delete the partial file
    // and release the source.
    ConversionJob job(source);
    ASSERT_TRUE(job.start("mov", out));
    EXPECT_TRUE(mediafiles::isBusy(source));
  }
  EXPECT_EQ(filesIn(out), QStringList{});
  EXPECT_FALSE(mediafiles::isBusy(source));
}

TEST_F(ConversionJobTest, TwoRunsAtOnceTakeTwoNames) {
  ASSERT_TRUE(liststest::makeClip(source, 2.0, "320x240"));
  ConversionJob first(source), second(source);
  QStringList names;
  for (ConversionJob* job : {&first, &second})
    QObject::connect(job, &ConversionJob::converted, [&](const QString& p) { names << QFileInfo(p).fileName(); });
  ASSERT_TRUE(first.start("webm", out));
  // The second run starts while the first is expected to have just its ".part" file, so looking
  // for a finished "clip_corvane.webm" would not be enough. The name under way has to count as
  // taken too, or both would write to one file.
  ASSERT_TRUE(second.start("webm", out));
  EXPECT_NE(first.finalPath(), second.finalPath());
  ASSERT_TRUE(waitFor([&] { return settled(first) && settled(second); }));
  EXPECT_EQ(first.state(), ConversionState::Done);
  EXPECT_EQ(second.state(), ConversionState::Done);
  // Which run ends first is open, so the names are sorted before they are compared.
  names.sort();
  EXPECT_EQ(names, (QStringList{"clip_corvane.webm", "clip_corvane1.webm"}));
  for (const QString& name : names)
    EXPECT_EQ(testsupport::probeFirstStream(out + "/" + name, "video").value("codec_name").toString(), "vp8");
}

TEST_F(ConversionJobTest, FailuresShowAndLeaveNoFile) {
  ASSERT_TRUE(liststest::makeClip(source));
  // This file exists and has a media extension but holds 4096 equal bytes, so the failure must
  // come from opening the content, not from the name or a missing file.
  const QString garbage = dir.path() + "/garbage.mp4";
  {
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
  }
  struct Case {
    const char* what;
    QString source;
    QString format;
  } cases[] = {
      {"unknown format", source, "nosuchformat"},
      {"missing source", dir.path() + "/gone.mp4", "mp4"},
      {"unreadable media", garbage, "mp4"},
  };
  for (const Case& c : cases) {
    ConversionJob job(c.source);
    QSignalSpy failed(&job, &ConversionJob::failed);
    QSignalSpy converted(&job, &ConversionJob::converted);
    // These failures are found inside start itself: it returns false, and the signal has been
    // emitted by then, since no event loop runs before the count is checked. The spies therefore
    // have to exist before the call.
    EXPECT_FALSE(job.start(c.format, out)) << c.what;
    EXPECT_EQ(job.state(), ConversionState::Failed) << c.what;
    EXPECT_FALSE(job.failure().isEmpty()) << c.what;
    EXPECT_EQ(failed.count(), 1) << c.what;
    EXPECT_EQ(converted.count(), 0) << c.what;
    EXPECT_EQ(filesIn(out), QStringList{}) << c.what;
    // A failed start must not leave the source marked busy, at whatever step it gave up.
    EXPECT_FALSE(mediafiles::isBusy(c.source)) << c.what;
  }
}

TEST_F(ConversionJobTest, AFileWithALongNameIsConverted) {
  // A name the user may give a downloaded file: 244 bytes, so the plain
  // "<base>_corvane.mp4.part" would take 257.
  const QString longSource = dir.path() + "/" + QString(240, 'n') + ".mkv";
  ASSERT_TRUE(liststest::makeClip(longSource));
  ConversionJob job(longSource);
  ASSERT_TRUE(job.start("mp4", out)) << job.failure().toStdString();
  ASSERT_TRUE(waitFor([&] { return settled(job); }));
  ASSERT_EQ(job.state(), ConversionState::Done) << job.failure().toStdString();
  const QStringList made = filesIn(out);
  ASSERT_EQ(made.size(), 1);
  EXPECT_TRUE(made[0].endsWith("_corvane.mp4"));
  // The 5 is the length of ".part", which the file carried during the run. With 17 bytes of suffix
  // and extensions, the base of 240 has to lose two characters to reach 255.
  EXPECT_LE(made[0].toUtf8().size() + 5, 255);
}

TEST_F(ConversionJobTest, AnEmptyOrRelativeFolderIsRefusedWithAMessage) {
  ASSERT_TRUE(liststest::makeClip(source));
  // Changes to a working folder of its own, so that a file or folder made from the relative path
  // "Convert" would land there and be seen by the check at the end.
  testsupport::ScopedWorkingFolder workingFolder;
  const struct {
    QString folder;
    QString failure;
  } cases[] = {
      {"", "No conversion folder is set. Please choose one in Preferences."},
      {"Convert", "The conversion folder \"Convert\" is not a full path. Please choose a folder in Preferences."},
  };
  for (const auto& c : cases) {
    ConversionJob job(source);
    EXPECT_FALSE(job.start("mp4", c.folder));
    EXPECT_EQ(job.state(), ConversionState::Failed);
    // The whole text is compared, because it is what tells the user which setting to change, and
    // the two cases need different words.
    EXPECT_EQ(job.failure(), c.failure);
    EXPECT_FALSE(mediafiles::isBusy(source));
  }
  // The clip's folder and the working folder are both checked: a refused run may not fall back to
  // writing beside the source or relative to the program.
  EXPECT_EQ(filesIn(dir.path()), QStringList{"clip.mkv"});
  EXPECT_EQ(workingFolder.entries(), QStringList{});
}

TEST_F(ConversionJobTest, AnOutputFolderThatCannotBeMadeFails) {
  ASSERT_TRUE(liststest::makeClip(source));
  // A folder under a plain file cannot exist, whoever runs the test.
  const QString blocker = dir.path() + "/blocker";
  QFile f(blocker);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ConversionJob job(source);
  QSignalSpy converted(&job, &ConversionJob::converted);
  EXPECT_FALSE(job.start("mp4", blocker + "/Convert"));
  EXPECT_EQ(job.state(), ConversionState::Failed);
  EXPECT_FALSE(job.failure().isEmpty());
  EXPECT_EQ(converted.count(), 0);
  EXPECT_EQ(filesIn(dir.path()), (QStringList{"blocker", "clip.mkv"}));
  EXPECT_FALSE(mediafiles::isBusy(source));
}

// A write that fails half way (here the process's file-size limit) makes the
// converter report an incomplete file: the run fails and nothing is listed.
TEST_F(ConversionJobTest, AnIncompleteRunIsNeverAnnounced) {
  ASSERT_TRUE(liststest::makeClip(source, 2.0));
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Passing the limit raises SIGXFSZ, whose default action ends the process. With the signal
  // ignored the write fails with an error instead, which is the case under test.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Copies the old limits and lowers the soft one alone. The hard limit stays as it was, so the
  // process may raise the soft one again without special rights.
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;  // a 2 s stereo WAV is ~350 KB
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  ConversionJob job(source);
  QSignalSpy converted(&job, &ConversionJob::converted);
  const bool started = job.start("wav", out);
  // The result of the wait is not asserted here: a fatal assertion would leave the test with the
  // small limit still in force for everything that runs after it.
  if (started) waitFor([&] { return settled(job); });
  // The limit goes back before the handler. The other way round there would be a moment when a
  // large write could end the process.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  // Both outcomes of start are accepted above, as the limit may be hit at once or later; what
  // counts is that the run ends as Failed with no file.
  EXPECT_EQ(job.state(), ConversionState::Failed);
  EXPECT_EQ(converted.count(), 0);
  EXPECT_EQ(filesIn(out), QStringList{});
}

// A source that stops before its own index says (the first half of an MP4
// whose index is at the front, of an MKV whose header names its length) is
// read to where it stops, and the run says it did not complete; what it held
// is kept under the converted name, not announced as a conversion. The whole
// file converts as usual.
TEST_F(ConversionJobTest, ACutSourceIsNotAWholeConversion) {
  const QString whole = dir.path() + "/whole.mp4";
  ASSERT_EQ(testsupport::runProgram(
                "ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=176x144:rate=25:duration=4", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "libx264", "-preset",
                           "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart", whole}),
            0);
  // Copies the streams without encoding again, so the MKV holds the same four seconds as the MP4
  // and differs in its container.
  const QString wholeMkv = dir.path() + "/whole.mkv";
  ASSERT_EQ(testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", whole,
                                               "-c", "copy", wholeMkv}),
            0);
  // Cuts by bytes, not by time. It returns true when both files opened and the full half was
  // written, and the two files are closed as it returns, so the job reads a complete cut.
  auto firstHalf = [&](const QString& from, const QString& to) {
    QFile in(from);
    QFile cut(to);
    return in.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly) &&
           cut.write(in.read(in.size() / 2)) == in.size() / 2;
  };
  const QString cutMp4 = dir.path() + "/cut.mp4";
  const QString cutMkv = dir.path() + "/cut.mkv";
  ASSERT_TRUE(firstHalf(whole, cutMp4));
  ASSERT_TRUE(firstHalf(wholeMkv, cutMkv));

  const struct {
    QString source;
    bool whole;
  } cases[] = {{whole, true}, {cutMp4, false}, {wholeMkv, true}, {cutMkv, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.toStdString());
    ConversionJob job(c.source);
    QSignalSpy converted(&job, &ConversionJob::converted);
    QSignalSpy failed(&job, &ConversionJob::failed);
    // Start succeeds for the cut files as well, because their beginning is readable; the loss
    // shows when reading stops early.
    ASSERT_TRUE(job.start("mp4", out)) << job.failure().toStdString();
    ASSERT_TRUE(waitFor([&] { return settled(job); }));
    if (c.whole) {
      EXPECT_EQ(job.state(), ConversionState::Done) << job.failure().toStdString();
      EXPECT_EQ(converted.count(), 1);
    } else {
      EXPECT_EQ(job.state(), ConversionState::Failed);
      EXPECT_TRUE(job.failure().startsWith("The conversion did not complete: the source file ends before"))
          << job.failure().toStdString();
      // The message has to name the place of the kept file, since no converted signal will tell
      // the user about it.
      EXPECT_TRUE(job.failure().endsWith("kept in " + job.finalPath() + ".")) << job.failure().toStdString();
      EXPECT_EQ(failed.count(), 1);
      // The run ends as Failed even though a file remains. A listener that lists outputs on the
      // converted signal therefore won't take the short file for a whole one.
      EXPECT_EQ(converted.count(), 0);
      // The kept file: the first part of the source's pictures, under the
      // converted name, and no ".part" left behind.
      EXPECT_EQ(job.outputPath(), job.finalPath());
      EXPECT_TRUE(job.finalPath().endsWith(".mp4"));
      const QJsonObject video = testsupport::probeFirstStream(job.finalPath(), "video");
      // The whole source has 4 * 25 = 100 pictures. Half the bytes is not exactly half the
      // pictures, so the bounds are wide: above 10 shows something useful was kept, below 90 that
      // it is not the whole.
      const int pictures = video.value("nb_frames").toString().toInt();
      EXPECT_GT(pictures, 10);
      EXPECT_LT(pictures, 90) << "a 4 s source at 25 pictures a second, cut in half";
      for (const QString& name : filesIn(out)) EXPECT_FALSE(name.endsWith(".part")) << name.toStdString();
    }
  }
  // whole.mp4 and whole.mkv share the base "whole", so the second of them gets the number 1; with
  // the two cut files that makes four different names.
  EXPECT_EQ(filesIn(out).size(), 4) << "two conversions and two kept parts";
}

}  // namespace

namespace {
// A source whose own time stamps lose pictures (two pictures in a row stamped
// a second late: the pictures up to their time are out of time order) keeps
// what was converted, and the row names the pictures left out. One picture
// stamped late is moved back to its place: nothing is lost.
TEST_F(ConversionJobTest, PicturesLostToTheSourcesStampsAreNamedAndTheRestKept) {
  const QString whole = dir.path() + "/whole.mp4";
  ASSERT_EQ(testsupport::runProgram(
                "ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=176x144:rate=25:duration=4", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "libx264", "-preset",
                           "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", whole}),
            0);
  // The stamps are changed on the packets (time base 1/12800): ffmpeg's
  // encoders and multiplexers would mend times that go back.
  auto restamped = [&](const QString& name, const QString& late) {
    const QString path = dir.path() + "/" + name;
    // The commas are escaped because they stand inside one filter option; unescaped, ffmpeg would
    // take them as the separator between filters.
    const QString expr = QString("setts=pts=if(between(PTS\\,25600\\,%1)\\,PTS+12800\\,PTS)").arg(late);
    return testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", whole,
                                              "-c", "copy", "-bsf:v", expr, path}) == 0
               ? path
               : QString();
  };
  // The range starts at 25600 in both files, so an end of 25600 moves one picture and an end of
  // 26112 moves two.
  const QString onePicture = restamped("one_late.mp4", "25600");
  const QString twoPictures = restamped("two_late.mp4", "26112");
  ASSERT_FALSE(onePicture.isEmpty());
  ASSERT_FALSE(twoPictures.isEmpty());

  {
    ConversionJob job(onePicture);
    ASSERT_TRUE(job.start("mp4", out)) << job.failure().toStdString();
    ASSERT_TRUE(waitFor([&] { return settled(job); }));
    // One late picture must end as Done, which keeps the failure below from being set off by just
    // any irregular stamp.
    EXPECT_EQ(job.state(), ConversionState::Done) << job.failure().toStdString();
  }
  ConversionJob job(twoPictures);
  QSignalSpy converted(&job, &ConversionJob::converted);
  ASSERT_TRUE(job.start("mp4", out)) << job.failure().toStdString();
  ASSERT_TRUE(waitFor([&] { return settled(job); }));
  EXPECT_EQ(job.state(), ConversionState::Failed);
  EXPECT_EQ(converted.count(), 0);
  const QString failure = job.failure();
  EXPECT_TRUE(failure.startsWith("The conversion did not complete: ")) << failure.toStdString();
  // The pictures at 2.00 s and 2.04 s now claim 3.00 s and 3.04 s. The next ones, numbers 52 and
  // 53 at 0.04 s each, are then behind what came before, and that gives the first two times
  // listed: 2.08 s and 2.12 s.
  EXPECT_TRUE(failure.contains(" of the source's pictures were out of time order and left out (at 2.08 s, 2.12 s"))
      << failure.toStdString();
  EXPECT_TRUE(failure.endsWith("kept in " + job.finalPath() + ".")) << failure.toStdString();
  EXPECT_EQ(job.outputPath(), job.finalPath());
  const QJsonObject video = testsupport::probeFirstStream(job.finalPath(), "video");
  // From 2.08 s to about 3 s there are some 24 pictures, so roughly 76 of the 100 remain. The
  // bounds allow for a few either way at the edges of the gap.
  const int pictures = video.value("nb_frames").toString().toInt();
  EXPECT_GE(pictures, 70);
  EXPECT_LE(pictures, 80) << "100 pictures, those between 2.08 s and 3 s let go";
  for (const QString& name : filesIn(out)) EXPECT_FALSE(name.endsWith(".part")) << name.toStdString();
}

}  // namespace

namespace {
// A TS whose middle piece cannot be read (an HLS segment under a key the
// program is not given) converts what it can; the row keeps the output and
// names what it lacks, pictures and sound apart.
TEST_F(ConversionJobTest, APieceThatCannotBeReadIsNamedAndTheRestKept) {
  const QString key = "000102030405060708090a0b0c0d0e0f";
  QByteArray joined;
  for (int n = 0; n < 3; ++n) {
    const QString piece = dir.path() + QString("/piece%1.ts").arg(n);
    // Each piece lasts 2 s and is shifted by 2 * n, so the three follow one another at 0, 2 and 4
    // s as in one recording. Without the shift the time would start again at 0 with each piece,
    // and the gap in the middle could not be measured.
    QStringList args{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-g", "25", "-pix_fmt",
                     "yuv420p", "-c:a", "aac", "-output_ts_offset", QString::number(2 * n), "-f", "mpegts"};
    // The middle piece is written through ffmpeg's crypto protocol, which encrypts the bytes on
    // their way to disk. The job is given no key, so this stretch of the file can't be read as a
    // transport stream.
    if (n == 1)
      args << "-encryption_key" << key << "-encryption_iv" << key << "crypto:" + piece;
    else
      args << piece;
    ASSERT_EQ(testsupport::runProgram("ffmpeg", args), 0);
    QFile f(piece);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // MPEG transport streams are made of small packets that stand alone, so joining the pieces
    // byte by byte gives one stream that a reader can pick up again after the unreadable part.
    joined += f.readAll();
  }
  const QString ts = dir.path() + "/joined.ts";
  QFile f(ts);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(joined);
  f.close();

  ConversionJob job(ts);
  QSignalSpy converted(&job, &ConversionJob::converted);
  // The file begins with a readable piece, so start succeeds, and the loss is reported at the end
  // of the run.
  ASSERT_TRUE(job.start("mp4", out)) << job.failure().toStdString();
  ASSERT_TRUE(waitFor([&] { return settled(job); }));
  EXPECT_EQ(job.state(), ConversionState::Failed);
  EXPECT_EQ(converted.count(), 0);
  const QString failure = job.failure();
  // Captures the number of lost pictures, the seconds of lost sound and the path of the kept file.
  // The anchors at both ends make the whole message count, so extra or missing words fail too.
  const QRegularExpression said(
      "^The conversion did not complete: (\\d+) of the source's pictures and ([0-9.]+) s of its sound are missing "
      "from the output\\. What it held is kept in (.*)\\.$");
  const QRegularExpressionMatch m = said.match(failure);
  // Fatal, because without a match the captured texts are empty and the checks below would report
  // misleading numbers.
  ASSERT_TRUE(m.hasMatch()) << failure.toStdString();
  // 2 s at 25 pictures a second is 50. The tolerance covers pictures and sound frames at the
  // borders of the unreadable piece, where a little more or less may be lost.
  EXPECT_NEAR(m.captured(1).toInt(), 50, 5) << "the 2 s piece at 25 pictures a second";
  EXPECT_NEAR(m.captured(2).toDouble(), 2.0, 0.4);
  EXPECT_EQ(m.captured(3), job.finalPath());
  EXPECT_TRUE(QFileInfo::exists(job.finalPath()));
  for (const QString& name : filesIn(out)) EXPECT_FALSE(name.endsWith(".part")) << name.toStdString();
}

}  // namespace

namespace {
// H.263 knows only its standard picture sizes: 3GP output of any source is
// written at 176x144, with AMR narrow-band sound.
TEST_F(ConversionJobTest, ThreeGpTakesAnyPictureSize) {
  // 320x240 is not one of the H.263 standard sizes, so the run can succeed only if the picture is
  // scaled.
  ASSERT_TRUE(liststest::makeClip(source, 1.0, "320x240"));
  ConversionJob job(source);
  ASSERT_TRUE(job.start("3gp", out));
  ASSERT_TRUE(waitFor([&] { return settled(job); }));
  ASSERT_EQ(job.state(), ConversionState::Done);
  const QJsonObject video = testsupport::probeFirstStream(job.finalPath(), "video");
  EXPECT_EQ(video.value("codec_name").toString(), "h263");
  EXPECT_EQ(video.value("width").toInt(), 176);
  EXPECT_EQ(video.value("height").toInt(), 144);
  const QJsonObject audio = testsupport::probeFirstStream(job.finalPath(), "audio");
  EXPECT_EQ(audio.value("codec_name").toString(), "amr_nb");
  // ffprobe gives the sample rate as text but width, height and channels as numbers. Qt's toInt on
  // a text value would return 0, hence the different accessors.
  EXPECT_EQ(audio.value("sample_rate").toString(), "8000");
  EXPECT_EQ(audio.value("channels").toInt(), 1);
}
}  // namespace
