// Every file the program writes, met in a state it never writes itself:
// nested absurdly deep, under another root, with an empty root, without the
// section the program fills. Such a file is set aside as "<name>.damaged"
// (byte for byte), the program goes on from the shipped copy (or a fresh
// list), and what the user does next is kept again.
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include "Download/downloaded/medialistfile.h"
#include "Download/downloading/downloadtaskfile.h"
#include "Download/format/formatcatalogue.h"
#include "Online/usualsites.h"
#include "Preferences/preferences.h"
#include "common/appdatafile.h"
#include "common/prompter.h"
#include "common/qianyutil.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QByteArray nested(int depth) {
  QByteArray text;
  text.reserve(depth * 7);
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

class Messages : public Prompter {
 public:
  void showMessage(const QString& text) override { shown << text; }
  QStringList shown;
};

// How one file is read by the program at start, and what shows that the
// program can go on using it afterwards.
struct DataFile {
  const char* name;
  const char* root;               // the root element the program writes
  bool anyRootIsKept;             // the file's reader accepts every root name
  std::function<void(Messages*)> read;
  std::function<void()> expectUsable;
};

const QString kSourceDir = QStringLiteral(REELWARDEN_SOURCE_DIR);

QString userPath(const char* name) { return appdata::folder() + "/" + name; }

void resetPreferences() {
  Preferences::s_MaxtaskNumber = Preferences::def_MaxtaskNumber = 5;
  Preferences::s_DownloadPath.clear();
}

QList<DataFile> dataFiles(const QString& mediaFile) {
  QList<DataFile> files;
  files.append({"Preferences.xml", "Preferences", false, [](Messages*) { Preferences::Init(); },
                [] {
                  Preferences::s_MaxtaskNumber = 9;
                  EXPECT_TRUE(Preferences::SavePreferences());
                  resetPreferences();
                  Preferences::Init();
                  EXPECT_EQ(Preferences::s_MaxtaskNumber, 9);
                }});
  files.append({"downloadtasklist.xml", "List", true,
                [](Messages*) { DownloadTaskFile(userPath("downloadtasklist.xml")).load(); },
                [] {
                  DownloadTaskFile file(userPath("downloadtasklist.xml"));
                  EXPECT_TRUE(file.add("http://127.0.0.1/clip"));
                  const auto items = file.load();
                  ASSERT_FALSE(items.isEmpty());
                  EXPECT_EQ(items.last().url, "http://127.0.0.1/clip");
                }});
  for (const char* list : {"downlaodedlist.xml", "convertedlist.xml"}) {
    files.append({list, "List", false,
                  [list](Messages*) { MediaListFile(userPath(list), true).load(); },
                  [list, mediaFile] {
                    MediaListFile file(userPath(list), true);
                    EXPECT_TRUE(file.add({mediaFile, "http://127.0.0.1/clip"}));
                    const auto items = file.load();
                    ASSERT_EQ(items.size(), 1);
                    EXPECT_EQ(items[0].filepath, mediaFile);
                  }});
  }
  files.append({"format.xml", "Format", false,
                [](Messages* messages) { FormatCatalogue().loadUserCopy(messages); },
                [] {
                  FormatCatalogue catalogue;
                  Messages none;
                  ASSERT_TRUE(catalogue.loadUserCopy(&none));
                  EXPECT_TRUE(none.shown.isEmpty());
                  EXPECT_FALSE(catalogue.entries(0).isEmpty());
                }});
  files.append({"usualurl.xml", "UsualUrl", false,
                [](Messages*) { usualsites::load(usualsites::filePath()); },
                [] {
                  const QString path = usualsites::filePath();
                  EXPECT_FALSE(usualsites::load(path)[0].url.isEmpty());  // the shipped sites
                  EXPECT_TRUE(usualsites::record(path, 11, {"http://127.0.0.1/mine", "Mine"}));
                  EXPECT_EQ(usualsites::load(path)[11].url, "http://127.0.0.1/mine");
                }});
  return files;
}

struct Shape {
  const char* what;
  // The file's bytes, given the root the program writes.
  std::function<QByteArray(const QString& root)> content;
  // Set aside for every file, or only where the root's content is the point.
  bool setAsideEvenForLists;
};

class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shipped_.isValid());
    QIAnyUtil::overrideResourcePath(shipped_.path());
    for (const char* source : {"/src/resources/Preferences.xml", "/src/Download/format/format.xml",
                               "/src/Online/usualurl.xml"}) {
      const QString from = kSourceDir + source;
      ASSERT_TRUE(QFile::copy(from, shipped_.path() + "/" + QFileInfo(from).fileName())) << source;
    }
    mediaFile_ = media_.path() + "/clip.mp4";
    writeAll(mediaFile_, "not really a video");
  }
  void clearDataFolder() {
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    resetPreferences();
  }

  QTemporaryDir shipped_;
  QTemporaryDir media_;
  QString mediaFile_;
};

TEST_F(DamagedFiles, AreSetAsideAndTheProgramGoesOnFromTheShippedCopy) {
  const Shape shapes[] = {
      // Far deeper than the DOM parser's and writer's recursion survives.
      {"nested 200000 levels", [](const QString&) { return nested(200000); }, true},
      {"nested one level too deep",
       [](const QString& root) {
         return "<" + root.toUtf8() + ">" + nested(64) + "</" + root.toUtf8() + ">";
       },
       true},
      {"another root", [](const QString&) { return QByteArray("<html><body><p>page</p></body></html>"); }, false},
      {"empty root", [](const QString& root) { return "<" + root.toUtf8() + "/>"; }, false},
      {"no section the program fills",
       [](const QString& root) {
         return "<" + root.toUtf8() + "><Default><MaxTasks>3</MaxTasks></Default><HomePage url='x'/></" +
                root.toUtf8() + ">";
       },
       false},
  };
  for (const Shape& shape : shapes) {
    for (const DataFile& file : dataFiles(mediaFile_)) {
      SCOPED_TRACE(std::string(file.name) + ", " + shape.what);
      clearDataFolder();
      const QString path = userPath(file.name);
      const QByteArray bytes = shape.content(file.root);
      writeAll(path, bytes);

      Messages messages;
      file.read(&messages);

      // Lists are the program's own record of rows: an empty one, or one
      // whose root holds nothing, is a list without rows, not damage.
      const bool listShape = QString(file.name).contains("list") && !shape.setAsideEvenForLists;
      const bool kept = listShape && (file.anyRootIsKept || QString(shape.what) != "another root");
      if (kept) {
        EXPECT_FALSE(QFile::exists(path + ".damaged"));
      } else {
        EXPECT_EQ(readAll(path + ".damaged"), bytes);
        const QString shippedCopy = shipped_.path() + "/" + file.name;
        if (QFile::exists(shippedCopy)) {
          EXPECT_EQ(readAll(path), readAll(shippedCopy));
        }
      }
      if (QString(file.name) == "format.xml") {
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_TRUE(messages.shown[0].contains(path + ".damaged"));
      }
      file.expectUsable();
      EXPECT_EQ(readAll(path + ".damaged").isEmpty(), kept);  // the set-aside copy is never touched
    }
  }
}

TEST_F(DamagedFiles, ADeeplyNestedSettingsFileNoLongerStopsTheStart) {
  // The settings of the first start: the folders are filled and saved at
  // once, which walked the whole tree of the old file.
  clearDataFolder();
  writeAll(Preferences::FilePath(), "<Preferences><User>" + nested(10000) + "</User></Preferences>");
  Preferences::Init();
  EXPECT_TRUE(Preferences::FillDefaultFolders());
  EXPECT_TRUE(QFile::exists(Preferences::FilePath() + ".damaged"));
  // The rewritten file is the shipped one with the folders filled in.
  EXPECT_LT(readAll(Preferences::FilePath()).size(), 4096);
  resetPreferences();
  Preferences::Init();
  EXPECT_EQ(Preferences::s_DownloadPath, Preferences::DefaultBaseFolder() + "/Download");
}

}  // namespace
