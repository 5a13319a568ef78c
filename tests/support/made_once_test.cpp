// Files made once for all test processes: made again only when the name or
// the recipe changes, made by one process of many asking at once, and handed
// to each caller as a copy of its own.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ffprobe_json.h"
#include "made_once.h"

namespace {

bool writeText(const QString& path, const QByteArray& text, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
  QFile file(path);
  return file.open(mode) && file.write(text) == text.size();
}

QByteArray readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MadeOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shared.isValid() && mine.isValid());
    qputenv("REELWARDEN_MADE_DIR", shared.path().toUtf8());
  }
  void TearDown() override { qunsetenv("REELWARDEN_MADE_DIR"); }

  QTemporaryDir shared, mine;
};

TEST_F(MadeOnce, ANameAndRecipeAreMadeOnceAndEachCallerGetsACopy) {
  int made = 0;
  const auto make = [&](const QByteArray& text) {
    return [&made, text](const QString& to) {
      ++made;
      return writeText(to, text);
    };
  };
  const QString first = mine.path() + "/first/clip.ts", second = mine.path() + "/second/clip.ts";
  QDir().mkpath(mine.path() + "/first");
  QDir().mkpath(mine.path() + "/second");
  ASSERT_TRUE(testsupport::madeOnce(first, "recipe 1", make("one")));
  ASSERT_TRUE(testsupport::madeOnce(second, "recipe 1", make("not made")));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(readText(second), "one");

  // A copy is the caller's own: changing it changes no later caller's.
  ASSERT_TRUE(writeText(first, "changed", QIODevice::Append));
  ASSERT_TRUE(testsupport::madeOnce(mine.path() + "/clip.ts", "recipe 1", make("not made")));
  EXPECT_EQ(readText(mine.path() + "/clip.ts"), "one");

  // Another recipe or another name is another file.
  ASSERT_TRUE(testsupport::madeOnce(second, "recipe 2", make("two")));
  EXPECT_EQ(readText(second), "two");
  ASSERT_TRUE(testsupport::madeOnce(mine.path() + "/clip.mkv", "recipe 1", make("three")));
  EXPECT_EQ(made, 3);
}

TEST_F(MadeOnce, AFailedMakingLeavesNothingAndIsTriedAgain) {
  const QString path = mine.path() + "/clip.ts";
  EXPECT_FALSE(testsupport::madeOnce(path, "recipe", [](const QString& to) {
    writeText(to, "half");
    return false;
  }));
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(QDir(shared.path()).entryList({"*clip.ts"}, QDir::Files).isEmpty());
  EXPECT_TRUE(testsupport::madeOnce(path, "recipe", [](const QString& to) { return writeText(to, "whole"); }));
  EXPECT_EQ(readText(path), "whole");
}

TEST_F(MadeOnce, ANameAsLongAsAFolderTakesIsMade) {
  const QString name = QString(250, 'n') + ".mkv";
  const QString path = mine.path() + "/" + name;
  ASSERT_TRUE(testsupport::madeOnce(path, "recipe", [](const QString& to) {
    return to.endsWith(".mkv") && writeText(to, "long");
  }));
  EXPECT_EQ(readText(path), "long");
}

TEST_F(MadeOnce, ProcessesAskingAtOnceMakeItOnce) {
  const QString counter = mine.path() + "/makings";
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const QString path = mine.path() + QString("/%1/clip.ts").arg(i);
      QDir().mkpath(mine.path() + QString("/%1").arg(i));
      const bool ok = testsupport::madeOnce(path, "recipe", [&](const QString& to) {
        writeText(counter, "x", QIODevice::Append);
        // A making that takes a while, as an encoding does: the others
        // arrive while it runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return writeText(to, "made");
      });
      _exit(ok && readText(path) == "made" ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(readText(counter), "x");
}

// A tenth of a second of tone: ffmpeg makes it in a moment.
QStringList toneArgs(int hertz) {
  return {"-f", "lavfi", "-i", QString("sine=frequency=%1:duration=0.1").arg(hertz), "-c:a", "pcm_s16le"};
}

TEST_F(MadeOnce, TheSameNameWithOtherArgumentsIsAnotherFile) {
  const QString low = testsupport::ffmpegMadeIn(mine.path(), "tone.wav", toneArgs(440));
  const QString high = testsupport::ffmpegMadeIn(mine.path(), "tone.wav", toneArgs(880));
  ASSERT_FALSE(low.isEmpty());
  ASSERT_FALSE(high.isEmpty());
  EXPECT_NE(low.toStdString(), high.toStdString());
  EXPECT_TRUE(high.endsWith("/tone.wav")) << high.toStdString();
  const QByteArray lowBytes = readText(low), highBytes = readText(high);
  EXPECT_NE(lowBytes, highBytes);
  // Asked again, each recipe gets its own file back as it was.
  EXPECT_EQ(testsupport::ffmpegMadeIn(mine.path(), "tone.wav", toneArgs(440)).toStdString(), low.toStdString());
  EXPECT_EQ(testsupport::ffmpegMadeIn(mine.path(), "tone.wav", toneArgs(880)).toStdString(), high.toStdString());
  EXPECT_EQ(readText(low), lowBytes);
  EXPECT_EQ(readText(high), highBytes);
}

// ffmpeg is run with a library of its own (a copy of the system's
// libavcodec found first through LD_LIBRARY_PATH). Made files are shared
// while that library stays the same file, and made anew once it changes.
class MadeOnceLibraries : public MadeOnce {
 protected:
  void SetUp() override {
    MadeOnce::SetUp();
    ASSERT_TRUE(libraries.isValid());
    QByteArray out;
    ASSERT_EQ(testsupport::runProgram("ldd", {QStandardPaths::findExecutable("ffmpeg")}, &out), 0);
    QString system;
    for (const QByteArray& line : out.split('\n'))
      if (line.trimmed().startsWith("libavcodec.so")) system = QString(line.mid(line.indexOf("=> ") + 3)).section(' ', 0, 0);
    ASSERT_FALSE(system.isEmpty()) << out.toStdString();
    copy = libraries.path() + "/" + QFileInfo(system).fileName();
    ASSERT_TRUE(QFile::copy(system, copy));
    hadPath = qEnvironmentVariableIsSet("LD_LIBRARY_PATH");
    oldPath = qgetenv("LD_LIBRARY_PATH");
    qputenv("LD_LIBRARY_PATH", libraries.path().toUtf8());
  }
  void TearDown() override {
    if (hadPath)
      qputenv("LD_LIBRARY_PATH", oldPath);
    else
      qunsetenv("LD_LIBRARY_PATH");
    MadeOnce::TearDown();
  }
  int sharedCount() const { return QDir(shared.path()).entryList({"*-tone.wav"}, QDir::Files).size(); }

  QTemporaryDir libraries;
  QString copy;
  bool hadPath = false;
  QByteArray oldPath;
};

TEST_F(MadeOnceLibraries, AChangedLibraryOfFfmpegMakesTheFileAnew) {
  QDir().mkpath(mine.path() + "/a");
  QDir().mkpath(mine.path() + "/b");
  QDir().mkpath(mine.path() + "/c");
  ASSERT_TRUE(testsupport::ffmpegOnce(mine.path() + "/a/tone.wav", toneArgs(440)));
  ASSERT_TRUE(testsupport::ffmpegOnce(mine.path() + "/b/tone.wav", toneArgs(440)));
  EXPECT_EQ(sharedCount(), 1);
  // The library replaced by another file of its name, as an upgrade does
  // (here the same bytes with another time).
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);
  ASSERT_TRUE(testsupport::ffmpegOnce(mine.path() + "/c/tone.wav", toneArgs(440)));
  EXPECT_EQ(sharedCount(), 2);
}

}  // namespace
