// Whole-document XML reads and atomic writes.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/appdatafile.h"
#include "common/qianyutil.h"
#include "common/xmlfile.h"

namespace {
// Decodes the file as UTF-8, so the comparisons below are made on characters rather than raw
// bytes. A file that can't be opened gives a null string, which compares equal to "", so a check
// against non-empty text also fails when the file is absent.
QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
}  // namespace

// Takes one path through the three outcomes in turn. The order matters: Missing can be seen only
// before the file is first written, and the damaged step comes last because it moves the file
// away.
TEST(XmlFile, LoadReportsEachOutcome) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/list.xml";
  QDomDocument document;
  EXPECT_EQ(xmlfile::load(path, &document), xmlfile::LoadResult::Missing);

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<list><item>1</item></list>");
  // Closing flushes QFile's buffer; load opens the path by itself and would otherwise find less
  // than was written.
  file.close();
  ASSERT_EQ(xmlfile::load(path, &document), xmlfile::LoadResult::Loaded);
  EXPECT_EQ(document.documentElement().firstChildElement("item").text(), "1");

  // Truncate drops the earlier, longer text, so the file now really ends inside the closing tag.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("<list><item>1</it");
  file.close();
  QString movedTo;
  EXPECT_EQ(xmlfile::load(path, &document, &movedTo), xmlfile::LoadResult::Damaged);
  // A damaged file is moved, not deleted: the old path becomes free, and the unreadable bytes stay
  // available under the reported name.
  EXPECT_EQ(movedTo, path + ".damaged");
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(readAll(movedTo), "<list><item>1</it");
}

TEST(XmlFile, SaveWritesUtf8WithIndentFourAndLeavesNoTemporaryFile) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/out.xml";
  QDomDocument document;
  QDomElement root = document.createElement("root");
  document.appendChild(root);
  QDomElement child = document.createElement("name");
  // Characters outside ASCII make a save in another encoding show up as different text when it is
  // read back as UTF-8.
  child.appendChild(document.createTextNode("Ünïcode 下载"));
  root.appendChild(child);
  ASSERT_TRUE(xmlfile::save(path, document));
  // The document was built without a declaration node, so the first line of the file comes from
  // save itself.
  EXPECT_EQ(readAll(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n    <name>Ünïcode 下载</name>\n</root>\n");
  // Comparing the whole listing, rather than looking for one name, makes a leftover working file
  // fail the check.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.xml"});
}

TEST(XmlFile, SaveIntoAMissingFolderFailsWithoutCreatingIt) {
  QTemporaryDir dir;
  QDomDocument document;
  document.appendChild(document.createElement("root"));
  // The parent folder is the missing part here. Save has to report false and must not make the
  // folder on the way.
  EXPECT_FALSE(xmlfile::save(dir.path() + "/absent/out.xml", document));
  EXPECT_FALSE(QDir(dir.path() + "/absent").exists());
}

TEST(AppData, WritableCopyIsSeededOnceFromTheShippedOne) {
  QTemporaryDir appDir;
  // Has to come before the appdata calls: the list.xml written into this folder is the shipped
  // copy they seed from.
  QIAnyUtil::overrideResourcePath(appDir.path());
  QFile shipped(appDir.path() + "/list.xml");
  ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
  shipped.write("<shipped/>");
  shipped.close();
  // The shipped file is made read-only because a plain file copy carries permissions along; the
  // check for WriteOwner below would catch a copy the user can't edit.
  shipped.setPermissions(QFile::ReadOwner);

  const QString writable = appdata::writablePath("list.xml");
  EXPECT_TRUE(writable.startsWith(appdata::folder()));
  EXPECT_EQ(readAll(writable), "<shipped/>");
  EXPECT_TRUE(QFile::permissions(writable) & QFile::WriteOwner);

  QFile user(writable);
  ASSERT_TRUE(user.open(QIODevice::WriteOnly | QIODevice::Truncate));
  user.write("<mine/>");
  user.close();
  // The second call finds a copy already there and must leave it alone. Seeding again would put
  // "<shipped/>" over the user's "<mine/>".
  EXPECT_EQ(readAll(appdata::writablePath("list.xml")), "<mine/>");
  EXPECT_FALSE(appdata::seedFromShipped("not-shipped.xml"));
}

TEST(XmlFile, ListFileWithAnotherRootIsSetAsideLikeADamagedOne) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/list.xml";
  struct Case {
    const char* content;
    xmlfile::LoadResult expected;
  } cases[] = {
      {"<VideoList><Video/></VideoList>", xmlfile::LoadResult::Loaded},
      {"<VideoList/>", xmlfile::LoadResult::Loaded},
      {"<Other><Video/></Other>", xmlfile::LoadResult::Damaged},
      {"<VideoList><Vid", xmlfile::LoadResult::Damaged},
  };
  for (const Case& c : cases) {
    // Both names are cleared before each case, so a ".damaged" file left by the previous one can
    // neither get in the way of the move nor pass for this case's result.
    QFile::remove(path);
    QFile::remove(path + ".damaged");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content);
    file.close();
    QDomDocument document;
    QString movedTo;
    EXPECT_EQ(xmlfile::loadWithRoot(path, "VideoList", &document, &movedTo), c.expected)
        << c.content;
    if (c.expected == xmlfile::LoadResult::Damaged) {
      EXPECT_FALSE(QFile::exists(path)) << c.content;
      EXPECT_EQ(readAll(movedTo), c.content);
      // The "Other" case is well-formed XML, so a parse alone would have filled the document.
      // After a refusal the caller must be left with no root element to work on.
      EXPECT_TRUE(document.documentElement().isNull()) << c.content;
    } else {
      EXPECT_EQ(document.documentElement().tagName(), "VideoList");
    }
  }
}

TEST(XmlFile, EmptyDocumentSavesWithDeclarationAndTellsItHasNoChild) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/list.xml";
  QDomDocument document = xmlfile::emptyDocument("VideoList");
  EXPECT_FALSE(xmlfile::hasChildElement(document));
  ASSERT_TRUE(xmlfile::save(path, document));
  EXPECT_EQ(readAll(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VideoList/>\n");
  // QDom objects are handles to shared nodes, so appending to the temporary returned by
  // documentElement() changes the document itself.
  document.documentElement().appendChild(document.createElement("Video"));
  EXPECT_TRUE(xmlfile::hasChildElement(document));
}

TEST(XmlFile, SaveKeepsTheDeclarationAsReadWhenAsked) {
  const struct {
    const char* what;
    // Bytes rather than a QString, because the ISO-8859-1 case holds the single byte E9, which is
    // not valid UTF-8. It must come out as C3 A9 under a declaration that names UTF-8, so label
    // and content agree.
    QByteArray in;
    xmlfile::Declaration declaration;
    QString out;
  } cases[] = {
      {"own declaration kept", "<?xml version='1.0'?><r/>", xmlfile::Declaration::AsRead,
       "<?xml version='1.0'?>\n<r/>\n"},
      {"no declaration stays without", "<r>x</r>", xmlfile::Declaration::AsRead, "<r>x</r>\n"},
      {"standalone kept", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><r/>",
       xmlfile::Declaration::AsRead, "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n<r/>\n"},
      {"another encoding is written as UTF-8 and says so",
       "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xe9</r>", xmlfile::Declaration::AsRead,
       QString::fromUtf8("<?xml version='1.0' encoding='UTF-8'?>\n<r>\xc3\xa9</r>\n")},
      {"the default writes a fresh UTF-8 declaration", "<?xml version='1.0'?><r/>", xmlfile::Declaration::Utf8,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>\n"},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    const QString path = dir.path() + "/d.xml";
    QFile file(path);
    // The cases share one path, and Truncate keeps the tail of a longer earlier file from
    // following a shorter text.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.in);
    file.close();
    QDomDocument document;
    ASSERT_EQ(xmlfile::load(path, &document), xmlfile::LoadResult::Loaded) << c.what;
    ASSERT_TRUE(xmlfile::save(path, document, c.declaration)) << c.what;
    EXPECT_EQ(readAll(path), c.out) << c.what;
  }
}

// Depth counts nested elements: a depth of 3 gives three opening tags, "leaf" and three closing
// tags. The cases sit on both sides of the limit, kMaxDepth loading and kMaxDepth + 1 being set
// aside, and 300000 goes far beyond it.
TEST(XmlFile, NestingIsAcceptedUpToTheLimitAndSetAsideBeyondIt) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/list.xml";
  struct Case {
    int depth;
    xmlfile::LoadResult expected;
  } cases[] = {
      {1, xmlfile::LoadResult::Loaded},
      {xmlfile::kMaxDepth, xmlfile::LoadResult::Loaded},
      {xmlfile::kMaxDepth + 1, xmlfile::LoadResult::Damaged},
      {300000, xmlfile::LoadResult::Damaged},
  };
  for (const Case& c : cases) {
    QFile::remove(path);
    QFile::remove(path + ".damaged");
    QByteArray text = "<?xml version='1.0'?>\n";
    for (int i = 0; i < c.depth; ++i) text += "<a x='1'>";
    text += "leaf";
    for (int i = 0; i < c.depth; ++i) text += "</a>";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QDomDocument document;
    QString movedTo;
    EXPECT_EQ(xmlfile::load(path, &document, &movedTo), c.expected) << c.depth;
    if (c.expected == xmlfile::LoadResult::Loaded) {
      // text() gathers the text of all descendants, so finding "leaf" shows that the tree was read
      // down to its innermost element.
      EXPECT_EQ(document.documentElement().text(), "leaf") << c.depth;
    } else {
      EXPECT_TRUE(document.isNull()) << c.depth;
      // Compared as bytes with what was written: a file refused for its depth is well formed and
      // must be set aside unchanged.
      EXPECT_EQ(readAll(movedTo).toUtf8(), text) << c.depth;
    }
  }
}
