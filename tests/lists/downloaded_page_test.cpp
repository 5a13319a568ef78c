// The downloaded list page offscreen: adding, loading, deleting, searching,
// the menu and its actions, renames and conversions from a row, each step
// checked against "downlaodedlist.xml" as it lies on disk.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "../common/widget_test_support.h"
#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downedvideoinfowidget.h"
#include "Download/downloaded/listedfilekind.h"
#include "Download/downloaded/downloadedwidget.h"
#include "Download/downloaded/mediafilenames.h"
#include "Download/format/formatwidget.h"
#include "common/deletetipdialog.h"
#include "common/qimagebutton.h"
#include "common/qsliderctrl.h"
#include "common/retractlabel.h"
#include "list_pages_support.h"
#include "lists_support.h"

namespace {

using liststest::FileItem;
using liststest::pathsIn;
using liststest::readListFile;
using liststest::writeFile;

// Each test gets its own folder and desktop recorder. Pages made inside a test body are destroyed
// before these members, so the files outlive the pages that list them.
class DownloadedPage : public ::testing::Test {
 protected:
  // Begins each test with empty lists, working from the temporary folder. Tests that need the
  // delete confirmation switch it on themselves afterwards.
  void SetUp() override {
    liststest::startEmptyLists(dir.path());
  }
  QString file(const QString& name) { return writeFile(dir.path() + "/" + name); }
  QString listPath() const { return MediaListFile::downloadedListPath(); }
  // Order and repeats are kept, so a comparison also shows a row in the wrong place or listed
  // twice.
  static QStringList names(const QList<VideoConvertBar*>& rows) {
    QStringList n;
    for (auto* r : rows) n << r->getVideoName();
    return n;
  }

  QTemporaryDir dir;
  liststest::RecordingDesktop desktop;
};

// Three ways lead into the list, a finished download, a drop and Import, and all of them append.
// None looks for a path that is listed already.
TEST_F(DownloadedPage, AddingRowsWritesTheFileAndCounts) {
  DownloadedWidget page;
  QSignalSpy counts(&page, &DownloadedWidget::emitDownedCount);
  QSignalSpy emptiness(&page, &DownloadedWidget::emitChangeShowWindow);
  const QString a = file("a.mp4"), b = file("b.flv");

  page.addNewItemBar(a, "http://site/watch?a");
  EXPECT_EQ(readListFile(listPath()), (QVector<FileItem>{{"item", a, "http://site/watch?a"}}));
  EXPECT_EQ(counts.last().at(0).toInt(), 1);
  // This signal marks the change between an empty and a filled page. The first row causes it, and
  // the total stays at 1 when the drop adds more.
  EXPECT_EQ(emptiness.count(), 1);
  EXPECT_EQ(page.m_labTotalCount->text(), "Total: 1 Video(s)");

  page.AddDragFiles({a, b, b});  // a is listed already; repeats in the drop are kept
  EXPECT_EQ(pathsIn(listPath()), (QStringList{a, b, b}));
  // Dropped files come without a source address, so their items carry an empty one.
  EXPECT_EQ(readListFile(listPath()).last().url, "");
  EXPECT_EQ(emptiness.count(), 1);
  EXPECT_EQ(counts.last().at(0).toInt(), 3);

  liststest::RecordingPrompter prompter;
  // The recorder answers the file question of Import with this list, so no file dialog opens. An
  // empty list, as used further down, stands for a cancelled choice and must change nothing.
  prompter.files = QStringList{a};
  page.setPrompter(&prompter);
  page.OnACtionImport();  // importing adds again
  EXPECT_EQ(pathsIn(listPath()), (QStringList{a, b, b, a}));
  EXPECT_EQ(page.allRows().size(), 4);
  prompter.files.clear();
  page.OnACtionImport();  // cancelled
  EXPECT_EQ(page.allRows().size(), 4);
}

TEST_F(DownloadedPage, LoadingDropsGoneFilesAndKeepsTheRest) {
  const QString a = file("a.mp4"), gone = dir.path() + "/gone.mp4", c = file("c.mkv");
  {
    // Written through MediaListFile before any page exists, so the page meets the list as a new
    // start would. The block ends the writer's life before the load.
    const MediaListFile list(listPath(), true);
    list.add({a, "http://x/a"});
    list.add({gone, ""});
    list.add({c, ""});
  }
  DownloadedWidget page;
  QSignalSpy counts(&page, &DownloadedWidget::emitDownedCount);
  QSignalSpy emptiness(&page, &DownloadedWidget::emitChangeShowWindow);
  // The missing file loses both its row and its item in the same load, and the address of a
  // survives the rewrite.
  page.InitVideoConbarList();
  EXPECT_EQ(names(page.allRows()), (QStringList{"a.mp4", "c.mkv"}));
  EXPECT_EQ(page.allRows()[0]->getURL(), "http://x/a");
  EXPECT_EQ(pathsIn(listPath()), (QStringList{a, c}));
  // Two rows but one signal: the count is sent once, after the load. The assertion guards the
  // at(0) on the next line.
  ASSERT_EQ(counts.count(), 1);
  EXPECT_EQ(counts.at(0).at(0).toInt(), 2);
  // Loading does not report a change of emptiness, so whoever shows the page has to go by the
  // count after a load.
  EXPECT_EQ(emptiness.count(), 0);
  EXPECT_EQ(page.m_labTotalCount->text(), "Total: 2 Video(s)");
}

// A list that cannot be parsed is kept under another name instead of being overwritten, and the
// page stays usable.
TEST_F(DownloadedPage, ADamagedListIsSetAsideAndTheListStartsEmpty) {
  writeFile(listPath());  // 16 bytes of 'x': not XML
  DownloadedWidget page;
  page.InitVideoConbarList();
  EXPECT_TRUE(page.allRows().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(listPath() + ".damaged"));
  const QString a = file("a.mp4");
  // The first add after the damage starts a new list, holding this item alone.
  page.addNewItemBar(a, "");
  EXPECT_EQ(pathsIn(listPath()), QStringList{a});
}

TEST_F(DownloadedPage, DeletionsAsTheFileSeesThem) {
  const QString a = file("a.mp4"), b = file("b.mp4"), c = file("c.mp4");
  DownloadedWidget page;
  page.resize(800, 500);
  page.show();
  // The rows become a, b, a, c; the repeated path is what makes the order of deletions visible.
  for (const QString& p : {a, b, a, c}) page.addNewItemBar(p, "");
  // The spies come after the adds, so they record the deletions alone.
  QSignalSpy counts(&page, &DownloadedWidget::emitDownedCount);
  QSignalSpy emptiness(&page, &DownloadedWidget::emitChangeShowWindow);

  // One expected list serves twice: its paths must equal the file and its length the number of
  // rows. The steps build on each other and cannot be reordered.
  struct Step {
    const char* what;
    std::function<void()> act;
    QStringList expected;
  } steps[] = {
      {"menu Delete on the second a removes the first a item",
       [&] {
         // Row 2 is the second a, yet the file gives up its first a item: a, b, a, c on disk
         // becomes b, a, c, while the rows read a, b, c. The two orders differ from here until the
         // next step removes the remaining a.
         widgettest::press(page.allRows()[2]);
         page.OnACtionDelete();
       },
       {b, a, c}},
      // rows are a, b, c now: the first item of a's path goes
      {"a row's own delete button", [&] { page.allRows()[0]->m_btnClose->click(); }, {b, c}},
      {"delete with nothing selected changes nothing", [&] { page.OnACtionDelete(); }, {b, c}},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(pathsIn(listPath()), s.expected) << s.what;
    EXPECT_EQ(page.allRows().size(), s.expected.size()) << s.what;
  }
  // Removed rows are freed by a deferred delete, which needs an event loop to be carried out. None
  // runs here, so the test delivers those events itself; without this line the child count below
  // would still include the removed rows.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page.m_scrollAreaWidget->findChildren<VideoConvertBar*>().size(), 2);

  page.OnACtionDeleteAll();
  // With no search set, deleting all rows removes the list file itself.
  EXPECT_FALSE(QFileInfo::exists(listPath()));
  EXPECT_EQ(counts.last().at(0).toInt(), 0);
  EXPECT_EQ(emptiness.count(), 1);
  EXPECT_EQ(page.selectedRow(), nullptr);
  // media files are never deleted
  for (const QString& p : {a, b, c}) EXPECT_TRUE(QFileInfo::exists(p));
}

// Searching here ignores case, unlike the converted page: "abc" finds both ABC.flv and xabcx.mp4.
TEST_F(DownloadedPage, SearchAndDeleteAllWithASearch) {
  DownloadedWidget page;
  const QString abc = file("ABC.flv"), xabcx = file("xabcx.mp4"), ab = file("ab.mp4");
  for (const QString& p : {abc, xabcx, ab}) page.addNewItemBar(p, "");
  QSignalSpy counts(&page, &DownloadedWidget::emitDownedCount);

  page.m_searchEdit->setText("abc");
  EXPECT_EQ(names(page.visibleRows()), (QStringList{"ABC.flv", "xabcx.mp4"}));
  // The label tells how many rows the search shows, 2, while the signal on the next line still
  // carries the full count, 3.
  EXPECT_EQ(page.m_labTotalCount->text(), "Total: 2 Video(s)");
  EXPECT_EQ(counts.last().at(0).toInt(), 3);
  EXPECT_TRUE(page.m_labelMeg->isHidden());

  page.m_searchEdit->setText("zzz");
  // The hint appears when a search matches nothing, and was hidden while there were matches.
  EXPECT_FALSE(page.m_labelMeg->isHidden());
  EXPECT_EQ(page.m_labelMeg->text(), "Oops! No videos found. Please try again with other words.");
  page.m_searchEdit->setText("abc");

  // With a search set, the action takes the matching rows alone, so ab.mp4 keeps its row and item.
  // It stays hidden under "abc", which is why the label reads 0 until the search is cleared.
  page.OnACtionDeleteAll();
  EXPECT_EQ(pathsIn(listPath()), QStringList{ab});
  EXPECT_EQ(names(page.allRows()), QStringList{"ab.mp4"});
  EXPECT_EQ(page.m_labTotalCount->text(), "Total: 0 Video(s)");
  page.m_searchEdit->setText("");
  EXPECT_EQ(page.visibleRows().size(), 1);
}

TEST_F(DownloadedPage, ClearInvalidFilesLeavesTheItemsToTheNextStart) {
  DownloadedWidget page;
  const QString a = file("a.mp4"), b = file("b.mp4");
  page.addNewItemBar(a, "");
  page.addNewItemBar(b, "");
  // The row about to vanish is selected on purpose: the page must not keep pointing to it once it
  // is cleared away.
  widgettest::press(page.allRows()[0]);
  QFile::remove(a);
  page.OnACtionClearInvalidFile();
  EXPECT_EQ(names(page.allRows()), QStringList{"b.mp4"});
  EXPECT_EQ(page.selectedRow(), nullptr);
  // Clearing drops the row but leaves the list on disk unchanged, so a is still listed there.
  EXPECT_EQ(pathsIn(listPath()), (QStringList{a, b}));
  // A second page on the same list plays the part of the next start. Its load is what finally
  // removes the item of a.
  DownloadedWidget next;
  next.InitVideoConbarList();
  EXPECT_EQ(pathsIn(listPath()), QStringList{b});
}

TEST_F(DownloadedPage, TheConfirmationAsksAndCanBeSwitchedOff) {
  // Must be set before the delete action, which asks when this is true and deletes at once when it
  // is false.
  Preferences::s_showDeleteWindow = true;
  DownloadedWidget page;
  const QString a = file("a.mp4"), b = file("b.mp4");
  page.addNewItemBar(a, "");
  page.addNewItemBar(b, "");
  widgettest::press(page.allRows()[0]);
  page.OnACtionDelete();
  // The action returns while the dialog is still open, so the answer comes later through its
  // buttons and the test can click them directly.
  ASSERT_NE(page.deleteDialog(), nullptr);
  EXPECT_TRUE(page.deleteDialog()->isVisible());
  page.deleteDialog()->m_btnCancel->click();
  EXPECT_EQ(pathsIn(listPath()), (QStringList{a, b}));

  page.OnACtionDelete();
  // The checkbox takes effect together with OK: the deletion goes ahead and the preference is
  // switched off for later ones.
  page.deleteDialog()->checkBox->setChecked(true);
  page.deleteDialog()->m_btnOK->click();
  EXPECT_EQ(pathsIn(listPath()), QStringList{b});
  EXPECT_FALSE(Preferences::s_showDeleteWindow);
  // The selected row has just been deleted, so the remaining one has to be selected before the
  // next delete.
  widgettest::press(page.allRows()[0]);
  page.OnACtionDelete();  // no dialog any more
  // The dialog object from before still exists, so the check is that it stays hidden, not that it
  // is null.
  EXPECT_FALSE(page.deleteDialog()->isVisible());
  EXPECT_FALSE(QFileInfo::exists(listPath()) && !pathsIn(listPath()).isEmpty());
}

TEST_F(DownloadedPage, MenuEntriesFollowTheRowAndThePage) {
  DownloadedWidget page;
  page.resize(800, 500);
  page.show();
  page.addNewItemBar(file("a.mp4"), "http://site/a");
  page.addNewItemBar(file("b.mp4"), "");
  // Two rows differ in their address alone, and the third case has no row at all. "Copy URL" and
  // "Go to Source Page" need an address; Play, Convert, Rename, Delete and opening the folder need
  // a row; the remaining entries work for the page.
  struct Case {
    const char* what;
    std::function<void()> open;
    QStringList enabled;
  } cases[] = {
      {"row with an address",
       [&] { widgettest::press(page.allRows()[0], Qt::RightButton); },
       {"Play", "Convert", "Rename", "Delete", "Delete ALL", "Copy URL", "Go to Source Page",
        "Open the downloaded folder", "Import", "Clear invalid files"}},
      {"row without an address",
       [&] { widgettest::press(page.allRows()[1], Qt::RightButton); },
       {"Play", "Convert", "Rename", "Delete", "Delete ALL", "Open the downloaded folder", "Import",
        "Clear invalid files"}},
      {"page outside the rows", [&] { widgettest::press(&page, Qt::RightButton); },
       {"Delete ALL", "Import", "Clear invalid files"}},
  };
  for (const Case& c : cases) {
    c.open();
    // The menu opens without blocking the press that asked for it, which lets the test read its
    // entries and then hide it.
    EXPECT_TRUE(page.menu()->isVisible()) << c.what;
    QStringList enabled;
    for (QAction* a : page.menu()->actions())
      if (!a->isSeparator() && a->isEnabled()) enabled << a->text();
    EXPECT_EQ(enabled, c.enabled) << c.what;
    page.menu()->hide();
  }
  // a right click selects the row first
  widgettest::press(page.allRows()[0], Qt::RightButton);
  EXPECT_EQ(page.selectedRow(), page.allRows()[0]);
  // State 2 belongs to the selected row and 0 to one that is neither selected nor under the mouse.
  EXPECT_EQ(page.allRows()[0]->getMouseState(), 2);
  EXPECT_EQ(page.allRows()[1]->getMouseState(), 0);
  page.menu()->hide();
}

TEST_F(DownloadedPage, AddressesAndFoldersGoOutOnlyWhenSafe) {
  DownloadedWidget page;
  // Addresses come from outside the program, so the scheme decides: http and https go to the
  // desktop, while file, javascript and ftp are refused. A space is sent percent-encoded, as in "a
  // b" to "a%20b".
  struct Case {
    QString address;
    QString opened;  // empty: refused
  } cases[] = {
      {"http://site/watch?v=1", "http://site/watch?v=1"},
      {"https://site/a b", "https://site/a%20b"},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"ftp://site/x", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each case a file of its own, f0.mp4, f1.mp4 and so on, and the new row is
    // always the last.
    page.addNewItemBar(file(QString("f%1.mp4").arg(n++)), c.address);
    widgettest::press(page.allRows().last());
    // The recorder keeps adding to its list, so it is emptied first to hold this case alone.
    desktop.opened.clear();
    page.OnACtionTOSourcePage();
    if (c.opened.isEmpty()) {
      EXPECT_TRUE(desktop.opened.isEmpty()) << c.address.toStdString();
    } else {
      ASSERT_EQ(desktop.opened.size(), 1) << c.address.toStdString();
      EXPECT_EQ(desktop.opened[0].toString(QUrl::FullyEncoded), c.opened);
    }
    // Copying is not bound to the scheme: refused addresses are copied too, and the text is the
    // one stored, not the encoded form.
    page.OnACtionCopyURL();
    EXPECT_EQ(QApplication::clipboard()->text(), c.address);
  }
  // In a URL '#' starts a fragment and '?' a query, so a folder name with both would be cut short
  // if the path were parsed as a URL. Building it with fromLocalFile keeps the whole name, as
  // toLocalFile shows below.
  const QString odd = writeFile(dir.path() + "/a #b?/clip.mp4");
  page.addNewItemBar(odd, "");
  widgettest::press(page.allRows().last());
  desktop.opened.clear();
  page.OnACtionOpenFolder();
  ASSERT_EQ(desktop.opened.size(), 1);
  EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(dir.path() + "/a #b?"));
  EXPECT_EQ(desktop.opened[0].toLocalFile(), dir.path() + "/a #b?");

  // The menu entry and the row's own picture lead to the same player, so the path is recorded
  // twice.
  page.OnACtionPlay();
  page.allRows().last()->VideoStartPlay();
  EXPECT_EQ(desktop.played, (QStringList{odd, odd}));
}

TEST_F(DownloadedPage, WhatTheDesktopCannotOpenIsNamedToTheUser) {
  liststest::RecordingPrompter prompter;
  DownloadedWidget page(nullptr, &prompter);
  // The recorder still notes what it was asked to open but reports failure, so there are two
  // attempts and two messages. They name the address and the folder in the order the actions ran.
  desktop.canOpen = false;
  const QString clip = writeFile(dir.path() + "/shelf/clip.mp4");
  page.addNewItemBar(clip, "http://127.0.0.1:1/watch?v=7");
  widgettest::press(page.allRows().last());
  page.OnACtionTOSourcePage();
  page.OnACtionOpenFolder();
  EXPECT_EQ(desktop.opened.size(), 2);
  EXPECT_EQ(prompter.messages, QStringList({listactions::cannotOpenText("http://127.0.0.1:1/watch?v=7"),
                                            listactions::cannotOpenText(dir.path() + "/shelf")}));
  // Opened: nothing to tell.
  desktop.canOpen = true;
  prompter.messages.clear();
  page.OnACtionTOSourcePage();
  page.OnACtionOpenFolder();
  EXPECT_TRUE(prompter.messages.isEmpty());
}

TEST_F(DownloadedPage, InlineRenameIsCheckedAndReplacesTheEntry) {
  DownloadedWidget page;
  liststest::RecordingPrompter prompter;
  page.setPrompter(&prompter);
  const QString clip = file("clip.flv");
  // Exists on disk without being listed, so the refusal below comes from the file and not from an
  // entry in the list.
  file("taken.flv");
  page.addNewItemBar(clip, "http://site/c");
  VideoConvertBar* row = page.allRows()[0];

  // Goes the way a user would: open the editor, type, commit. The checks happen at the commit.
  auto rename = [&](const QString& typed) {
    row->OnBtnEdit();
    row->m_labVideoName->editor()->setText(typed);
    row->m_labVideoName->RenameOK();
  };
  rename("taken");
  EXPECT_EQ(prompter.messages.size(), 1);
  EXPECT_EQ(row->getVideoPath(), clip);
  // After a refusal the label returns to the real name, so the row does not show a name the file
  // never got.
  EXPECT_EQ(row->m_labVideoName->getName(), "clip.flv");
  EXPECT_EQ(pathsIn(listPath()), QStringList{clip});

  rename("holiday");
  EXPECT_EQ(row->getVideoPath(), dir.path() + "/holiday.flv");
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/holiday.flv"));
  // Path and address stand in one item: a rename changes the path and keeps the address.
  EXPECT_EQ(readListFile(listPath()), (QVector<FileItem>{{"item", dir.path() + "/holiday.flv", "http://site/c"}}));

  // Held across the attempt, so the commit meets a busy path. It is refused with a second message
  // and the name stays holiday.flv.
  mediafiles::acquireBusy(row->getVideoPath());  // as while the player has it open
  rename("other");
  mediafiles::releaseBusy(row->getVideoPath());
  EXPECT_EQ(prompter.messages.size(), 2);
  EXPECT_EQ(row->getVideoName(), "holiday.flv");

  // Loading again drops entries whose file is missing, so finding holiday.flv here shows that disk
  // and list agree on the new name.
  DownloadedWidget next;
  next.InitVideoConbarList();
  EXPECT_EQ(names(next.allRows()), QStringList{"holiday.flv"});
}

TEST_F(DownloadedPage, AFileDownloadedConvertsFromItsRowIntoTheConvertedList) {
  const QString clip = dir.path() + "/clip.mp4";
  ASSERT_TRUE(liststest::makeClip(clip, 1.0, "320x240"));
  DownloadedWidget page;
  ConvertedWidget converted;
  // The two pages do not know each other; the finished output travels through this connection as a
  // path. Signatures given as text are matched at run time, so a renamed signal or slot still
  // compiles and would show up as an empty converted list below.
  QObject::connect(&page, SIGNAL(emitVideo(QString)), &converted, SLOT(AddNewItemBar(QString)));
  page.addNewItemBar(clip, "http://site/clip");
  VideoConvertBar* row = page.allRows()[0];
  ASSERT_TRUE(liststest::waitForFacts(page));
  EXPECT_EQ(row->m_infoWidget->m_resolution->text(), "320*240");
  EXPECT_FALSE(row->thumbnail().isNull());

  row->m_btnConvert->click();
  // The page remembers which row asked. The chooser reports just a format, and this target decides
  // where it goes.
  EXPECT_EQ(page.conversionTarget(), row);
  auto* chooser = qobject_cast<FormatWidget*>(page.formatChooser());
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(chooser->isVisible());
  // Stands for the user's choice in the chooser. The conversion begins within the emit, so the
  // state can be checked on the next line.
  emit chooser->emitChooseFormat("MP4");
  EXPECT_EQ(row->getConvertState(), VideoConvertBar::Converting);
  EXPECT_FALSE(row->m_progressBar->isHidden());
  EXPECT_EQ(row->m_labelFormatTo->text(), "mp4 --> mp4");
  // Renaming is locked while the file is being converted.
  EXPECT_FALSE(row->m_btnEdit->isEnabled());
  // Waits for the end of the conversion whichever way it goes. A failure thus ends the wait too
  // and is reported by the next line, not by a timeout.
  ASSERT_TRUE(liststest::waitFor([&] { return row->getConvertState() != VideoConvertBar::Converting; }));
  EXPECT_EQ(row->getConvertState(), VideoConvertBar::Finished);
  EXPECT_FALSE(row->m_labSucessImage->isHidden());
  // The output takes the source's base name with "_corvane" added, so clip.mp4 becomes
  // clip_corvane.mp4 in the conversion folder.
  const QString out = Preferences::s_ConvertPath + "/clip_corvane.mp4";
  ASSERT_EQ(converted.allRows().size(), 1);
  EXPECT_EQ(converted.allRows()[0]->getVideoPath(), out);
  EXPECT_EQ(pathsIn(MediaListFile::convertedListPath()), QStringList{out});
  // The converted row gets its facts and thumbnail from the list's worker.
  ConvertedBar* made = converted.allRows()[0];
  ASSERT_TRUE(liststest::waitForFacts(converted));
  EXPECT_TRUE(made->factsShown());
  EXPECT_EQ(made->m_infoWidget->m_time->text(), "00:01");
  EXPECT_EQ(made->m_infoWidget->m_format->text(), "MP4");
  EXPECT_EQ(made->m_infoWidget->m_resolution->text(), "320*240");
  EXPECT_FALSE(made->thumbnail().isNull());

  // a failure shows on the row and lists nothing
  page.StartToConvertVideo("nosuchformat");
  // The row is still the conversion target, so the unknown format reaches it. It fails at once and
  // the row returns to Idle, ready for another try.
  EXPECT_EQ(row->getConvertState(), VideoConvertBar::Idle);
  EXPECT_FALSE(row->m_labelFormatTo->isHidden());
  EXPECT_EQ(row->m_labelFormatTo->text(), "Conversion failed");
  EXPECT_EQ(converted.allRows().size(), 1);
}

// Only regular files go into the list: Import and a drop (the empty page's
// Import is one) refuse a named pipe, a folder and a path that is gone,
// each named with what it is, in one message, and take the rest. A
// symbolic link is what it names: one to a media file is taken under its own
// name, one to a pipe is refused as the pipe, one to nothing as gone.
TEST_F(DownloadedPage, ImportTakesOnlyRegularFilesAndNamesTheRest) {
  const QString clip = file("clip.mp4");
  const QString pipe = dir.path() + "/pipe.mp4";
  // The name is encoded for the file system first, because mkfifo is a plain C call that takes
  // bytes.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
  const QString folder = dir.path() + "/folder.mp4";
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString gone = dir.path() + "/gone.mp4";
  const QString linked = dir.path() + "/linked.mp4";
  ASSERT_TRUE(QFile::link(file("elsewhere.mp4"), linked));
  const QString pipeLink = dir.path() + "/pipe-link.mp4";
  ASSERT_TRUE(QFile::link(pipe, pipeLink));
  const QString goneLink = dir.path() + "/gone-link.mp4";
  ASSERT_TRUE(QFile::link(gone, goneLink));
  // Good and refused paths are mixed, so the test also shows that a refusal does not stop the ones
  // after it and that the message keeps the offered order.
  const QStringList offered{pipe, clip, folder, linked, gone, pipeLink, goneLink};
  const QString notRegular = " cannot be added: it is %1, not a regular file.";
  // Five refusals, one line each, joined into a single message. A link is reported under its own
  // name, but with the kind of thing it leads to.
  const QString told = QStringList{pipe + notRegular.arg("a named pipe"), folder + notRegular.arg("a folder"),
                                   listedfile::goneText(gone, "added"), pipeLink + notRegular.arg("a named pipe"),
                                   listedfile::goneText(goneLink, "added")}
                           .join('\n');
  const struct {
    // Import takes its paths from the prompter and a drop hands them over directly; both must end
    // in the same rows, list and message.
    const char* name;
    std::function<void(DownloadedWidget&)> add;
  } ways[] = {
      {"Import", [](DownloadedWidget& page) { page.OnACtionImport(); }},
      {"drop", [&](DownloadedWidget& page) { page.AddDragFiles(offered); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // The second way must not load or extend what the first one left behind.
    QFile::remove(listPath());
    DownloadedWidget page;
    liststest::RecordingPrompter prompter;
    prompter.files = offered;
    page.setPrompter(&prompter);
    way.add(page);
    EXPECT_EQ(names(page.allRows()), (QStringList{"clip.mp4", "linked.mp4"}));
    EXPECT_EQ(pathsIn(listPath()), (QStringList{clip, linked}));
    EXPECT_EQ(prompter.messages, QStringList{told});
  }
}

// A listed file that has become something else than a regular file (here a
// named pipe) says so when it is to be played or converted: not that it is
// gone, nor that the conversion failed; nothing is handed to the player and
// no format is asked for.
TEST_F(DownloadedPage, ARowWhoseFileIsNoLongerARegularFileSaysWhatItIs) {
  const QString path = file("clip.mp4");
  DownloadedWidget page;
  liststest::RecordingPrompter prompter;
  page.setPrompter(&prompter);
  page.addNewItemBar(path, "");
  VideoConvertBar* row = page.allRows()[0];
  // The file was regular when it was added; now a pipe takes its place under the same path. The
  // row still holds the old knowledge, so the kind has to be looked up at the moment of use.
  // Opening a pipe that has no writer would block.
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
  const QString notAFile = " cannot be %1: it is a named pipe, not a regular file.";
  const struct {
    const char* name;
    std::function<void()> act;
    QString told;
  } cases[] = {
      {"the picture", [&] { row->VideoStartPlay(); }, path + notAFile.arg("played")},
      {"menu Play", [&] { widgettest::press(row); page.OnACtionPlay(); }, path + notAFile.arg("played")},
      {"the Convert button", [&] { row->m_btnConvert->click(); }, path + notAFile.arg("converted")},
      {"menu Convert", [&] { widgettest::press(row); page.OnACtionConvert(); }, path + notAFile.arg("converted")},
      {"a format chosen for it", [&] { page.StartToConvertVideo("MP4"); row->StartToConvertVideo("MP4"); },
       path + notAFile.arg("converted")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompter.messages.clear();
    c.act();
    // At least one message is required, since the loop below passes on an empty record. The last
    // case starts a conversion twice, through the page and through the row, so the number may vary
    // but the text may not.
    ASSERT_FALSE(prompter.messages.isEmpty());
    for (const QString& message : prompter.messages) EXPECT_EQ(message, c.told);
    EXPECT_TRUE(desktop.played.isEmpty());
    // Depending on the case the chooser was never made or is not open; either way no format is
    // asked for.
    EXPECT_TRUE(page.formatChooser() == nullptr || !page.formatChooser()->isVisible());
    EXPECT_EQ(row->getConvertState(), VideoConvertBar::Idle);
    EXPECT_TRUE(row->m_labelFormatTo->isHidden());
  }
  // Under an X server with REELWARDEN_SHOT_DIR set: the message boxes as
  // the user sees them, over the page, for Play and for Import of the pipe.
  const QString shots = qEnvironmentVariable("REELWARDEN_SHOT_DIR");
  if (!shots.isEmpty()) {
    page.resize(760, 300);
    page.show();
    page.setPrompter(messageBoxPrompter());
    prompter.files = QStringList{path};
    // A message box blocks in an event loop of its own, so the shot has to be arranged before the
    // action that opens the box. The timer fires inside that loop, finds the active modal box,
    // saves the screen and accepts it; without the accept, the action would not return.
    const auto shootAndClose = [&](const QString& name) {
      QTimer::singleShot(0, [&shots, name] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        QTest::qWait(300);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/" + name));
        box->accept();
      });
    };
    shootAndClose("pipe-row-play.png");
    row->VideoStartPlay();
    shootAndClose("pipe-import.png");
    page.OnACtionImport();
    EXPECT_EQ(page.allRows().size(), 1);
    // Puts the recorder back, as the check after this block reads its messages.
    page.setPrompter(&prompter);
  }
  // Gone altogether, it says so.
  ASSERT_TRUE(QFile::remove(path));
  prompter.messages.clear();
  row->VideoStartPlay();
  EXPECT_EQ(prompter.messages, QStringList{listedfile::goneText(path, "played")});
}

TEST_F(DownloadedPage, ControlsFollowTheConversionAndDeletingTheRowStopsIt) {
  const QString clip = dir.path() + "/clip.mkv";
  // Four seconds at this size give the conversion enough work to be still running while the
  // buttons are clicked.
  ASSERT_TRUE(liststest::makeClip(clip, 4.0, "640x480"));
  Preferences::s_showDeleteWindow = true;
  DownloadedWidget page;
  page.addNewItemBar(clip, "");
  VideoConvertBar* row = page.allRows()[0];
  row->StartToConvertVideo("ts");
  // The numbers are the row's conversion states as they come up here: 1 converting, 2 paused, 0
  // idle. The looks follow each other on one running conversion, so their order matters.
  struct Look {
    const char* what;
    std::function<void()> act;
    int state;
    bool pauseShown, playShown, stopShown, convertShown;
  } looks[] = {
      {"converting", [] {}, 1, true, false, true, false},
      {"paused", [&] { row->m_btnPause->click(); }, 2, false, true, true, false},
      {"continued", [&] { row->m_btnPaly->click(); }, 1, true, false, true, false},
      {"cancelled", [&] { row->m_btnStop->click(); }, 0, false, false, false, true},
  };
  for (const Look& l : looks) {
    l.act();
    EXPECT_EQ(row->getConvertState(), l.state) << l.what;
    // The page is never shown, so isVisible would be false throughout. isHidden tells what the row
    // itself decided for the button.
    EXPECT_EQ(!row->m_btnPause->isHidden(), l.pauseShown) << l.what;
    EXPECT_EQ(!row->m_btnPaly->isHidden(), l.playShown) << l.what;
    EXPECT_EQ(!row->m_btnStop->isHidden(), l.stopShown) << l.what;
    EXPECT_EQ(!row->m_btnConvert->isHidden(), l.convertShown) << l.what;
  }
  EXPECT_EQ(row->m_progressBar->getValue(), 0.f);
  // Cancelling removes the partial output along with the progress.
  EXPECT_TRUE(QDir(Preferences::s_ConvertPath).entryList(QDir::Files).isEmpty());

  // The delete button ends a running conversion before asking; declining
  // leaves an idle row that can convert again.
  row->StartToConvertVideo("ts");
  // With the confirmation on, this click just asks, yet the conversion is ended already. Its
  // output is therefore gone before the user answers.
  row->m_btnClose->click();
  EXPECT_EQ(row->getConvertState(), VideoConvertBar::Idle);
  EXPECT_TRUE(QDir(Preferences::s_ConvertPath).entryList(QDir::Files).isEmpty());
  page.deleteDialog()->m_btnCancel->click();
  ASSERT_EQ(page.allRows().size(), 1);

  // A row taken away by the menu mid-run goes at the next turn of the loop,
  // and its partial output with it.
  row->StartToConvertVideo("ts");
  widgettest::press(row);
  Preferences::s_showDeleteWindow = false;
  page.OnACtionDelete();
  EXPECT_TRUE(page.allRows().isEmpty());
  // The row leaves the page at once, but the object and its conversion go with the deferred
  // delete. It is delivered by hand here, since the partial file is checked right after.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(QDir(Preferences::s_ConvertPath).entryList(QDir::Files).isEmpty());
}

TEST_F(DownloadedPage, AConversionRunningAtExitLeavesNoFile) {
  const QString clip = dir.path() + "/clip.mkv";
  ASSERT_TRUE(liststest::makeClip(clip, 4.0, "640x480"));
  // On the heap, so that the test can choose the moment of destruction further down.
  auto* page = new DownloadedWidget;
  page->addNewItemBar(clip, "");
  page->allRows()[0]->StartToConvertVideo("mov");
  page->stopAllConversions();  // what the end of the event loop runs
  EXPECT_EQ(page->allRows()[0]->getConvertState(), VideoConvertBar::Idle);
  EXPECT_TRUE(QDir(Preferences::s_ConvertPath).entryList(QDir::Files).isEmpty());
  // A new run after the stop: this time nothing stops it beforehand, so destroying the page has to
  // end it and remove its output.
  page->allRows()[0]->StartToConvertVideo("mov");
  delete page;  // or the page goes first
  EXPECT_TRUE(QDir(Preferences::s_ConvertPath).entryList(QDir::Files).isEmpty());
}

TEST_F(DownloadedPage, TheChoiceGoesToTheLastRowAskedAndNeverToAGoneRow) {
  DownloadedWidget page;
  page.resize(800, 500);
  page.show();
  page.addNewItemBar(file("a.mp4"), "");
  page.addNewItemBar(file("b.mp4"), "");
  VideoConvertBar* a = page.allRows()[0];
  VideoConvertBar* b = page.allRows()[1];
  a->m_btnConvert->click();
  EXPECT_EQ(page.conversionTarget(), a);
  // The later request replaces the earlier one, though the chooser was opened for a. The menu
  // entry further down moves the target back in the same way.
  b->m_btnConvert->click();  // while the chooser is open
  EXPECT_EQ(page.conversionTarget(), b);
  widgettest::press(a);
  page.OnACtionConvert();
  EXPECT_EQ(page.conversionTarget(), a);
  auto* chooser = qobject_cast<FormatWidget*>(page.formatChooser());
  ASSERT_NE(chooser, nullptr);
  chooser->hide();

  page.OnACtionDelete();  // a goes while it is the target
  // Deleting the row clears the target, so a choice made afterwards has no row to go to.
  EXPECT_EQ(page.conversionTarget(), nullptr);
  // Frees the row for real before the choice is sent; otherwise a pointer left behind would still
  // reach a living object and the test would prove less.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  emit chooser->emitChooseFormat("mp4");  // reaches no row
  // The choice is dropped and not passed on to the row that remains.
  EXPECT_EQ(b->getConvertState(), VideoConvertBar::Idle);
  EXPECT_TRUE(QDir(Preferences::s_ConvertPath).entryList(QDir::Files).isEmpty());
}

TEST_F(DownloadedPage, SmallAndLargeRows) {
  DownloadedWidget page;
  page.addNewItemBar(file("a.mp4"), "");
  // The size is a setting of the page: the row already there shrinks at once to 47, and the one
  // added below is made at that height too.
  page.m_btnSmallDisplay->click();
  VideoConvertBar* row = page.allRows()[0];
  EXPECT_EQ(row->height(), 47);
  EXPECT_FALSE(page.m_btnBigDisplay->isHidden());
  EXPECT_FALSE(page.m_btnSmallDisplay->isEnabled());
  // Small rows switch the facts panel to its bottom labels, so the upper time is hidden and the
  // date shows.
  EXPECT_TRUE(row->m_infoWidget->m_time->isHidden());
  EXPECT_FALSE(row->m_infoWidget->m_dtatebottom->isHidden());
  page.addNewItemBar(file("b.mp4"), "");
  EXPECT_EQ(page.allRows()[1]->height(), 47);
  // Going back restores the height of 98 and the upper labels, so the switch works both ways on
  // the same row.
  page.m_btnBigDisplay->click();
  EXPECT_EQ(row->height(), 98);
  EXPECT_FALSE(row->m_infoWidget->m_time->isHidden());
}

}  // namespace
