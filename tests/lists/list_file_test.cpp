// The list files and renames: each step is checked by reading the XML file
// back; damaged files are set aside, missing files drop out at load.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "Download/downloaded/mediafactsreader.h"
#include "Download/downloading/qutilthread.h"
#include "Download/downloaded/medialist.h"
#include "Download/downloaded/medialistfile.h"
#include "Download/downloaded/mediafileinfo.h"
#include "Download/downloaded/mediafilenames.h"
#include "common/prompter.h"
#include "common/xmlfile.h"
#include "length_sources.h"
#include "lists_support.h"
#include "Download/downloading/downloadtasklist.h"
#include "ordinary_user.h"
#include "small_disk.h"
#include "test_environment.h"

namespace {

using liststest::FileItem;
using liststest::readListFile;

QString touch(const QString& path) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write("x");
  return path;
}

void writeText(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

TEST(MediaListFile, ListFilesLiveInTheUserDataFolder) {
  EXPECT_TRUE(MediaListFile::downloadedListPath().endsWith("/downlaodedlist.xml"));
  EXPECT_TRUE(MediaListFile::convertedListPath().endsWith("/convertedlist.xml"));
  EXPECT_TRUE(MediaListFile::downloadedListPath().startsWith(testsupport::isolatedRoot()));
}

TEST(MediaListFile, StepsAsTheFileSeesThem) {
  QTemporaryDir dir;
  const QString a = touch(dir.path() + "/a.mp4");
  const QString b = touch(dir.path() + "/b.flv");
  const QString list = dir.path() + "/downlaodedlist.xml";
  const MediaListFile file(list, true);

  struct Step {
    const char* what;
    std::function<void()> act;
    QVector<FileItem> expected;
  } steps[] = {
      {"first add creates the file", [&] { file.add({a, "http://site/a"}); }, {{"item", a, "http://site/a"}}},
      {"imported file has an empty url", [&] { file.add({b, ""}); },
       {{"item", a, "http://site/a"}, {"item", b, ""}}},
      {"same path twice gives two items", [&] { file.add({a, "http://site/a2"}); },
       {{"item", a, "http://site/a"}, {"item", b, ""}, {"item", a, "http://site/a2"}}},
      {"remove takes the first match only", [&] { file.removeFirst(a); },
       {{"item", b, ""}, {"item", a, "http://site/a2"}}},
      {"rename replaces the entry in place", [&] { file.replacePath(b, dir.path() + "/c.flv", ""); },
       {{"item", dir.path() + "/c.flv", ""}, {"item", a, "http://site/a2"}}},
      {"removing an unknown path changes nothing", [&] { file.removeFirst("/nowhere"); },
       {{"item", dir.path() + "/c.flv", ""}, {"item", a, "http://site/a2"}}},
      {"load drops items whose file is gone", [&] { EXPECT_EQ(file.load().size(), 1); },
       {{"item", a, "http://site/a2"}}},
      {"remove all deletes the file", [&] { file.removeAll(); }, {}},
  };
  for (const Step& s : steps) {
    s.act();
    QString root;
    EXPECT_EQ(readListFile(list, &root), s.expected) << s.what;
    if (!s.expected.isEmpty()) {
      EXPECT_EQ(root, "List") << s.what;
    }
  }
  EXPECT_FALSE(QFileInfo::exists(list));
}

TEST(MediaListFile, LoadKeepsOrderUnknownElementsAndLetterCase) {
  QTemporaryDir dir;
  const QString a = touch(dir.path() + "/a.mp4");
  const QString b = touch(dir.path() + "/b.mp4");
  const QString list = dir.path() + "/convertedlist.xml";
  writeText(list, QString("<?xml version='1.0'?>\n<List><item filepath=\"%1\"/><Item filepath=\"%2\"/>"
                          "<note text=\"keep\"/><item filepath=\"%2\"/><item/></List>\n")
                      .arg(a, b)
                      .toUtf8());
  const auto items = MediaListFile(list, false).load();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].filepath, a);
  EXPECT_EQ(items[1].filepath, b);
  // the item without a path went, the rest stayed as they were
  EXPECT_EQ(readListFile(list), (QVector<FileItem>{{"item", a, ""}, {"Item", b, ""}, {"note", "", ""},
                                                    {"item", b, ""}}));
}

TEST(MediaListFile, DamagedFilesAreSetAsideNeverLost) {
  QTemporaryDir dir;
  const QString a = touch(dir.path() + "/a.mp4");
  struct Case {
    const char* what;
    QByteArray content;
  } cases[] = {{"not XML", "<List><item filepath="}, {"another root", "<Other><item filepath=\"x\"/></Other>"}};
  for (const Case& c : cases) {
    const QString list = dir.path() + "/" + c.what + ".xml";
    writeText(list, c.content);
    const MediaListFile file(list, true);
    EXPECT_TRUE(file.load().isEmpty()) << c.what;
    EXPECT_FALSE(QFileInfo::exists(list)) << c.what;
    QFile aside(list + ".damaged");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << c.what;
    EXPECT_EQ(aside.readAll(), c.content) << c.what;
    // the next add starts a fresh file
    EXPECT_TRUE(file.add({a, "u"}));
    EXPECT_EQ(readListFile(list), (QVector<FileItem>{{"item", a, "u"}})) << c.what;
  }
}

TEST(MediaListFile, AnEmptyListIsRemovedAtLoadAndRecreatedByTheNextAdd) {
  QTemporaryDir dir;
  const QString a = touch(dir.path() + "/a.mp4");
  const QString list = dir.path() + "/downlaodedlist.xml";
  writeText(list, "<?xml version='1.0'?>\n<List/>\n");
  const MediaListFile file(list, true);
  EXPECT_TRUE(file.load().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(list));
  EXPECT_FALSE(QFileInfo::exists(list + ".damaged"));
  EXPECT_TRUE(file.add({a, ""}));
  EXPECT_EQ(readListFile(list).size(), 1);
}

class Messages : public Prompter {
 public:
  void showMessage(const QString& text) override { shown << text; }
  QStringList shown;
};

// The data folder turns read-only (another owner, a full disk) while rows
// come and go: the user is told once, naming the file and why; the list
// keeps every row; once the folder can be written again the next change
// writes the whole list, and so does the end of the run; a later start
// shows what the user saw. Mode bits do not stop root, so this runs as an
// ordinary user.
TEST(MediaList, AListThatCannotBeWrittenIsToldOnceKeptAndWrittenWholeLater) {
  testsupport::runAsOrdinaryUser([] {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + "/data";
    ASSERT_TRUE(QDir().mkdir(data));
    const QString a = touch(dir.path() + "/a.mp4");
    const QString b = touch(dir.path() + "/b.mp4");
    const QString c = touch(dir.path() + "/c.mp4");
    const QString d = touch(dir.path() + "/d.mp4");
    const QString path = data + "/downlaodedlist.xml";
    const auto writable = [&data](bool yes) {
      ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner |
                                                  (yes ? QFile::WriteOwner : QFile::Permissions())));
    };
    using Items = QVector<FileItem>;

    MediaList list{MediaListFile(path, true)};
    Messages messages;
    list.setPrompter(&messages);
    list.load();
    list.add({a, "http://site/a"});
    EXPECT_EQ(readListFile(path), (Items{{"item", a, "http://site/a"}}));

    writable(false);
    list.add({b, "http://site/b"});
    list.add({c, ""});
    list.remove(a);
    QCoreApplication::processEvents();  // the message waits for the current step to end
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].contains("\"" + path + "\"")) << messages.shown[0].toStdString();
    EXPECT_TRUE(messages.shown[0].contains("Permission denied")) << messages.shown[0].toStdString();
    EXPECT_EQ(readListFile(path), (Items{{"item", a, "http://site/a"}}));  // as it was
    EXPECT_TRUE(list.unsaved());
    ASSERT_EQ(list.items().size(), 2);
    EXPECT_EQ(list.items()[0].filepath, b);
    EXPECT_EQ(list.items()[1].filepath, c);

    writable(true);
    list.rename(c, d);
    EXPECT_EQ(readListFile(path), (Items{{"item", b, "http://site/b"}, {"item", d, ""}}));
    EXPECT_FALSE(list.unsaved());

    // Failing again is not told again; the end of the run writes it all.
    writable(false);
    list.add({a, "http://site/a2"});
    list.remove(b);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.shown.size(), 1);
    writable(true);
    list.saveAtExit();
    EXPECT_EQ(readListFile(path), (Items{{"item", d, ""}, {"item", a, "http://site/a2"}}));

    MediaList next{MediaListFile(path, true)};
    const QVector<MediaList::Item> shown = next.load();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].filepath, d);
    EXPECT_EQ(shown[1].url, "http://site/a2");
    EXPECT_EQ(messages.shown.size(), 1);
  });
}

// A full disk is told as a full disk: the system's reason, and space to free
// rather than a folder to make writable; the rows stay and are written once
// there is room. (A read-only folder is told as one above.)
TEST(MediaList, AFullDiskIsToldAsAFullDisk) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString data = dir.path() + "/data";
  ASSERT_TRUE(QDir().mkdir(data));
  testsupport::runOnSmallDisk(data.toStdString(), [&] {
    const QString a = touch(dir.path() + "/a.mp4");
    const QString path = data + "/downlaodedlist.xml";
    MediaList list{MediaListFile(path, true)};
    Messages messages;
    list.setPrompter(&messages);
    list.load();
    ASSERT_TRUE(testsupport::fillDisk(data.toStdString()));
    list.add({a, "http://site/a"});
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.shown.size(), 1);
    const QString told = messages.shown[0];
    EXPECT_TRUE(told.contains("\"" + path + "\": No space left on device")) << told.toStdString();
    EXPECT_TRUE(told.contains("free some space on that disk")) << told.toStdString();
    EXPECT_FALSE(told.contains("writable")) << told.toStdString();
    EXPECT_TRUE(list.unsaved());
    ASSERT_TRUE(QFile::remove(data + "/.filler"));
    list.saveAtExit();
    EXPECT_EQ(readListFile(path), (QVector<FileItem>{{"item", a, "http://site/a"}}));
  });
}

// Lists that fail in one step are told in one message naming each file and
// its reason; a list gone before the message is due is not named; each file
// is still told once a run. Mode bits do not stop root, so this runs as an
// ordinary user.
TEST(MediaList, ListsThatFailInOneStepAreToldInOneMessage) {
  testsupport::runAsOrdinaryUser([] {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + "/data";
    ASSERT_TRUE(QDir().mkdir(data));
    const QString a = touch(dir.path() + "/a.mp4");
    Messages messages;
    DownloadTaskList tasks(data + "/downloadtasklist.xml", nullptr);
    tasks.setPrompter(&messages);
    MediaList downloaded{MediaListFile(data + "/downlaodedlist.xml", true)};
    downloaded.setPrompter(&messages);
    auto* converted = new MediaList{MediaListFile(data + "/convertedlist.xml", false)};
    converted->setPrompter(&messages);
    // A row restored from the file stands still: nothing to analyse again.
    tasks.file().add("http://example.invalid/page");
    tasks.load();
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));

    tasks.saveAtExit();
    downloaded.add({a, "http://site/a"});
    converted->add({a, ""});
    delete converted;
    EXPECT_TRUE(messages.shown.isEmpty());  // told once the step is over
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.shown.size(), 1) << messages.shown.join("|").toStdString();
    const QString told = messages.shown[0];
    EXPECT_TRUE(told.startsWith("The lists could not be saved to \"" + data + "/downloadtasklist.xml\": ")) << told.toStdString();
    EXPECT_TRUE(told.contains(" and to \"" + data + "/downlaodedlist.xml\": Permission denied.")) << told.toStdString();
    EXPECT_FALSE(told.contains("convertedlist.xml")) << told.toStdString();
    EXPECT_TRUE(told.contains("please make the folder writable")) << told.toStdString();

    downloaded.add({a, "http://site/a2"});
    tasks.saveAtExit();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.shown.size(), 1);
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  });
}

// A message box runs an event loop of its own. A list that fails while a
// message about another is open is told after that one closes, not in a
// second message over it. Mode bits do not stop root, so this runs as an
// ordinary user.
TEST(MediaList, AFailureWhileAMessageIsOpenIsToldAfterItCloses) {
  testsupport::runAsOrdinaryUser([] {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + "/data";
    ASSERT_TRUE(QDir().mkdir(data));
    const QString a = touch(dir.path() + "/a.mp4");
    MediaList downloaded{MediaListFile(data + "/downlaodedlist.xml", true)};
    MediaList converted{MediaListFile(data + "/convertedlist.xml", false)};
    // Stands for a message box: while the first message is open, the other
    // list fails and events run.
    struct : Prompter {
      std::function<void()> whileOpen;
      int open = 0;
      int deepest = 0;
      QStringList shown;
      void showMessage(const QString& text) override {
        shown << text;
        deepest = std::max(deepest, ++open);
        if (whileOpen) std::exchange(whileOpen, nullptr)();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        --open;
      }
    } messages;
    downloaded.setPrompter(&messages);
    converted.setPrompter(&messages);
    messages.whileOpen = [&] { converted.add({a, ""}); };
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
    downloaded.add({a, "http://site/a"});
    for (int i = 0; i < 5 && messages.shown.size() < 2; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(messages.shown.size(), 2) << messages.shown.join("|").toStdString();
    EXPECT_EQ(messages.deepest, 1);
    EXPECT_TRUE(messages.shown[0].contains("downlaodedlist.xml"));
    EXPECT_TRUE(messages.shown[1].contains("convertedlist.xml"));
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  });
}

// Every change writes the whole list; elements of other names stay.
TEST(MediaList, WritingTheWholeListKeepsOtherElements) {
  QTemporaryDir dir;
  const QString a = touch(dir.path() + "/a.mp4");
  const QString b = touch(dir.path() + "/b.mp4");
  const QString list = dir.path() + "/convertedlist.xml";
  writeText(list, QString("<List><item filepath=\"%1\"/><note text=\"keep\"/><item filepath=\"%2\"/></List>")
                      .arg(a, b)
                      .toUtf8());
  MediaList media{MediaListFile(list, false)};
  ASSERT_EQ(media.load().size(), 2);
  media.add({a, ""});
  media.remove(a);
  EXPECT_EQ(readListFile(list), (QVector<FileItem>{{"note", "", ""}, {"item", b, ""}, {"item", a, ""}}));
}

TEST(MediaRename, NamesAreCheckedBeforeTheFileMoves) {
  QTemporaryDir dir;
  const QString clip = touch(dir.path() + "/clip.flv");
  touch(dir.path() + "/other.flv");
  struct Case {
    QString newName;
    mediafiles::RenameResult expected;
  } cases[] = {
      {"", mediafiles::RenameResult::Empty},
      {"   ", mediafiles::RenameResult::Empty},
      {"sub/x.flv", mediafiles::RenameResult::BadName},
      {"..", mediafiles::RenameResult::BadName},
      {"other.flv", mediafiles::RenameResult::Exists},
      {"clip.flv", mediafiles::RenameResult::Unchanged},
  };
  for (const Case& c : cases) {
    QString newPath;
    EXPECT_EQ(mediafiles::renameFile(clip, c.newName, &newPath), c.expected) << c.newName.toStdString();
    EXPECT_TRUE(QFileInfo::exists(clip));
    EXPECT_TRUE(newPath.isEmpty());
  }
  EXPECT_FALSE(mediafiles::renameMessage(mediafiles::RenameResult::Exists).isEmpty());

  QString newPath;
  EXPECT_EQ(mediafiles::renameFile(clip, "holiday.flv", &newPath), mediafiles::RenameResult::Renamed);
  EXPECT_EQ(newPath, dir.path() + "/holiday.flv");
  EXPECT_FALSE(QFileInfo::exists(clip));
  EXPECT_TRUE(QFileInfo::exists(newPath));
}

TEST(MediaRename, BusyFilesAreRefused) {
  QTemporaryDir dir;
  const QString clip = touch(dir.path() + "/clip.flv");
  mediafiles::acquireBusy(clip);
  EXPECT_EQ(mediafiles::renameFile(clip, "x.flv", nullptr), mediafiles::RenameResult::Busy);
  mediafiles::releaseBusy(clip);
  mediafiles::setPlayingCheck([&](const QString& p) { return p == clip; });
  EXPECT_EQ(mediafiles::renameFile(clip, "x.flv", nullptr), mediafiles::RenameResult::Busy);
  mediafiles::setPlayingCheck(nullptr);
  EXPECT_EQ(mediafiles::renameFile(clip, "x.flv", nullptr), mediafiles::RenameResult::Renamed);
}

TEST(MediaFactsTexts, DurationSizeAndResolution) {
  struct {
    quint64 us;
    const char* text;
  } durations[] = {{0, "00:00"},
                   {59'999'999, "00:59"},
                   {(59 * 60 + 59) * 1000000ull + 999999, "59:59"},
                   {3600 * 1000000ull, "01:00:00"},
                   {(23 * 3600 + 59 * 60 + 59) * 1000000ull, "23:59:59"},
                   {24 * 3600 * 1000000ull, ""}};
  for (const auto& d : durations) EXPECT_EQ(durationText(d.us), QString(d.text)) << d.us;
  EXPECT_EQ(sizeText(1048575), "0MB");
  EXPECT_EQ(sizeText(1048576), "1MB");
  EXPECT_EQ(sizeText(5LL << 32), "20480MB");  // sizes are 64-bit
  EXPECT_EQ(resolutionText(640, 360), "640*360");
  EXPECT_EQ(fileNameOf("/a/b/c.d.mp4"), "c.d.mp4");
}

TEST(MediaFacts, CopiedValuesAreIndependent) {
  MediafileInfo a;
  a.name = "n";
  a.path = "/p/n";
  a.duration = 7;
  a.width = 3;
  MediafileInfo b(a);
  b.name = "m";
  EXPECT_EQ(a.name, "n");
  EXPECT_EQ(b.path, "/p/n");
  EXPECT_EQ(b.duration, 7u);
  EXPECT_EQ(b.width, 3);
}

// The facts the rows show, against ffprobe.
TEST(MediaFacts, AgreeWithFfprobe) {
  QTemporaryDir dir;
  struct Case {
    QString path;
    QString format;
    bool video;
  } cases[] = {{dir.path() + "/clip.mp4", "MP4", true},
               {dir.path() + "/clip.flv", "FLV", true},
               {dir.path() + "/tone.mp3", "MP3", false}};
  ASSERT_TRUE(liststest::makeClip(cases[0].path, 1.0, "320x240"));
  ASSERT_EQ(testsupport::runProgram("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-i", cases[0].path, "-c:v",
                                               "flv1", "-c:a", "libmp3lame", "-ar", "44100", cases[1].path}),
            0);
  ASSERT_TRUE(liststest::makeTone(cases[2].path));
  for (const Case& c : cases) {
    const MediaFacts facts = readMediaFacts(c.path, kInfoEveryStream);
    const QJsonObject probe = testsupport::ffprobe(c.path);
    const QJsonObject v = testsupport::probeFirstStream(c.path, "video");
    EXPECT_EQ(facts.info.name, QFileInfo(c.path).fileName());
    EXPECT_EQ(facts.info.format, c.format);
    EXPECT_EQ(facts.fileSize, probe.value("format").toObject().value("size").toString().toLongLong());
    const double seconds = probe.value("format").toObject().value("duration").toString().toDouble();
    EXPECT_NEAR(facts.info.duration / 1e6, seconds, 0.1) << c.path.toStdString();
    EXPECT_EQ(facts.info.width, v.value("width").toInt());
    EXPECT_EQ(facts.info.height, v.value("height").toInt());
    EXPECT_EQ(facts.thumbnail.isNull(), !c.video);
    if (c.video) {
      EXPECT_EQ(facts.thumbnail.size(), QSize(v.value("width").toInt(), v.value("height").toInt()));
      // testsrc2 is colourful: a thumbnail of one flat colour means garbage
      EXPECT_NE(facts.thumbnail.pixel(10, 10), facts.thumbnail.pixel(facts.thumbnail.width() - 10,
                                                                      facts.thumbnail.height() / 2));
    }
  }
}

// A file whose headers give no length, or whose data stream, empty edit or
// multiplexing puts its start before its first picture or sound: the row's
// length is what its pictures and sound span, as the player and the
// converter read it, and is shown.
TEST(MediaFacts, TheLengthIsWhatThePicturesAndSoundSpan) {
  QString fragmentsMade;
  const struct {
    const char* name;
    QString path;
    QString expectedFrom;
  } cases[] = {{"fragmented MP4 of unknown length", pipetest::FragmentsOfUnknownLength(&fragmentsMade), fragmentsMade},
               {"TS whose data stream starts before its pictures", pipetest::DataStreamFirst(), {}},
               {"MP4 after an empty edit of 3 s", pipetest::AfterEmptyEdit(3), {}},
               {"short TS", pipetest::ShortTs(), {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.path.isEmpty());
    const double expected = pipetest::PacketSpan(c.expectedFrom.isEmpty() ? c.path : c.expectedFrom);
    const MediaFacts facts = readMediaFacts(c.path, kInfoEveryStream, false);
    EXPECT_NEAR(facts.info.duration / 1e6, expected, 0.03);
    EXPECT_EQ(durationText(facts.info.duration), QString("00:%1").arg(int(expected), 2, 10, QChar('0')));
  }
}

// The thumbnail is the picture at a third of the length, pixel for pixel
// close to what ffmpeg decodes there (the two scalers may round apart).
TEST(MediaFacts, ThumbnailMatchesFfmpegsPicture) {
  QTemporaryDir dir;
  const QString clip = dir.path() + "/clip.mkv";
  ASSERT_EQ(testsupport::runProgram("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                               "testsrc2=size=160x120:rate=25:duration=3", "-c:v", "libx264",
                                               "-g", "1", "-pix_fmt", "yuv420p", "-qp", "0", clip}),
            0);
  const QString png = dir.path() + "/ref.png";
  ASSERT_EQ(testsupport::runProgram("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-ss", "1", "-i", clip,
                                               "-frames:v", "1", png}),
            0);
  const MediaFacts facts = readMediaFacts(clip, kInfoEveryStream);
  const QImage ref = QImage(png).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(facts.thumbnail.size(), ref.size());
  // Mean difference per channel, and how many pixels are off by more than a
  // rounding step (edges of the chroma may land a pixel apart).
  double total = 0;
  int far = 0;
  for (int y = 0; y < ref.height(); ++y)
    for (int x = 0; x < ref.width(); ++x) {
      const QRgb p = facts.thumbnail.pixel(x, y), q = ref.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
      total += d;
      if (d > 40) ++far;
    }
  const int pixels = ref.width() * ref.height();
  EXPECT_LT(total / pixels, 6.0);
  EXPECT_LT(far, pixels / 50);
}

TEST(MediaFacts, AFileTheEngineCannotOpenKeepsNameAndSize) {
  QTemporaryDir dir;
  const QString junk = dir.path() + "/junk.mp4";
  writeText(junk, QByteArray(3 << 20, 'j'));
  const MediaFacts facts = readMediaFacts(junk, kInfoVideoAndAudio);
  EXPECT_EQ(facts.info.name, "junk.mp4");
  EXPECT_EQ(sizeText(facts.fileSize), "3MB");
  EXPECT_EQ(durationText(facts.info.duration), "00:00");
  EXPECT_EQ(resolutionText(facts.info.width, facts.info.height), "0*0");
  EXPECT_TRUE(facts.info.format.isEmpty());
  EXPECT_TRUE(facts.thumbnail.isNull());
  const MediaFacts gone = readMediaFacts(dir.path() + "/gone.mp4", kInfoVideoAndAudio);
  EXPECT_EQ(gone.fileSize, 0);
}

// A list keeps many thumbnails: the engine makes each as large as fits the
// size asked, in the picture's shape, rather than at the picture's own size
// (8 MiB for one 1080p frame).
TEST(MediaFacts, AThumbnailIsMadeAtTheSizeAsked) {
  QTemporaryDir dir;
  const QString clip = dir.path() + "/big.mp4";
  ASSERT_TRUE(liststest::makeClip(clip, 1.0, "1920x1080"));
  const MediaFacts facts = readMediaFacts(clip, kInfoEveryStream, true, QSize(118, 102));
  EXPECT_EQ(facts.info.width, 1920);
  EXPECT_EQ(facts.info.height, 1080);
  ASSERT_EQ(facts.thumbnail.size(), QSize(118, 66));
  EXPECT_NE(facts.thumbnail.pixel(5, 5), facts.thumbnail.pixel(110, 50));  // a picture, not a flat colour
}

class FactsReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(liststest::makeClip(clip, 1.0, "640x360"));
    writeText(junk, QByteArray(2 << 20, 'j'));
  }
  QTemporaryDir dir;
  const QString clip = dir.path() + "/clip.mp4";
  const QString junk = dir.path() + "/junk.mp4";
  const QSize size{60, 40};
  const QSize shaped{60, 33};  // the clip's 16:9 inside that size
};

TEST_F(FactsReader, HandsEveryFileBackInTheOrderAsked) {
  MediaFactsReader reader(size);
  QVector<quint64> keys;
  QVector<MediaFacts> facts;
  QObject::connect(&reader, &MediaFactsReader::factsRead, [&](quint64 key, const MediaFacts& f) {
    keys << key;
    facts << f;
  });
  reader.read({{7, clip, kInfoEveryStream}, {3, junk, kInfoVideoAndAudio}, {9, dir.path() + "/gone.mp4", 0}});
  EXPECT_TRUE(keys.isEmpty());  // handed back through the event loop, never during read()
  ASSERT_TRUE(liststest::waitFor([&] { return keys.size() == 3; }, 300000));
  EXPECT_EQ(keys, (QVector<quint64>{7, 3, 9}));
  EXPECT_EQ(resolutionText(facts[0].info.width, facts[0].info.height), "640*360");
  EXPECT_EQ(facts[0].info.format, "MP4");
  EXPECT_EQ(facts[0].thumbnail.size(), shaped);
  EXPECT_EQ(sizeText(facts[1].fileSize), "2MB");
  EXPECT_TRUE(facts[1].thumbnail.isNull());
  EXPECT_EQ(facts[2].fileSize, 0);
  EXPECT_EQ(reader.pending(), 0);

  // The run has ended with the queue; more files start another.
  reader.read({{11, clip, kInfoVideoAndAudio}});
  ASSERT_TRUE(liststest::waitFor([&] { return keys.size() == 4; }, 300000));
  EXPECT_EQ(keys.last(), 11u);
  EXPECT_EQ(facts.last().thumbnail.size(), shaped);
}

// Going away with files still queued (the program's end during a long
// list's start): nothing is handed back and the worker ends by itself.
TEST_F(FactsReader, ADestroyedReaderDropsWhatIsLeft) {
  int delivered = 0;
  {
    MediaFactsReader reader(size);
    QObject::connect(&reader, &MediaFactsReader::factsRead, [&] { ++delivered; });
    QVector<MediaFactsReader::Request> many;
    for (quint64 k = 0; k < 50; ++k) many.append({k, clip, kInfoEveryStream});
    reader.read(many);
    ASSERT_TRUE(liststest::waitFor([&] { return delivered > 0; }, 300000));
  }
  const int atEnd = delivered;
  EXPECT_TRUE(QUtilThread::waitForAllRuns(300000));
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, atEnd);
  EXPECT_LT(delivered, 50);
}

}  // namespace
