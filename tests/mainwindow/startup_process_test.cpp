// The real program started the way a user starts it, with its own per-user
// folders: a damaged settings file is set aside, the first start saves the
// default folders, and the program runs on past its splash.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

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
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_DATA_HOME", data);
  env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
  env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QStringLiteral(REELWARDEN_RUNTIME_DIR "/Reelwarden"), QStringList());
  ASSERT_TRUE(program.waitForStarted(10000));

  const QString expected = home.path() + "/Downloads/Corvane Free Clipharbor/Download";
  ASSERT_TRUE(QTest::qWaitFor([&] { return userValue(settings, "DownloadPath") == expected; }, 30000))
      << userValue(settings, "DownloadPath").toStdString();
  EXPECT_TRUE(QFile::exists(settings + ".damaged"));
  EXPECT_EQ(userValue(settings, "ConvertPath"), home.path() + "/Downloads/Corvane Free Clipharbor/Convert");

  // Past the 5-second splash the program is still running with its window.
  EXPECT_FALSE(program.waitForFinished(7000)) << "the program ended: " << program.exitCode();
  EXPECT_EQ(program.state(), QProcess::Running);
  program.kill();
  program.waitForFinished(10000);
}
