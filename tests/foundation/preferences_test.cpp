// The settings store against real settings files in a temporary data folder.
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Preferences/preferences.h"
#include "common/qianyutil.h"
#include "common/prompter.h"
#include "common/xmlfile.h"
#include "small_disk.h"

namespace {

const char kShipped[] = REELWARDEN_SOURCE_DIR "/src/resources/Preferences.xml";

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeAll(const QString& path, const QString& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.toUtf8());
}

// Every message Qt logs while the object lives.
class LogCapture {
 public:
  LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::handler); lines().clear(); }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  static QStringList& lines() { static QStringList all; return all; }
  bool contains(const QString& text) const {
    for (const QString& line : lines())
      if (line.contains(text)) return true;
    return false;
  }

 private:
  static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
    lines() << message;
  }
  QtMessageHandler previous_;
};

void resetMembers() {
  Preferences::s_DownloadPath = Preferences::def_DownloadPath = QString();
  Preferences::s_ConvertPath = Preferences::def_ConvertPath = QString();
  Preferences::s_SanpshotPath = Preferences::def_SanpshotPath = QString();
  Preferences::s_imageFormat = Preferences::def_imageFormat = "jpg";
  Preferences::s_MaxtaskNumber = Preferences::def_MaxtaskNumber = 5;
  Preferences::s_updataTime = 1;
  Preferences::def_updataTime = 7;
  Preferences::s_closeToTray = Preferences::def_closeToTray = true;
  Preferences::s_showCloseTipWindow = Preferences::def_showCloseTipWindow = true;
  Preferences::s_showDeleteWindow = Preferences::def_showDeleteWindow = true;
  Preferences::s_showSucessWindow = Preferences::def_showSucessWindow = true;
}

QString section(const char* name, const QStringList& keys) {
  QString text = QString("<%1>").arg(name);
  for (const QString& key : keys) text += key;
  return text + QString("</%1>").arg(name);
}

QStringList allKeys(const QString& prefix, bool flag, int number) {
  const QString f = flag ? "true" : "false";
  return {QString("<DownloadPath>%1down</DownloadPath>").arg(prefix),
          QString("<ConvertPath>%1conv</ConvertPath>").arg(prefix),
          QString("<MaxTasks>%1</MaxTasks>").arg(number),
          QString("<ShowDeleteAgain>%1</ShowDeleteAgain>").arg(f),
          QString("<ShowCloseAgain>%1</ShowCloseAgain>").arg(f),
          QString("<ShowDownSuccess>%1</ShowDownSuccess>").arg(f),
          QString("<Updata>%1</Updata>").arg(number + 1),
          QString("<CloseToTray>%1</CloseToTray>").arg(f),
          QString("<SanpShotPath>%1snap</SanpShotPath>").arg(prefix),
          QString("<SanpShotFormat>%1fmt</SanpShotFormat>").arg(prefix)};
}

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetMembers();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    ASSERT_TRUE(appDir_.isValid());
    QIAnyUtil::overrideResourcePath(appDir_.path());
  }
  void shipDefaultFile() { ASSERT_TRUE(QFile::copy(kShipped, appDir_.path() + "/Preferences.xml")); }
  QString userFile() const { return Preferences::FilePath(); }
  void writeUserFile(const QString& text) { writeAll(userFile(), text); }

  QTemporaryDir appDir_;
};

TEST_F(PreferencesTest, MissingFileIsSeededFromTheShippedCopy) {
  shipDefaultFile();
  Preferences::Init();
  EXPECT_TRUE(QFile::exists(userFile()));
  EXPECT_EQ(readAll(userFile()), readAll(kShipped));
  EXPECT_EQ(Preferences::s_updataTime, 1);
  EXPECT_EQ(Preferences::def_updataTime, 7);
  EXPECT_EQ(Preferences::s_imageFormat, "jpg");
  // The shipped copy names all ten keys in both sections.
  for (const char* name : {"User", "Default"}) {
    QDomDocument document;
    ASSERT_EQ(xmlfile::load(kShipped, &document), xmlfile::LoadResult::Loaded);
    EXPECT_EQ(document.documentElement().firstChildElement(name).childNodes().count(), 10) << name;
  }
}

TEST_F(PreferencesTest, WithoutAnyFileTheBuiltInValuesAreWrittenSoSettingsPersist) {
  Preferences::Init();
  EXPECT_TRUE(Preferences::s_DownloadPath.isEmpty());
  EXPECT_EQ(Preferences::s_MaxtaskNumber, 5);
  EXPECT_TRUE(Preferences::s_closeToTray);
  Preferences::s_MaxtaskNumber = 3;
  Preferences::s_ConvertPath = "/tmp/out";
  EXPECT_TRUE(Preferences::SavePreferences());
  resetMembers();
  Preferences::Init();
  EXPECT_EQ(Preferences::s_MaxtaskNumber, 3);
  EXPECT_EQ(Preferences::s_ConvertPath, "/tmp/out");
  EXPECT_EQ(Preferences::def_updataTime, 7);
}

TEST_F(PreferencesTest, SectionsFillTheirOwnTwinsInAnyOrderUnderAnyRootName) {
  const QString user = section("User", allKeys("u-", false, 11));
  const QString defaults = section("Default", allKeys("d-", true, 21));
  for (const QString& body : {user + defaults, defaults + user}) {
    SCOPED_TRACE(body.toStdString());
    resetMembers();
    writeUserFile("<AnyName>" + body + "<Other><DownloadPath>x</DownloadPath></Other></AnyName>");
    Preferences::Init();
    EXPECT_EQ(Preferences::s_DownloadPath, "u-down");
    EXPECT_EQ(Preferences::s_ConvertPath, "u-conv");
    EXPECT_EQ(Preferences::s_SanpshotPath, "u-snap");
    EXPECT_EQ(Preferences::s_imageFormat, "u-fmt");
    EXPECT_EQ(Preferences::s_MaxtaskNumber, 11);
    EXPECT_EQ(Preferences::s_updataTime, 12);
    EXPECT_FALSE(Preferences::s_closeToTray);
    EXPECT_FALSE(Preferences::s_showCloseTipWindow);
    EXPECT_FALSE(Preferences::s_showDeleteWindow);
    EXPECT_FALSE(Preferences::s_showSucessWindow);
    EXPECT_EQ(Preferences::def_DownloadPath, "d-down");
    EXPECT_EQ(Preferences::def_ConvertPath, "d-conv");
    EXPECT_EQ(Preferences::def_SanpshotPath, "d-snap");
    EXPECT_EQ(Preferences::def_imageFormat, "d-fmt");
    EXPECT_EQ(Preferences::def_MaxtaskNumber, 21);
    EXPECT_EQ(Preferences::def_updataTime, 22);
    EXPECT_TRUE(Preferences::def_closeToTray);
    EXPECT_TRUE(Preferences::def_showCloseTipWindow);
    EXPECT_TRUE(Preferences::def_showDeleteWindow);
    EXPECT_TRUE(Preferences::def_showSucessWindow);
  }
}

TEST_F(PreferencesTest, ValuesAreParsedStrictly) {
  const struct {
    const char* element;
    bool closeToTray;
    int maxTasks;
    const char* downloadPath;
  } cases[] = {
      {"<CloseToTray>true</CloseToTray>", true, 5, ""},
      {"<CloseToTray>TRUE</CloseToTray>", false, 5, ""},
      {"<CloseToTray>True</CloseToTray>", false, 5, ""},
      {"<CloseToTray>1</CloseToTray>", false, 5, ""},
      {"<CloseToTray></CloseToTray>", false, 5, ""},
      {"<MaxTasks>twelve</MaxTasks>", true, 0, ""},
      {"<MaxTasks>12</MaxTasks>", true, 12, ""},
      {"<MaxTasks>-3</MaxTasks>", true, -3, ""},
      {"<MaxTasks>0x10</MaxTasks>", true, 0, ""},
      {"<DownloadPath>  /with spaces/ </DownloadPath>", true, 5, "  /with spaces/ "},
      {"<DownloadPath>/home/ü/下载</DownloadPath>", true, 5, "/home/ü/下载"},
      {"<MaxTasks>1</MaxTasks><MaxTasks>2</MaxTasks>", true, 2, ""},
      {"<maxtasks>9</maxtasks>", true, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    resetMembers();
    writeUserFile(QString("<P><User>%1</User></P>").arg(QString::fromUtf8(c.element)));
    Preferences::Init();
    EXPECT_EQ(Preferences::s_closeToTray, c.closeToTray);
    EXPECT_EQ(Preferences::s_MaxtaskNumber, c.maxTasks);
    EXPECT_EQ(Preferences::s_DownloadPath, QString::fromUtf8(c.downloadPath));
  }
}

TEST_F(PreferencesTest, ASectionGivenTwiceTakesTheLaterValue) {
  writeUserFile("<P><User><MaxTasks>1</MaxTasks></User><User><MaxTasks>7</MaxTasks></User></P>");
  Preferences::Init();
  EXPECT_EQ(Preferences::s_MaxtaskNumber, 7);
}

TEST_F(PreferencesTest, SaveRewritesOnlyTheUserValues) {
  const QString original =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>\n"
      "    <!-- kept -->\n"
      "    <Default>\n        <DownloadPath>/default/down</DownloadPath>\n"
      "        <MaxTasks>4</MaxTasks>\n    </Default>\n"
      "    <User>\n        <DownloadPath>/old</DownloadPath>\n        <MaxTasks>2</MaxTasks>\n"
      "        <CloseToTray>true</CloseToTray>\n        <Unknown>same</Unknown>\n    </User>\n"
      "</Settings>\n";
  writeUserFile(original);
  Preferences::Init();
  Preferences::s_DownloadPath = "/new & <improved>";
  Preferences::s_closeToTray = false;
  ASSERT_TRUE(Preferences::SavePreferences());

  const QString saved = readAll(userFile());
  EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("\n    <Default>\n        <DownloadPath>/default/down</DownloadPath>"));
  EXPECT_TRUE(saved.contains("<!-- kept -->"));
  EXPECT_TRUE(saved.contains("<Unknown>same</Unknown>"));
  EXPECT_TRUE(saved.contains("<DownloadPath>/new &amp; &lt;improved></DownloadPath>"));
  EXPECT_TRUE(saved.contains("<CloseToTray>false</CloseToTray>"));
  EXPECT_TRUE(saved.contains("<MaxTasks>2</MaxTasks>"));
  EXPECT_FALSE(saved.contains("SanpShotPath")) << "a missing key is never added";

  resetMembers();
  Preferences::Init();
  EXPECT_EQ(Preferences::s_DownloadPath, "/new & <improved>");
  EXPECT_EQ(Preferences::def_DownloadPath, "/default/down");
  EXPECT_EQ(Preferences::def_MaxtaskNumber, 4);
}

TEST_F(PreferencesTest, AnEmptyUserElementIsFilledBySave) {
  writeUserFile("<P><User><DownloadPath/><ConvertPath></ConvertPath></User></P>");
  Preferences::Init();
  EXPECT_TRUE(Preferences::s_DownloadPath.isEmpty());
  Preferences::s_DownloadPath = "/d";
  Preferences::s_ConvertPath = "/c";
  ASSERT_TRUE(Preferences::SavePreferences());
  resetMembers();
  Preferences::Init();
  EXPECT_EQ(Preferences::s_DownloadPath, "/d");
  EXPECT_EQ(Preferences::s_ConvertPath, "/c");
}

TEST_F(PreferencesTest, ADamagedFileIsMovedAsideAndReplaced) {
  shipDefaultFile();
  const QString damaged = "<Preferences><User><MaxTasks>3</MaxTasks></Us";
  writeUserFile(damaged);
  Preferences::Init();
  EXPECT_EQ(readAll(userFile() + ".damaged"), damaged);
  EXPECT_EQ(readAll(userFile()), readAll(kShipped));
  EXPECT_EQ(Preferences::s_MaxtaskNumber, 5);

  writeUserFile(damaged);  // a second damage keeps the first copy too
  Preferences::s_MaxtaskNumber = 8;
  EXPECT_TRUE(Preferences::SavePreferences());
  EXPECT_TRUE(QFile::exists(userFile() + ".damaged.2"));
  resetMembers();
  Preferences::Init();
  EXPECT_EQ(Preferences::s_MaxtaskNumber, 8);
}

// Saving fills the "User" section and nothing else: a file without one
// would silently keep no setting, so it is set aside like a damaged one.
TEST_F(PreferencesTest, AFileWithoutAUserSectionIsSetAsideSoSettingsPersist) {
  const char* const contents[] = {
      "<Preferences/>",
      "<html><head><title>x</title></head><body/></html>",
      "<Preferences><x/></Preferences>",
      "<Preferences><Default><MaxTasks>3</MaxTasks></Default></Preferences>",
  };
  for (bool shipped : {true, false}) {
    for (const char* content : contents) {
      SCOPED_TRACE(std::string(content) + (shipped ? " (shipped copy)" : " (built-in values)"));
      resetMembers();
      QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
      QFile::remove(appDir_.path() + "/Preferences.xml");
      if (shipped) shipDefaultFile();
      writeUserFile(content);
      Preferences::Init();
      EXPECT_EQ(readAll(userFile() + ".damaged"), content);
      if (shipped) {
        EXPECT_EQ(readAll(userFile()), readAll(kShipped));
      }
      EXPECT_EQ(Preferences::s_MaxtaskNumber, 5);
      Preferences::s_MaxtaskNumber = 9;
      EXPECT_TRUE(Preferences::SavePreferences());
      resetMembers();
      Preferences::Init();
      EXPECT_EQ(Preferences::s_MaxtaskNumber, 9);
    }
  }
}

// A save on a full disk says so and what to do: free space. One failure is
// told once however often the program saves (the close question and the
// exit both do), until a save succeeds again.
TEST_F(PreferencesTest, AFullDiskIsToldOnceAsAFullDisk) {
  shipDefaultFile();
  Preferences::Init();
  const QString folder = QFileInfo(userFile()).absolutePath();
  testsupport::runOnSmallDisk(folder.toStdString(), [&] {
    struct : Prompter {
      QStringList shown;
      void showMessage(const QString& text) override { shown << text; }
    } messages;
    Preferences::Init();  // made anew on the small disk
    ASSERT_TRUE(QFile::exists(userFile()));
    ASSERT_TRUE(testsupport::fillDisk(folder.toStdString()));
    Preferences::s_DownloadPath = "/changed";
    EXPECT_FALSE(Preferences::SaveAndTell(&messages));
    EXPECT_FALSE(Preferences::SaveAndTell(&messages));
    ASSERT_EQ(messages.shown.size(), 1) << messages.shown.join("|").toStdString();
    EXPECT_TRUE(messages.shown[0].contains("No space left on device")) << messages.shown[0].toStdString();
    EXPECT_TRUE(messages.shown[0].contains("free some space on that disk")) << messages.shown[0].toStdString();
    EXPECT_FALSE(messages.shown[0].contains("writable")) << messages.shown[0].toStdString();
    ASSERT_TRUE(QFile::remove(folder + "/.filler"));
    Preferences::s_DownloadPath = "/changed";
    EXPECT_TRUE(Preferences::SaveAndTell(&messages));
    EXPECT_EQ(messages.shown.size(), 1);
  });
}

// The read-only file belongs to an ordinary user, who cannot write it. Root
// could, whatever the permission bits say; so when the tests run as root
// (as in CI) the save runs in a child process that has become "nobody" and
// owns the file and its folder, as a user owns their own settings.
TEST_F(PreferencesTest, AReadOnlyFileIsLeftAsItWas) {
  const QString text = section("User", allKeys("", true, 5));
  writeUserFile("<P>" + text + "</P>");
  QFile::setPermissions(userFile(), QFile::ReadOwner);
  const QString folder = QFileInfo(userFile()).absolutePath();
  const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);

  // What the save did, as text: empty when it refused as it should.
  const auto save = [] {
    std::string problems;
    Preferences::Init();
    Preferences::s_DownloadPath = "/changed";
    LogCapture log;
    if (Preferences::SavePreferences()) problems += "the save reported success; ";
    if (!log.contains("error::ParserXML->writeOperateXml->file.open"))
      problems += "no message about the file that cannot be opened; ";
    return problems;
  };

  if (geteuid() != 0) {
    EXPECT_EQ(save(), "");
  } else {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user \"nobody\" to run as";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    ASSERT_EQ(chown(QFile::encodeName(userFile()).constData(), uid, gid), 0);
    ASSERT_EQ(chown(QFile::encodeName(folder).constData(), uid, gid), 0);
    // Every folder above it must let the user through.
    for (QDir up(folder); up.cdUp();) {
      QFile::setPermissions(up.path(), QFile::permissions(up.path()) | QFile::ExeOther);
      if (up.isRoot()) break;
    }
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      std::string problems;
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || setuid(0) == 0)
        problems = "could not become \"nobody\" for good; ";
      else
        problems = save();
      if (write(report[1], problems.data(), problems.size()) < 0) _exit(2);
      _exit(0);
    }
    close(report[1]);
    std::string problems;
    char buffer[512];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) problems.append(buffer, std::size_t(n));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(problems, "");
  }
  EXPECT_EQ(readAll(userFile()).toStdString(), ("<P>" + text + "</P>").toStdString());
  EXPECT_EQ(QFileInfo(userFile()).permissions() & (QFile::WriteOwner | QFile::WriteOther), 0);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), before) << "a temporary file was left";
}

TEST_F(PreferencesTest, EmptyDownloadFolderGetsTheProductFolders) {
  shipDefaultFile();
  Preferences::Init();
  ASSERT_TRUE(Preferences::FillDefaultFolders());
  const QString base =
      QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "/Corvane Free Clipharbor/";
  EXPECT_EQ(Preferences::s_DownloadPath, base + "Download");
  EXPECT_EQ(Preferences::s_ConvertPath, base + "Convert");
  EXPECT_EQ(Preferences::s_SanpshotPath, base + "SanpShot");
  EXPECT_EQ(Preferences::def_DownloadPath, base + "Download");
  EXPECT_EQ(Preferences::def_SanpshotPath, base + "SanpShot");
  EXPECT_FALSE(QDir(base).exists()) << "no folder is created here";

  resetMembers();
  Preferences::Init();
  EXPECT_EQ(Preferences::s_ConvertPath, base + "Convert");
  EXPECT_TRUE(Preferences::def_ConvertPath.isEmpty()) << "defaults on disk stay as shipped";
}

TEST_F(PreferencesTest, ASetDownloadFolderLeavesTheOthersAlone) {
  writeUserFile("<P><User><DownloadPath>/mine</DownloadPath></User></P>");
  Preferences::Init();
  EXPECT_FALSE(Preferences::FillDefaultFolders());
  EXPECT_EQ(Preferences::s_DownloadPath, "/mine");
  EXPECT_TRUE(Preferences::s_ConvertPath.isEmpty());
  EXPECT_TRUE(Preferences::s_SanpshotPath.isEmpty());
}

TEST_F(PreferencesTest, InstanceLoadsOnce) {
  writeUserFile("<P><User><MaxTasks>4</MaxTasks></User></P>");
  Preferences* first = Preferences::Instance();
  EXPECT_EQ(Preferences::s_MaxtaskNumber, 4);
  Preferences::s_MaxtaskNumber = 6;
  EXPECT_EQ(Preferences::Instance(), first);
  EXPECT_EQ(Preferences::s_MaxtaskNumber, 6);
}

}  // namespace
