// The catalogue file: what is read from it, what is written back, and what
// happens to a damaged copy.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <QSet>
#include <QTemporaryDir>

#include "Download/format/conversiontable.h"
#include "Download/format/formatcatalogue.h"
#include "common/appdatafile.h"
#include "common/qianyutil.h"
#include "format_test_support.h"

using formattest::entry;
using formattest::readFile;
using formattest::writeFile;

namespace {

// Flattens each entry to icon, name and flag joined by bars, so a whole page compares in a single
// EXPECT_EQ and a mismatch shows all three fields. An entry holding only an icon comes out as
// "/3.png||-".
QStringList names(const QList<FormatEntry>& entries) {
  QStringList out;
  for (const FormatEntry& e : entries) out << e.iconPath + "|" + e.itemName + "|" + (e.favorite ? "*" : "-");
  return out;
}

}  // namespace

// The separator is exactly three hyphens, so "A--B---c" splits after "A--B" and the single hyphen
// in "MPEG-4" splits nothing. A separator at either end gives an empty part, not the whole name.
TEST(FormatName, LabelAndIdentifier) {
  const struct {
    const char* name;
    const char* label;
    const char* identifier;
  } cases[] = {
      {"MP4---mp4", "MP4", "mp4"},
      {"mp4", "mp4", "mp4"},  // no separator: the whole name both ways
      {"MPEG-4", "MPEG-4", "MPEG-4"},
      {"HD AVI---x---havi", "HD AVI", "havi"},  // label to the first, identifier after the last
      {"---avi", "", "avi"},
      {"AVI---", "AVI", ""},
      {"", "", ""},
      {"A--B---c", "A--B", "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatname::label(c.name), c.label) << c.name;
    EXPECT_EQ(formatname::identifier(c.name), c.identifier) << c.name;
  }
}

// The typed text is matched untrimmed: " av" is found in "HD AVI" because the label has that
// blank, while "av " is not found in "AVI", which ends right after the I.
TEST(FormatName, SearchMatchesTheLabelLiterallyInAnyCase) {
  const struct {
    const char* name;
    const char* text;
    bool found;
  } cases[] = {
      {"MP4---mp4", "mp", true},
      {"iPhone MP4---mp4", "MP", true},
      {"AVI---mp4", "mp", false},  // only the label is searched
      {"AVI---avi", "", false},  // nothing typed: nothing is found
      {"AVI---avi", "   ", false},  // blanks are looked for like any other text
      {"AVI---avi", " av ", false},
      {"AVI---avi", "av ", false},
      {"HD  MKV---mkv", "  ", true},
      {"HD AVI---havi", " av", true},
      {"HD AVI---havi", "d a", true},
      {"H.264---mp4", ".", true},  // regular-expression characters are plain characters
      {"H264---mp4", ".", false},
      {"H264---mp4", "H.264", false},
      {"C++ (x)---mp4", "c++ (", true},
      {"AVI---avi", "a*", false},
      {"A*---avi", "a*", true},
      {"AVI---avi", "[a]", false},
      {"x[a]---avi", "[A]", true},
      {"AVI---avi", "\\", false},
      {"AVI---avi", "^A", false},
      {"AVI---avi", "A|Z", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatname::matchesSearch(c.name, c.text), c.found) << c.name << " / '" << c.text << "'";
}

// A category's children are read by position in threes: icon, name, flag. Seven children make two
// full tiles and a third with an icon, an empty name and no favourite flag. The Favorite element
// holds pairs instead, since being listed there already makes an entry a favourite.
TEST(FormatCatalogue, LoadTable) {
  const struct {
    const char* what;
    QByteArray xml;
    int page;
    QStringList expected;
  } cases[] = {
      {"seven children give three tiles, the last cut short",
       "<r><Video><a>/1.png</a><b>One---mp4</b><c>true</c><a>/2.png</a><b>Two---avi</b><c>false</c>"
       "<a>/3.png</a></Video></r>",
       ItemVideo,
       {"/1.png|One---mp4|*", "/2.png|Two---avi|-", "/3.png||-"}},
      {"a flag is set only by exactly true",
       "<r><Audio>" + entry("/1.png", "A---mp3", "True") + entry("/2.png", "B---mp3", "TRUE") +
           entry("/3.png", "C---mp3", " true") + entry("/4.png", "D---mp3", "") + entry("/5.png", "E---mp3", "true") +
           "</Audio></r>",
       ItemAudio,
       {"/1.png|A---mp3|-", "/2.png|B---mp3|-", "/3.png|C---mp3|-", "/4.png|D---mp3|-", "/5.png|E---mp3|*"}},
      {"only the first of two Video elements is read",
       "<r><Video>" + entry("/1.png", "First---mp4", "false") + "</Video><Video>" +
           entry("/2.png", "Second---avi", "true") + "</Video></r>",
       ItemVideo,
       {"/1.png|First---mp4|-"}},
      {"tags are compared case-sensitively",
       "<r><video>" + entry("/1.png", "A---mp4", "true") + "</video><Audio/></r>", ItemVideo, {}},
      {"Favorite in the middle is read in pairs, all favourites",
       "<r><Video>" + entry("/1.png", "A---mp4", "true") +
           "</Video><Favorite><p>/1.png</p><n>A---mp4</n><p>/9.png</p><n>Z---avi</n></Favorite><Audio/></r>",
       ItemFavorite,
       {"/1.png|A---mp4|*", "/9.png|Z---avi|*"}},
      {"entry element names are never looked at, comments and text are skipped",
       "<r><HD><!-- c --><x>/1.png</x>text<y>A---ts</y><z>true</z></HD></r>",
       ItemHD,
       {"/1.png|A---ts|*"}},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    const QString path = dir.path() + "/format.xml";
    writeFile(path, c.xml);
    // A new catalogue for each case, so entries from the previous file cannot leak into the next
    // one although the path is the same.
    FormatCatalogue catalogue;
    ASSERT_TRUE(catalogue.load(path)) << c.what;
    EXPECT_EQ(names(catalogue.entries(c.page)), c.expected) << c.what;
  }
}

// Compares the whole written file, so indentation, quoting, the declaration and the order of
// elements are all part of what save() must keep.
TEST(FormatCatalogue, SaveTable) {
  // Each case: the file as read, the flags the chooser ends with for the
  // Video page (by position), its favourites, and the whole file written.
  const struct {
    const char* what;
    QByteArray xml;
    // One flag for each tile that load() yields, including a tile cut short. In the last case the
    // second tile has only an icon, so its true flag has no element to go into and is dropped.
    QList<bool> videoFlags;
    // Handed to save() separately and not derived from the flags: the last case sets a flag and
    // still expects an empty Favorite element.
    QList<FormatEntry> favorites;
    QByteArray expected;
  } cases[] = {
      {"declaration without encoding written back as read; a flag without text becomes false",
       "<?xml version='1.0'?>\n<r><Video><i>/1.png</i><n>A---mp4</n><f/><i>/2.png</i><n>B---avi</n><f></f>"
       "</Video></r>",
       {false, true},
       {{"/2.png", "B---avi", true}},
       "<?xml version='1.0'?>\n<r>\n    <Video>\n        <i>/1.png</i>\n        <n>A---mp4</n>\n"
       "        <f>false</f>\n        <i>/2.png</i>\n        <n>B---avi</n>\n        <f>true</f>\n"
       "    </Video>\n    <Favorite>\n        <filepath>/2.png</filepath>\n        <name>B---avi</name>\n"
       "    </Favorite>\n</r>\n"},
      {"Favorite in the middle moves last; unknown elements stay in place; no declaration stays none",
       "<r><Keep a=\"1\">x</Keep><Video><i>/1.png</i><n>A---mp4</n><f>false</f></Video>"
       "<Favorite><p>/old.png</p><n>Old---avi</n></Favorite><Other/><Audio/></r>",
       {true},
       {{"/1.png", "A---mp4", true}},
       "<r>\n    <Keep a=\"1\">x</Keep>\n    <Video>\n        <i>/1.png</i>\n        <n>A---mp4</n>\n"
       "        <f>true</f>\n    </Video>\n    <Other/>\n    <Audio/>\n    <Favorite>\n"
       "        <filepath>/1.png</filepath>\n        <name>A---mp4</name>\n    </Favorite>\n</r>\n"},
      {"the second Video element is left as it was; a missing Favorite is created",
       "<?xml version='1.0' encoding='UTF-8'?><r><Video><i>/1.png</i><n>A---mp4</n><f>true</f></Video>"
       "<Video><i>/2.png</i><n>B---avi</n><f>true</f></Video></r>",
       {false},
       {},
       "<?xml version='1.0' encoding='UTF-8'?>\n<r>\n    <Video>\n        <i>/1.png</i>\n        <n>A---mp4</n>\n"
       "        <f>false</f>\n    </Video>\n    <Video>\n        <i>/2.png</i>\n        <n>B---avi</n>\n"
       "        <f>true</f>\n    </Video>\n    <Favorite/>\n</r>\n"},
      {"a declaration naming another encoding is made to name UTF-8, the text is UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><Video><i>/\xe9.png</i><n>\xe9---mp4</n><f>x</f></Video>"
       "<Favorite/></r>",
       {true},
       {{"/\xc3\xa9.png", "\xc3\xa9---mp4", true}},
       "<?xml version='1.0' encoding='UTF-8'?>\n<r>\n    <Video>\n        <i>/\xc3\xa9.png</i>\n"
       "        <n>\xc3\xa9---mp4</n>\n        <f>true</f>\n    </Video>\n    <Favorite>\n"
       "        <filepath>/\xc3\xa9.png</filepath>\n        <name>\xc3\xa9---mp4</name>\n    </Favorite>\n</r>\n"},
      {"stray markup in a flag is replaced by the flag; tiles past the elements write nothing",
       "<r><Video><i>/1.png</i><n>A---mp4</n><f><b>?</b>true</f><i>/2.png</i></Video></r>",
       {false, true},
       {},
       "<r>\n    <Video>\n        <i>/1.png</i>\n        <n>A---mp4</n>\n        <f>false</f>\n"
       "        <i>/2.png</i>\n    </Video>\n    <Favorite/>\n</r>\n"},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    const QString path = dir.path() + "/format.xml";
    writeFile(path, c.xml);
    FormatCatalogue catalogue;
    ASSERT_TRUE(catalogue.load(path)) << c.what;
    QList<FormatEntry> video = catalogue.entries(ItemVideo);
    // Has to stop the test on a mismatch, because the loop below indexes videoFlags by tile
    // position.
    ASSERT_EQ(video.size(), c.videoFlags.size()) << c.what;
    for (int i = 0; i < video.size(); ++i) video[i].favorite = c.videoFlags[i];
    // The position in this list stands for the page, so Video goes first and the others follow in
    // page order. ItemFavorite is the end of the loop, as favourites travel in their own argument.
    QList<QList<FormatEntry>> categories{video};
    for (int page = ItemAudio; page < ItemFavorite; ++page) categories << catalogue.entries(page);
    ASSERT_TRUE(catalogue.save(path, categories, c.favorites)) << c.what;
    EXPECT_EQ(QString::fromUtf8(readFile(path)), QString::fromUtf8(c.expected)) << c.what;
    // Nothing but the catalogue may remain in the folder, so a temporary file left behind by
    // save() fails here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"format.xml"}) << c.what;
  }
}

// Loads and saves without changing an entry, then compares bytes. The shipped file therefore has
// to be laid out just as save() writes it, and a hand edit with other indentation or with Favorite
// anywhere but last breaks this test.
TEST(FormatCatalogue, TheShippedFileIsWrittenBackUnchanged) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/format.xml";
  const QByteArray shipped = readFile(REELWARDEN_SOURCE_DIR "/src/Download/format/format.xml");
  // Ends the test if nothing was read, so the comparison at the end is made against real content.
  ASSERT_FALSE(shipped.isEmpty());
  writeFile(path, shipped);
  FormatCatalogue catalogue;
  ASSERT_TRUE(catalogue.load(path));
  QList<QList<FormatEntry>> categories;
  for (int page = 0; page < ItemFavorite; ++page) categories << catalogue.entries(page);
  ASSERT_TRUE(catalogue.save(path, categories, catalogue.entries(ItemFavorite)));
  EXPECT_EQ(readFile(path), shipped);
}

namespace {

// Moves of files into `dir` while `action` runs: an atomic rewrite is one.
int replacementsDuring(const QString& dir, const std::function<void()>& action) {
  // Non-blocking, because the loop below reads until the queue is empty; a blocking descriptor
  // would hang there once the last event had been taken.
  const int fd = inotify_init1(IN_NONBLOCK);
  // The watch must be in place before the action runs. The kernel queues the events meanwhile, so
  // they can be read afterwards from the same thread.
  const int watch = inotify_add_watch(fd, QFile::encodeName(dir).constData(),
                                      IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);
  action();
  int replaced = 0, inPlace = 0;
  // The buffer is read through inotify_event pointers, so it needs that type's alignment, which a
  // plain char array does not promise.
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    // One read can return several events of different lengths. Each is a fixed header followed by
    // len bytes of name, padding included, so the step to the next one is the sum of both.
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      const QString name = event->len ? QFile::decodeName(event->name) : QString();
      // Only a rename onto the final name counts. Creating, writing and closing a temporary file
      // under another name also raises events, and these are passed over.
      if ((event->mask & IN_MOVED_TO) && name == "format.xml") ++replaced;
      if ((event->mask & IN_CLOSE_WRITE) && name == "format.xml") ++inPlace;
      at += sizeof(inotify_event) + event->len;
    }
  }
  inotify_rm_watch(fd, watch);
  close(fd);
  // One rename gives 1 and one direct write gives -1. A rename together with a direct write also
  // gives -1, so a caller expecting 1 fails whenever the file was written in place.
  return inPlace ? -inPlace : replaced;  // a write in place is never atomic
}

}  // namespace

TEST(FormatChooserSave, OkAndCancelEachReplaceTheFileOnceAtomically) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/format.xml";
  writeFile(path, formattest::smallCatalogue());
  FormatChooser chooser;
  ASSERT_TRUE(chooser.load(path));
  chooser.showPage(ItemVideo);
  chooser.pressStar(ItemVideo, 1);
  EXPECT_EQ(replacementsDuring(dir.path(), [&] { chooser.finish(); }), 1);
  // The pattern spans the line break and indentation, which ties the flag to this very entry;
  // looking for a true flag alone could match another tile's.
  EXPECT_TRUE(readFile(path).contains("<n>AVI---avi</n>\n        <f>true</f>"));
  EXPECT_EQ(replacementsDuring(dir.path(), [&] { chooser.finish(); }), 1);  // unchanged: still written
}

TEST(FormatChooserSave, AFileThatCannotBeWrittenKeepsItsContent) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/format.xml";
  writeFile(path, formattest::smallCatalogue());
  FormatChooser chooser;
  ASSERT_TRUE(chooser.load(path));
  chooser.showPage(ItemAudio);
  chooser.pressStar(ItemAudio, 0);
  if (geteuid() != 0) {  // permissions do not stop root
    // On Linux a rename over a file needs write permission on the folder, not on the file. The
    // rename would go through here, so the refusal has to come from a check of the existing file.
    QFile::setPermissions(path, QFile::ReadOwner);
    EXPECT_FALSE(chooser.finish());
    EXPECT_EQ(readFile(path), formattest::smallCatalogue());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  }
  // A folder where the file should be cannot be replaced by it.
  QFile::remove(path);
  ASSERT_TRUE(QDir().mkdir(path));
  // The chooser still holds the loaded catalogue and its path after the first failure, so the same
  // object can be asked to save again.
  EXPECT_FALSE(chooser.finish());
  EXPECT_TRUE(QFileInfo(path).isDir());
}

// Keeps the two copies apart: the shipped one lives in a temporary folder of each test, the user's
// one in the application data folder, which the tests share and which must therefore be emptied
// first.
class UserCopy : public ::testing::Test {
 protected:
  // Also called by hand between the cases of a table. It clears only the user's folder; the
  // shipped copy and the recorded messages stay, so those tests reset them themselves.
  void SetUp() override {
    QIAnyUtil::overrideResourcePath(m_shipped.path());
    QFile::remove(user());
    // The trailing wildcard also catches "format.xml.damaged", which an earlier case may have left
    // behind.
    for (const QString& name : QDir(appdata::folder()).entryList({"format.xml*"}, QDir::Files))
      QFile::remove(appdata::folder() + "/" + name);
  }
  QString user() const { return appdata::folder() + "/format.xml"; }
  QString shipped() const { return m_shipped.path() + "/format.xml"; }
  QTemporaryDir m_shipped;
  formattest::RecordingPrompter m_prompter;
};

TEST_F(UserCopy, FirstUseSeedsFromTheShippedCopyWithoutAWord) {
  writeFile(shipped(), formattest::smallCatalogue());
  FormatChooser chooser;
  ASSERT_TRUE(chooser.loadUserCopy(&m_prompter));
  EXPECT_TRUE(m_prompter.messages.isEmpty());
  EXPECT_EQ(chooser.tiles(ItemVideo).size(), 2);
  EXPECT_EQ(readFile(user()), formattest::smallCatalogue());
  // Saves go to the user's copy; the shipped one is never written.
  chooser.showPage(ItemVideo);
  chooser.pressStar(ItemVideo, 1);
  ASSERT_TRUE(chooser.finish());
  EXPECT_EQ(readFile(shipped()), formattest::smallCatalogue());
  EXPECT_NE(readFile(user()), formattest::smallCatalogue());
}

// The three contents fail at different points: the first is cut off, the second has no root
// element, and the third is well-formed XML that lacks any category. All must end the same way,
// with loading still reported as a success.
TEST_F(UserCopy, BrokenCopyIsSetAsideAndTheShippedOneUsedWithAMessage) {
  const struct {
    const char* what;
    QByteArray user;
  } cases[] = {
      {"does not parse", "<Format><Video><i>/1.png</i>"},
      {"empty file", ""},
      {"no category element", "<?xml version='1.0'?><Format/>"},
  };
  for (const auto& c : cases) {
    SetUp();
    m_prompter.messages.clear();
    writeFile(shipped(), formattest::smallCatalogue());
    writeFile(user(), c.user);
    FormatChooser chooser;
    ASSERT_TRUE(chooser.loadUserCopy(&m_prompter)) << c.what;
    EXPECT_EQ(chooser.problem(), FormatCatalogue::Problem::Replaced) << c.what;
    EXPECT_EQ(chooser.tiles(ItemVideo).size(), 2) << c.what;
    EXPECT_EQ(chooser.tiles(ItemFavorite).size(), 2) << c.what;
    ASSERT_EQ(m_prompter.messages.size(), 1) << c.what;
    EXPECT_TRUE(m_prompter.messages[0].contains(user() + ".damaged")) << c.what;
    // The damaged bytes are kept exactly under the new name, while the shipped content takes over
    // the user's file name.
    EXPECT_EQ(readFile(user() + ".damaged"), c.user) << c.what;
    EXPECT_EQ(readFile(user()), formattest::smallCatalogue()) << c.what;
  }
}

TEST_F(UserCopy, NoUsableCatalogueAtAllIsSaid) {
  const struct {
    const char* what;
    bool shippedThere;
    QByteArray shippedContent;
    bool userThere;
  } cases[] = {
      {"neither copy", false, "", false},
      {"shipped copy damaged", true, "<Format>", false},
      {"both damaged", true, "<Format>", true},
  };
  for (const auto& c : cases) {
    SetUp();
    m_prompter.messages.clear();
    // The shipped folder lives as long as the test and SetUp() does not empty it, so the file from
    // the previous case has to go by hand.
    QFile::remove(shipped());
    if (c.shippedThere) writeFile(shipped(), c.shippedContent);
    if (c.userThere) writeFile(user(), "<x");
    FormatChooser chooser;
    EXPECT_FALSE(chooser.loadUserCopy(&m_prompter)) << c.what;
    EXPECT_EQ(chooser.problem(), FormatCatalogue::Problem::Unusable) << c.what;
    // Exactly one message is expected, even when both copies are damaged; setting the user's copy
    // aside is not announced separately.
    EXPECT_EQ(m_prompter.messages, QStringList{FormatCatalogue::unusableMessage()}) << c.what;
    for (int page = 0; page < FormatChooser::kPageCount; ++page) EXPECT_TRUE(chooser.tiles(page).isEmpty());
    EXPECT_FALSE(chooser.finish()) << c.what;  // nothing read, nothing written
  }
}

// Ties the shipped catalogue to the conversion table in both directions, so adding a format to one
// of them without the other fails here.
TEST(ShippedCatalogue, CoversTheConversionTableExactly) {
  FormatCatalogue catalogue;
  ASSERT_TRUE(catalogue.load(REELWARDEN_SOURCE_DIR "/src/Download/format/format.xml"));
  QSet<QString> handedOut;
  QSet<QString> icons;
  QSet<QString> starred;
  for (int page = 0; page < ItemFavorite; ++page) {
    EXPECT_FALSE(catalogue.entries(page).isEmpty()) << FormatCatalogue::categoryTag(page).toStdString();
    for (const FormatEntry& e : catalogue.entries(page)) {
      const QString id = formatname::identifier(e.itemName);
      // Checked on its own because a name without the separator is its own identifier: a bare
      // "mp4" would pass the lookup below.
      EXPECT_TRUE(e.itemName.contains("---")) << e.itemName.toStdString();
      EXPECT_NE(conversion::find(id), nullptr) << e.itemName.toStdString();
      EXPECT_EQ(id, id.toLower()) << e.itemName.toStdString();
      // A set, so several tiles may share one identifier; icons, in contrast, must be unique, as
      // favourites are matched to their entries by icon path.
      handedOut.insert(id);
      EXPECT_FALSE(icons.contains(e.iconPath)) << "icon used twice: " << e.iconPath.toStdString();
      icons.insert(e.iconPath);
      EXPECT_TRUE(e.iconPath.startsWith("/image/format/")) << e.iconPath.toStdString();
      if (e.favorite) starred.insert(e.iconPath);
    }
  }
  const QStringList table = conversion::identifiers();
  // Set equality catches an identifier of the table that no tile offers as well as a tile whose
  // identifier the table lacks.
  EXPECT_EQ(handedOut, QSet<QString>(table.begin(), table.end()));

  // The favourites agree with the flags, each with the name of its entry.
  QSet<QString> listed;
  for (const FormatEntry& f : catalogue.entries(ItemFavorite)) {
    EXPECT_TRUE(icons.contains(f.iconPath)) << f.iconPath.toStdString();
    listed.insert(f.iconPath);
  }
  // A starred entry missing from the Favorite element fails here, and so does a listed one whose
  // flag is not true.
  EXPECT_EQ(listed, starred);
  // Without this, a catalogue with no favourites at all would pass, since two empty sets are
  // equal.
  EXPECT_FALSE(listed.isEmpty());
}
