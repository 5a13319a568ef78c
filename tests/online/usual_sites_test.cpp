// The usual-sites file: cells by element name, rewrites that keep the rest
// of the file and replace it in one step, the home page address, and the
// pictures' file names.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <unistd.h>

#include "Online/usualsites.h"
#include "common/appdatafile.h"
#include "common/qianyutil.h"

namespace {

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// ASSERT needs a function returning void, and its failure ends only this helper, so the calling
// test carries on. The file is flushed and closed when the object goes out of scope.
void writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// Every test works in a temporary folder of its own, deleted with the fixture, so set-aside copies
// and leftovers cannot reach the next test.
class UsualSites : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs against a
    // folder that was not created.
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.path() + "/usualurl.xml";
  }
  // Wraps the elements in the declaration and root that the loader expects. It replaces the whole
  // file, so a test may call it again to start over.
  QString write(const QByteArray& body) {
    writeFile(m_path, "<?xml version='1.0' encoding='UTF-8'?>\n<UsualUrl>\n" + body + "</UsualUrl>\n");
    return m_path;
  }
  QTemporaryDir m_dir;
  QString m_path;
};

TEST(UsualSitesNames, CellNamesInOrderAndNothingOutside) {
  const char* const names[] = {"Url_one", "Url_two",  "Url_three", "Url_four",   "Url_five",   "Url_six",
                               "Url_seven", "Url_eight", "Url_nine", "Url_ten", "Url_eleven", "Url_twelve"};
  // The table above holds 12 names, so kCellCount must not grow past it without new entries. The
  // two functions are checked as inverses: 2 gives "Url_three" and "Url_three" gives 2.
  for (int i = 0; i < usualsites::kCellCount; ++i) {
    EXPECT_EQ(usualsites::tipName(i), names[i]);
    EXPECT_EQ(usualsites::cellIndex(names[i]), i);
  }
  // The values just below and just above the range 0 to 11, and one far outside, yield an empty
  // name.
  for (int i : {-1, 12, 100}) EXPECT_EQ(usualsites::tipName(i), QString()) << i;
  // Matching is case-sensitive, and an element that is no cell gives -1, which callers must test
  // before using it as an index.
  EXPECT_EQ(usualsites::cellIndex("url_one"), -1);
  EXPECT_EQ(usualsites::cellIndex("Url_One"), -1);
  EXPECT_EQ(usualsites::cellIndex("HomePage"), -1);
}

TEST_F(UsualSites, CellsFillFromTheirElementsOnly) {
  write("  <Url_three url='http://127.0.0.1/3' title='Three'/>\n"
        "  <Url_eleven url='http://127.0.0.1/11' title='Eleven'/>\n"
        "  <Url_one url='http://127.0.0.1/first' title='First'/>\n"
        "  <Url_one url='http://127.0.0.1/second' title='Second'/>\n"
        "  <Url_two url='http://127.0.0.1/two' title='Two'/>\n"
        "  <Url_two url='' title='Emptied'/>\n"
        "  <url_four url='http://127.0.0.1/4' title='case'/>\n"
        "  <Other url='http://127.0.0.1/x' title='x'/>\n"
        "  <Url_five title='no address'/>\n"
        "  <Url_six url='http://127.0.0.1/6'/>\n");
  // Among elements of the same name the last one with an address wins: Url_one ends as "second",
  // while the empty second Url_two leaves "two" in place. An element without an address leaves its
  // cell empty even if it has a title, but a missing title does not stop a site from loading.
  const QVector<usualsites::Site> sites = usualsites::load(m_path);
  ASSERT_EQ(sites.size(), 12);
  EXPECT_EQ(sites[0].url, "http://127.0.0.1/second");
  EXPECT_EQ(sites[0].title, "Second");
  EXPECT_EQ(sites[1].url, "http://127.0.0.1/two");  // a later empty address does not empty a cell
  EXPECT_EQ(sites[2].title, "Three");
  EXPECT_EQ(sites[3].url, "");
  EXPECT_EQ(sites[4].url, "");
  EXPECT_EQ(sites[5].url, "http://127.0.0.1/6");
  EXPECT_EQ(sites[5].title, "");
  EXPECT_EQ(sites[10].title, "Eleven");
  for (int i : {6, 7, 8, 9, 11}) EXPECT_TRUE(sites[i].url.isEmpty()) << i;
}

TEST_F(UsualSites, DamagedFilesAndFilesWithoutCellsAreSetAsideForTheShippedCopy) {
  // No shipped copy at first: the cells stay empty.
  QTemporaryDir shipped;
  // The override is global to the process and points the loader at an empty folder, so there is
  // nothing to fall back on until the test puts a file there.
  QIAnyUtil::overrideResourcePath(shipped.path());
  // A missing file is no error: the result still has its cells, all of them empty.
  for (const auto& s : usualsites::load(m_dir.path() + "/none.xml")) EXPECT_TRUE(s.url.isEmpty());
  const QByteArray contents[] = {
      "<UsualUrl><Url_one url='x'",                             // does not parse
      "<?xml version='1.0'?>\n<UsualUrl>\n</UsualUrl>\n",       // an empty root
      "<html><body><p>a page saved over it</p></body></html>",  // another root
      "<UsualUrl><HomePage url='http://127.0.0.1/'/></UsualUrl>",  // no cell at all
  };
  for (const QByteArray& content : contents) {
    SCOPED_TRACE(content.toStdString());
    // Each pass ends with a set-aside file and a shipped copy in place, and both must go before
    // the next content is tried without a fallback.
    QFile::remove(m_path + ".damaged");
    QFile::remove(shipped.path() + "/usualurl.xml");
    writeFile(m_path, content);
    for (const auto& s : usualsites::load(m_path)) EXPECT_TRUE(s.url.isEmpty());
    // The file is set aside, not lost, and nothing takes its place.
    EXPECT_FALSE(QFile::exists(m_path));
    // Moved with its content byte for byte, so whatever the person had in it can still be
    // recovered.
    EXPECT_EQ(readAll(m_path + ".damaged").toUtf8(), content);

    // With the shipped copy there, it takes the place of the set-aside file.
    QFile::remove(m_path + ".damaged");
    writeFile(shipped.path() + "/usualurl.xml", "<UsualUrl><Url_two url='http://127.0.0.1/2' title='Two'/></UsualUrl>");
    writeFile(m_path, content);
    // The replacement is read within the same load call, so the caller gets the shipped sites at
    // once and not only after a restart.
    EXPECT_EQ(usualsites::load(m_path)[1].url, "http://127.0.0.1/2");
    EXPECT_EQ(readAll(m_path + ".damaged").toUtf8(), content);
  }
}

TEST_F(UsualSites, RecordSetsEveryElementOfTheCellAndKeepsTheRest) {
  write("    <!-- kept -->\n"
        "    <HomePage url='http://127.0.0.1/home'/>\n"
        "    <Url_one url='http://127.0.0.1/a' title='A'>text<inner x='1'/></Url_one>\n"
        "    <Url_one url='http://127.0.0.1/b' title='B' extra='e'/>\n"
        "    <url_one url='keep' title='keep'/>\n"
        "    <Unknown z='1'/>\n"
        "    <Url_eleven url='' title=''/>\n");
  // Both Url_one elements must change. Loading takes the last one with an address, so updating
  // only the first would bring the old site back. The title holds & and <, which have to be
  // escaped on writing and restored on reading.
  ASSERT_TRUE(usualsites::record(m_path, 0, {"http://127.0.0.1/new", "New & <Site>"}));
  // The second record starts from the file the first one wrote, so anything lost in between would
  // show below.
  ASSERT_TRUE(usualsites::record(m_path, 10, {"http://127.0.0.1/11", "Eleven"}));

  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(readAll(m_path)));
  const QDomElement root = doc.documentElement();
  EXPECT_EQ(root.tagName(), "UsualUrl");
  int ones = 0;
  for (QDomElement e = root.firstChildElement("Url_one"); !e.isNull(); e = e.nextSiblingElement("Url_one")) {
    ++ones;
    EXPECT_EQ(e.attribute("url"), "http://127.0.0.1/new");
    EXPECT_EQ(e.attribute("title"), "New & <Site>");
  }
  // Without this count the loop above would also pass if the elements had vanished.
  EXPECT_EQ(ones, 2);
  EXPECT_EQ(root.firstChildElement("Url_one").text(), "text");
  EXPECT_EQ(root.firstChildElement("Url_one").firstChildElement("inner").attribute("x"), "1");
  EXPECT_EQ(root.firstChildElement("Url_one").nextSiblingElement("Url_one").attribute("extra"), "e");
  // The lower-case neighbour is a different element and keeps its values.
  EXPECT_EQ(root.firstChildElement("url_one").attribute("url"), "keep");
  EXPECT_EQ(root.firstChildElement("Unknown").attribute("z"), "1");
  EXPECT_EQ(root.firstChildElement("Url_eleven").attribute("title"), "Eleven");
  EXPECT_EQ(root.firstChildElement("HomePage").attribute("url"), "http://127.0.0.1/home");
  // Comment and declaration are compared as text, since the rewrite must carry over even the
  // declaration's single quotes.
  EXPECT_TRUE(readAll(m_path).contains("<!-- kept -->"));
  EXPECT_TRUE(readAll(m_path).startsWith("<?xml version='1.0' encoding='UTF-8'?>"));

  const QVector<usualsites::Site> sites = usualsites::load(m_path);
  EXPECT_EQ(sites[0].title, "New & <Site>");
  EXPECT_EQ(sites[10].url, "http://127.0.0.1/11");
  // Nothing but the file itself is left in the folder (no temporary files).
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"usualurl.xml"});
}

TEST_F(UsualSites, RecordWritesNothingItCannotDoWhole) {
  QTemporaryDir shipped;  // holds no copy to fall back on
  QIAnyUtil::overrideResourcePath(shipped.path());
  // No element for the cell: one is added, so the site is there next time.
  write("    <Url_two url='http://127.0.0.1/2' title='Two'/>\n");
  // A missing element is no obstacle as long as the file still holds another cell, and that other
  // cell must survive the addition.
  EXPECT_TRUE(usualsites::record(m_path, 0, {"http://127.0.0.1/1", "One"}));
  EXPECT_EQ(usualsites::load(m_path)[0].url, "http://127.0.0.1/1");
  EXPECT_EQ(usualsites::load(m_path)[1].url, "http://127.0.0.1/2");

  // A root without any cell, or no file at all: nothing written, and the
  // record says so.
  const QByteArray bare = "<?xml version='1.0'?>\n<UsualUrl/>\n";
  writeFile(m_path, bare);
  // The file has no cell, so it is moved aside as on loading. With no shipped copy to take its
  // place there is nothing to add to, and the call returns false.
  EXPECT_FALSE(usualsites::record(m_path, 0, {"http://127.0.0.1/1", "One"}));
  EXPECT_EQ(readAll(m_path + ".damaged").toUtf8(), bare);
  EXPECT_FALSE(QFile::exists(m_path));
  // A missing file is not created from the one site alone, which would leave a file without the
  // home page and the other cells.
  EXPECT_FALSE(usualsites::record(m_dir.path() + "/missing.xml", 0, {"http://127.0.0.1/1", "One"}));
  EXPECT_FALSE(QFile::exists(m_dir.path() + "/missing.xml"));
  EXPECT_FALSE(usualsites::record(m_path, 12, {"http://127.0.0.1/1", "One"}));
  QFile::remove(m_path + ".damaged");

  // A folder that cannot be written: the old file stays as it was.
  write("    <Url_one url='http://127.0.0.1/old' title='Old'/>\n");
  const QString before = readAll(m_path);
  // The folder's bits prevent a new file or a rename, and the file's own bits prevent writing in
  // place, so both ways of saving are closed.
  QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner);
  QFile::setPermissions(m_path, QFile::ReadOwner);
  // The result is kept and checked only after the permissions are restored, as the temporary
  // folder has to be writable again to be removed.
  const bool written = usualsites::record(m_path, 0, {"http://127.0.0.1/new", "New"});
  QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
  // Root is not bound by mode bits, so the write may succeed there and nothing is checked.
  if (::geteuid() != 0) {
    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(m_path), before);
  }
}

TEST_F(UsualSites, HomePageFromTheFile) {
  write("    <HomePage url=' http://127.0.0.1:5/youtube/ '/>\n    <Url_one url='u' title='t'/>\n");
  // Spaces around the address are trimmed, while its closing slash is kept.
  EXPECT_EQ(usualsites::homePage(m_path), "http://127.0.0.1:5/youtube/");
  write("    <Url_one url='u' title='t'/>\n");
  // No HomePage element and no file at all both give an empty string, so the caller has to supply
  // its own default.
  EXPECT_EQ(usualsites::homePage(m_path), "");
  EXPECT_EQ(usualsites::homePage(m_dir.path() + "/none.xml"), "");
}

TEST(UsualSitesPictures, NamesStayPlainFileNamesInTheFolder) {
  const QString hostile[] = {"../../../etc/passwd", "a/b", "a\\b", "..", ".", "", "   ",
                             QString("tab\there\nnew\x01line"), QString(600, 'x'),
                             QString::fromUtf8("Ünïcode ✓ title"), "$(rm -rf ~)", ".hidden"};
  // Collects every name, so that at the end 12 different titles must have given 12 different
  // names.
  QSet<QString> names;
  for (const QString& title : hostile) {
    const QString name = usualsites::thumbnailName(title);
    EXPECT_TRUE(name.startsWith("web_icon_")) << name.toStdString();
    EXPECT_TRUE(name.endsWith(".png")) << name.toStdString();
    EXPECT_FALSE(name.contains('/')) << name.toStdString();
    EXPECT_FALSE(name.contains('\\')) << name.toStdString();
    EXPECT_NE(name, "..") << name.toStdString();
    // Control characters lie below 0x20: the tab is 0x09, the newline 0x0A, and 0x01 stands in the
    // same title. None of them may reach the file name.
    for (const QChar c : name) EXPECT_GE(c.unicode(), 0x20) << name.toStdString();
    // Common file systems limit a name to 255 bytes, not characters, and a check mark alone takes
    // 3 in UTF-8. The prefix and ".png" use 13, so the title of 600 letters has to be cut to 242
    // or fewer.
    EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
    // An empty or blank title must still add something between prefix and suffix, or such titles
    // would all share the bare "web_icon_.png".
    EXPECT_GT(name.size(), QString("web_icon_.png").size()) << name.toStdString();
    // The same title always gives the same name.
    EXPECT_EQ(usualsites::thumbnailName(title), name);
    names.insert(name);

    QTemporaryDir home;
    const QString folder = QDir::cleanPath(home.path() + "/image/urlicon");
    // cleanPath resolves ".." in the text alone, so a name that climbs out would show in the
    // folder compared below without any file being created.
    const QString path = QDir::cleanPath(folder + "/" + name);
    EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << name.toStdString();
  }
  // Titles that clean to the same text still get pictures of their own.
  EXPECT_EQ(names.size(), int(sizeof(hostile) / sizeof(hostile[0])));
  // Merely dropping the slash would turn both titles into "ab", and one site's picture would
  // overwrite the other's.
  EXPECT_NE(usualsites::thumbnailName("a/b"), usualsites::thumbnailName("ab"));
  // A plain title passes through unchanged, which is what lets the shipped pictures be found by
  // title.
  EXPECT_EQ(usualsites::thumbnailName("YouTube"), "web_icon_YouTube.png");
  EXPECT_TRUE(usualsites::thumbnailPath("a/../../b").startsWith(appdata::folder() + "/image/urlicon/web_icon_"));
  EXPECT_EQ(QFileInfo(usualsites::thumbnailPath("a/../../b")).absolutePath(), appdata::folder() + "/image/urlicon");
}

TEST(UsualSitesShipped, EveryCellHasItsElementAndEverySiteItsPicture) {
  // Other tests point the resource path at temporary folders that are gone by now, so it is set
  // again before anything shipped is looked up.
  QIAnyUtil::overrideResourcePath(QStringLiteral(REELWARDEN_RUNTIME_DIR));
  const QString shipped = QStringLiteral(REELWARDEN_SOURCE_DIR) + "/src/Online/usualurl.xml";
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(readAll(shipped)));
  for (int i = 0; i < usualsites::kCellCount; ++i)
    EXPECT_FALSE(doc.documentElement().firstChildElement(usualsites::tipName(i)).isNull()) << i;
  EXPECT_TRUE(usualsites::homePage(shipped).startsWith("https://"));
  int sites = 0;
  for (const usualsites::Site& site : usualsites::load(shipped)) {
    // A cell without an address is one left free, so it has no picture to look for.
    if (site.url.isEmpty()) continue;
    ++sites;
    // The generator names pictures by the plain title; the names must agree.
    EXPECT_EQ(usualsites::thumbnailName(site.title), "web_icon_" + site.title + ".png");
    EXPECT_TRUE(QFile::exists(usualsites::shippedThumbnailPath(site.title))) << site.title.toStdString();
  }
  EXPECT_GE(sites, 4);
  EXPECT_LT(sites, 12);  // some cells are left for the person's own sites

  // The user's copies are seeded from the shipped ones, and not overwritten.
  const QString userFile = usualsites::filePath();
  EXPECT_TRUE(userFile.startsWith(appdata::folder()));
  // Asking for the path has already put the shipped file in place, so the two texts must match
  // before anything is recorded.
  EXPECT_EQ(readAll(userFile), readAll(shipped));
  const QVector<usualsites::Site> loaded = usualsites::load(userFile);
  // The first call copies the shipped pictures for the filled cells. The second, after one of them
  // has been overwritten with "mine", must leave that file alone, so a picture made by the user
  // survives a restart.
  usualsites::seedThumbnails(loaded);
  for (const usualsites::Site& site : loaded)
    if (!site.url.isEmpty()) {
      EXPECT_TRUE(QFile::exists(usualsites::thumbnailPath(site.title)));
    }
  // Called without a path, it has to give the same address as the shipped file.
  EXPECT_EQ(usualsites::homePage(), usualsites::homePage(shipped));
  writeFile(usualsites::thumbnailPath(loaded[0].title), "mine");
  usualsites::seedThumbnails(loaded);
  EXPECT_EQ(readAll(usualsites::thumbnailPath(loaded[0].title)), "mine");
}

}  // namespace
