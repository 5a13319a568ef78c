// The real program started the way a user starts it, with its own per-user
// folders: a damaged settings file is set aside, the first start saves the
// default folders, and the program runs on past its splash, also when the
// reader of its standard error has gone away.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A sanitizer build of the whole program starting on a busy machine is slow:
// the waits for its events give up only where a hang would be.
constexpr int kPatienceMs = 60000;

// Standard error is a pipe whose reading end is already closed, as when the
// program's output went through a pager or a filter that has ended. The
// child starts with the default action for a broken pipe, as from a shell.
class ProcessWithClosedStandardError : public QProcess {
 protected:
  void setupChildProcess() override {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(127);
    ::close(ends[0]);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
  }
};

// Starts the program with `home` as the user's home and an offscreen screen.
void startProgram(QProcess* program, const QString& home) {
  const QString data = home + "/.local/share";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", data);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_CACHE_HOME", home + "/.cache");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  program->setProcessEnvironment(env);
  program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program->start(QStringLiteral(REELWARDEN_RUNTIME_DIR "/Reelwarden"), QStringList());
}

QString userValue(const QString& path, const QString& key) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<no file>";
  QDomDocument doc;
  if (!doc.setContent(&file)) return "<not xml>";
  return doc.documentElement().firstChildElement("User").firstChildElement(key).text();
}

}  // namespace

TEST(StartUp, TheProgramSetsADamagedSettingsFileAsideAndRuns) {
  QTemporaryDir home;
  const QString data = home.path() + "/.local/share";
  const QString settings = data + "/Reelwarden/Preferences.xml";
  ASSERT_TRUE(QDir().mkpath(data + "/Reelwarden"));
  {
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Preferences><User><DownloadPath>/gone");
  }

  QProcess program;
  startProgram(&program, home.path());
  ASSERT_TRUE(program.waitForStarted(kPatienceMs));

  const QString expected = home.path() + "/Downloads/Corvane Free Clipharbor/Download";
  ASSERT_TRUE(QTest::qWaitFor([&] { return userValue(settings, "DownloadPath") == expected; }, 2 * kPatienceMs))
      << userValue(settings, "DownloadPath").toStdString();
  EXPECT_TRUE(QFile::exists(settings + ".damaged"));
  EXPECT_EQ(userValue(settings, "ConvertPath"), home.path() + "/Downloads/Corvane Free Clipharbor/Convert");

  // Past the 5-second splash the program is still running with its window.
  // Its going on shows in no event: the wait lets a wrong end come first.
  EXPECT_FALSE(program.waitForFinished(7000)) << "the program ended: " << program.exitCode();
  EXPECT_EQ(program.state(), QProcess::Running);
  program.kill();
  program.waitForFinished(kPatienceMs);
}

// The program writes its log lines on standard error (the first one before
// the settings are saved, then at every file it plays); a reader that went
// away must not end it silently at the next line.
TEST(StartUp, TheProgramOutlivesAStandardErrorNobodyReads) {
  QTemporaryDir home;
  const QString settings = home.path() + "/.local/share/Reelwarden/Preferences.xml";
  ProcessWithClosedStandardError program;
  startProgram(&program, home.path());
  ASSERT_TRUE(program.waitForStarted(kPatienceMs));

  // The first start saves the default folders after its first log line.
  const QString expected = home.path() + "/Downloads/Corvane Free Clipharbor/Download";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return userValue(settings, "DownloadPath") == expected || program.state() == QProcess::NotRunning; },
      2 * kPatienceMs));
  EXPECT_EQ(program.state(), QProcess::Running)
      << (program.exitStatus() == QProcess::CrashExit ? "ended by signal " : "ended with code ")
      << program.exitCode();
  EXPECT_EQ(userValue(settings, "DownloadPath").toStdString(), expected.toStdString());
  program.kill();
  program.waitForFinished(kPatienceMs);
}
