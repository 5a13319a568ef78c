// Every file the program writes, met at start in a state in which it cannot
// be read at all: a folder where the file belongs, a pipe, a file the user
// may not read (mode 000). Where the data folder lets it, the thing is set
// aside as "<name>.damaged", untouched, and the program goes on from the
// shipped copy (or an empty list) and keeps what the user does next. Where
// the folder is read-only (another owner, a full disk), nothing can be moved:
// the user is told once, at start, which file cannot be used and that
// changes to it will not be kept, the program still works from the shipped
// copy, and the file stays exactly as it was.
//
// Root reads a file of mode 000 and writes into a folder of mode 555, so
// the whole table runs as an ordinary user (testsupport::runAsOrdinaryUser:
// a child dropped to "nobody" when the tests run as root). The pipe is there
// because it cannot be read by anyone, root included: opening it would wait
// for a writer for ever (a watchdog turns that into a quick, named failure).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "Download/downloaded/medialist.h"
#include "Download/downloading/downloadtasklist.h"
#include "Download/format/formatcatalogue.h"
#include "Online/usualsites.h"
#include "Preferences/preferences.h"
#include "common/appdatafile.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "ordinary_user.h"
#include "watchdog.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class Messages : public Prompter {
 public:
  void showMessage(const QString& text) override { shown << text; }
  QStringList shown;
};

const QString kSourceDir = QStringLiteral(REELWARDEN_SOURCE_DIR);

QString userPath(const char* name) { return appdata::folder() + "/" + name; }

// A settings file with values of its own, so the test sees which one was read.
QByteArray settings(int maxTasks) {
  return "<Preferences><User><MaxTasks>" + QByteArray::number(maxTasks) +
         "</MaxTasks><DownloadPath>/tmp/x</DownloadPath></User><Default/></Preferences>";
}

// How the program reads one file at start, what it then works from, and a
// change the user makes later.
struct DataFile {
  const char* name;
  // What the file held before it became unreadable (a copy the program could use).
  std::function<QByteArray(const QString& media)> usableContent;
  // Reads it as the program does at start; the messages go to `messages`.
  std::function<void(Messages* messages)> start;
  // What the program works from after the start: the shipped copy, or an
  // empty list.
  std::function<void()> expectStartedFromShipped;
  // A change the user makes; `writable` says whether it must reach the file.
  std::function<void(const QString& media, bool writable)> change;
  // Another change, made after a file that could not be read at start has
  // become readable again: it must not be written over that file, which
  // holds what this run never read. Null where every write reads the file
  // afresh and so loses nothing of it.
  std::function<void(const QString& media)> changeAgain;
};

// The logic objects of one start live until the case ends.
std::unique_ptr<DownloadTaskList> g_tasks;
std::unique_ptr<MediaList> g_list;
FormatCatalogue g_catalogue;

QList<DataFile> dataFiles() {
  QList<DataFile> files;
  files.append(
      {"Preferences.xml", [](const QString&) { return settings(9); },
       [](Messages* messages) {
         Preferences::s_MaxtaskNumber = 5;
         Preferences::Init();
         // The main window shows this through its prompter at start.
         if (!Preferences::UnusableMessage().isEmpty()) {
           messages->showMessage(Preferences::UnusableMessage());
         }
       },
       [] { EXPECT_EQ(Preferences::s_MaxtaskNumber, 7); },  // the shipped value
       [](const QString&, bool writable) {
         Preferences::s_MaxtaskNumber = 8;
         EXPECT_EQ(Preferences::SavePreferences(), writable);
         Preferences::s_MaxtaskNumber = 5;
         Preferences::Init();
         EXPECT_EQ(Preferences::s_MaxtaskNumber, writable ? 8 : 7);
       },
       [](const QString&) {
         Preferences::s_MaxtaskNumber = 3;
         Preferences::SavePreferences();
       }});
  files.append(
      {"downloadtasklist.xml", [](const QString&) { return QByteArray("<List><item url='http://127.0.0.1:1/old'/></List>"); },
       [](Messages* messages) {
         g_tasks = std::make_unique<DownloadTaskList>(userPath("downloadtasklist.xml"), nullptr);
         g_tasks->setPrompter(messages);
         g_tasks->load();
       },
       [] { EXPECT_EQ(g_tasks->count(), 0); },
       [](const QString&, bool writable) {
         ASSERT_NE(g_tasks->add("http://127.0.0.1:1/new"), nullptr);
         g_tasks->saveAtExit();
         QCoreApplication::processEvents();  // a message about the file would come now
         const auto items = DownloadTaskFile(userPath("downloadtasklist.xml")).load();
         if (writable) {
           ASSERT_EQ(items.size(), 1);
           EXPECT_EQ(items[0].url, "http://127.0.0.1:1/new");
         }
       },
       [](const QString&) {
         g_tasks->add("http://127.0.0.1:1/again");
         g_tasks->saveAtExit();
       }});
  for (const char* name : {"downlaodedlist.xml", "convertedlist.xml"}) {
    files.append(
        {name,
         [](const QString& media) {
           return "<List><item filepath='" + media.toUtf8() + "' url='http://127.0.0.1/old'/></List>";
         },
         [name](Messages* messages) {
           g_list = std::make_unique<MediaList>(MediaListFile(userPath(name), true));
           g_list->setPrompter(messages);
           EXPECT_TRUE(g_list->load().isEmpty());
         },
         [] { EXPECT_TRUE(g_list->items().isEmpty()); },
         [name](const QString& media, bool writable) {
           g_list->add({media, "http://127.0.0.1/new"});
           g_list->saveAtExit();
           QCoreApplication::processEvents();  // a message about the file would come now
           if (writable) {
             const auto items = MediaListFile(userPath(name), true).load();
             ASSERT_EQ(items.size(), 1);
             EXPECT_EQ(items[0].url, "http://127.0.0.1/new");
           }
         },
         [](const QString& media) {
           g_list->add({media, "http://127.0.0.1/again"});
           g_list->saveAtExit();
         }});
  }
  files.append(
      {"format.xml", [](const QString&) { return readAll(kSourceDir + "/src/Download/format/format.xml"); },
       [](Messages* messages) { EXPECT_TRUE(g_catalogue.loadUserCopy(messages)); },
       [] { EXPECT_FALSE(g_catalogue.entries(0).isEmpty()); },
       [](const QString&, bool writable) {
         QList<QList<FormatEntry>> categories;
         for (int page = 0; page < 5; ++page) categories.append(g_catalogue.entries(page));
         EXPECT_EQ(g_catalogue.saveUserCopy(categories, {g_catalogue.entries(0).first()}), writable);
       },
       [](const QString&) {
         QList<QList<FormatEntry>> categories;
         for (int page = 0; page < 5; ++page) categories.append(g_catalogue.entries(page));
         g_catalogue.saveUserCopy(categories, {});
       }});
  files.append(
      {"usualurl.xml",
       [](const QString&) { return QByteArray("<UsualUrl><Url_one url='http://127.0.0.1/mine' title='Mine'/></UsualUrl>"); },
       [](Messages* messages) {
         EXPECT_EQ(usualsites::load(usualsites::filePath(), messages)[0].url, "https://www.youtube.com/");
       },
       [] {},
       [](const QString&, bool writable) {
         EXPECT_EQ(usualsites::record(usualsites::filePath(), 11, {"http://127.0.0.1/added", "Added"}), writable);
         if (writable) {
           EXPECT_EQ(usualsites::load(usualsites::filePath())[11].url, "http://127.0.0.1/added");
         }
       },
       nullptr});
  return files;
}

// What stands where the file belongs.
struct Kind {
  const char* what;
  std::function<bool(const QString& path, const QByteArray& content)> make;
  const char* reason;  // in the message when it cannot be moved
  // The thing is still (or, moved, again) what was made.
  std::function<bool(const QString& path, const QByteArray& content)> isIt;
};

const Kind kKinds[] = {
    {"a folder",
     [](const QString& path, const QByteArray& content) {
       return QDir().mkdir(path) && writeAll(path + "/kept.txt", content);
     },
     "it is a folder",
     [](const QString& path, const QByteArray& content) {
       return QFileInfo(path).isDir() && readAll(path + "/kept.txt") == content;
     }},
    {"a pipe",
     [](const QString& path, const QByteArray&) { return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; },
     "it is not a regular file",
     [](const QString& path, const QByteArray&) {
       struct stat info {};
       return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
     }},
    {"a file the user may not read",
     [](const QString& path, const QByteArray& content) {
       return writeAll(path, content) && QFile::setPermissions(path, QFile::Permissions());
     },
     "Permission denied",
     [](const QString& path, const QByteArray& content) {
       QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
       const bool same = readAll(path) == content;
       QFile::setPermissions(path, QFile::Permissions());
       return same;
     }},
};

void runTable() {
  QTemporaryDir shipped;
  QTemporaryDir media;
  ASSERT_TRUE(shipped.isValid() && media.isValid());
  QIAnyUtil::overrideResourcePath(shipped.path());
  ASSERT_TRUE(writeAll(shipped.path() + "/Preferences.xml", settings(7)));
  for (const char* source : {"/src/Download/format/format.xml", "/src/Online/usualurl.xml"})
    ASSERT_TRUE(QFile::copy(kSourceDir + source, shipped.path() + "/" + QFileInfo(source).fileName()));
  const QString mediaFile = media.path() + "/clip.mp4";
  ASSERT_TRUE(writeAll(mediaFile, "not really a video"));
  const QString data = appdata::folder();
  const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;

  for (const bool folderWritable : {true, false}) {
    for (const Kind& kind : kKinds) {
      for (const DataFile& file : dataFiles()) {
        const std::string what = std::string(file.name) + " is " + kind.what +
                                 (folderWritable ? ", data folder writable" : ", data folder read-only");
        SCOPED_TRACE(what);
        // The pipe blocks whoever opens it for reading: such a fault ends
        // the run at once, named, instead of when the test runner gives up.
        const testsupport::Watchdog watchdog(std::chrono::seconds(60), "the program opened " + what);
        QFile::setPermissions(data, open);
        QDir(data).removeRecursively();
        QDir().mkpath(data);
        const QString path = userPath(file.name);
        const QByteArray content = file.usableContent(mediaFile);
        ASSERT_TRUE(kind.make(path, content));
        if (!folderWritable) {
          ASSERT_TRUE(QFile::setPermissions(data, readOnly));
        }

        Messages messages;
        file.start(&messages);
        file.expectStartedFromShipped();

        if (folderWritable) {
          // Set aside as it was; the program goes on as after a damaged file.
          EXPECT_TRUE(kind.isIt(path + ".damaged", content));
          if (QString(file.name) == "format.xml") {
            ASSERT_EQ(messages.shown.size(), 1);
            EXPECT_TRUE(messages.shown[0].contains(path + ".damaged"));
          } else {
            EXPECT_EQ(messages.shown, QStringList());
          }
        } else {
          ASSERT_EQ(messages.shown.size(), 1);
          EXPECT_TRUE(messages.shown[0].contains("\"" + path + "\"")) << messages.shown[0].toStdString();
          EXPECT_TRUE(messages.shown[0].contains(kind.reason)) << messages.shown[0].toStdString();
          EXPECT_TRUE(messages.shown[0].contains("will not be kept")) << messages.shown[0].toStdString();
          EXPECT_FALSE(QFileInfo::exists(path + ".damaged"));
        }

        messages.shown.clear();
        file.change(mediaFile, folderWritable);
        // Said once: a change that cannot be kept is not told again.
        EXPECT_EQ(messages.shown, QStringList());
        if (!folderWritable) {
          EXPECT_TRUE(kind.isIt(path, content));  // left exactly as it was
        }
        QFile::setPermissions(data, open);
        if (!folderWritable && file.changeAgain && QFileInfo(path).isFile()) {
          // Readable again, the folder writable: still left alone this run.
          QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
          file.changeAgain(mediaFile);
          EXPECT_EQ(readAll(path), content);
        }
        g_tasks.reset();
        g_list.reset();
        QFile::setPermissions(path, open);
      }
    }
  }
}

TEST(UnusableDataFiles, AreSetAsideWhereTheyCanBeAndToldOnceWhereTheyCannot) {
  testsupport::runAsOrdinaryUser(runTable);
}

}  // namespace
