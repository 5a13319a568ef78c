// The converted list page offscreen, the facts panel, and the rename dialog.
#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "../common/widget_test_support.h"
#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downedvideoinfowidget.h"
#include "Download/downloaded/listedfilekind.h"
#include "Download/downloaded/mediafileinfo.h"
#include "Download/downloaded/mediafilenames.h"
#include "Download/renamedialog.h"
#include "common/qimagebutton.h"
#include "common/retractlabel.h"
#include "list_pages_support.h"
#include "lists_support.h"

namespace {

using liststest::FileItem;
using liststest::pathsIn;
using liststest::readListFile;
using liststest::writeFile;

// The folder and the desktop recorder are built anew for every test. Members are destroyed in
// reverse order, so the recorder goes first and the temporary folder, with the files in it, goes
// last.
class ConvertedPage : public ::testing::Test {
 protected:
  // The list's path comes from MediaListFile and not from the temporary folder, so the file is
  // removed by hand to make each test start without a list. The delete confirmation is switched
  // off because the steps below expect a deletion to be done as soon as the action returns.
  void SetUp() override {
    liststest::prepareListWindows();
    QFile::remove(MediaListFile::convertedListPath());
    Preferences::s_showDeleteWindow = false;
  }
  // Gives back the path of a placeholder file. Its bytes are no media, so tests that read
  // durations or sizes make a real clip instead.
  QString file(const QString& name) { return writeFile(dir.path() + "/" + name); }
  QString listPath() const { return MediaListFile::convertedListPath(); }
  // Keeps the order and the repeats of the rows, so comparing with a list checks both.
  static QStringList names(const QList<ConvertedBar*>& rows) {
    QStringList n;
    for (auto* r : rows) n << r->getVideoName();
    return n;
  }
  QTemporaryDir dir;
  liststest::RecordingDesktop desktop;
};

// One page goes through a chain of steps, each starting from the state the one before it left.
// Moving, adding or dropping a step changes what the later ones must expect.
TEST_F(ConvertedPage, StepsAsTheFileSeesThem) {
  ConvertedWidget page;
  page.resize(800, 500);
  page.show();
  // Both spies exist before the first add, so their totals start at zero. The loop reads
  // counts.last(), which needs at least one emission; the first step already provides it.
  QSignalSpy counts(&page, &ConvertedWidget::emitConvertCount);
  QSignalSpy emptiness(&page, &ConvertedWidget::emitChangeShowWindow);
  // The first and third names differ in the case of their first letter, so a search for "alpha"
  // must find alpha_corvane1.mp4 and pass over Alpha_corvane.mp4.
  const QString a = file("Alpha_corvane.mp4"), b = file("beta_corvane.mp3"), c = file("alpha_corvane1.mp4");

  // Three views are compared after each step: the paths on disk, the rows the page holds and the
  // rows left by the search. They may differ, as a search hides rows without touching the file.
  // The number of emptiness signals is a running total: 1 from the first add on, and 2 once the
  // last deletion empties the page.
  struct Step {
    const char* what;
    std::function<void()> act;
    QStringList file;
    QStringList rows;
    QStringList visible;
    int emptinessSignals;
  } steps[] = {
      {"first add", [&] { page.AddNewItemBar(a); }, {a}, {"Alpha_corvane.mp4"}, {"Alpha_corvane.mp4"}, 1},
      {"more adds, same path twice", [&] {
         page.AddNewItemBar(b);
         page.AddNewItemBar(a);
         page.AddNewItemBar(c);
       },
       {a, b, a, c}, {"Alpha_corvane.mp4", "beta_corvane.mp3", "Alpha_corvane.mp4", "alpha_corvane1.mp4"},
       {"Alpha_corvane.mp4", "beta_corvane.mp3", "Alpha_corvane.mp4", "alpha_corvane1.mp4"}, 1},
      {"search is case-sensitive", [&] { page.m_searchEdit->setText("alpha"); }, {a, b, a, c},
       {"Alpha_corvane.mp4", "beta_corvane.mp3", "Alpha_corvane.mp4", "alpha_corvane1.mp4"},
       {"alpha_corvane1.mp4"}, 1},
      {"a hidden row is added and counted", [&] { page.AddNewItemBar(b); }, {a, b, a, c, b},
       {"Alpha_corvane.mp4", "beta_corvane.mp3", "Alpha_corvane.mp4", "alpha_corvane1.mp4", "beta_corvane.mp3"},
       {"alpha_corvane1.mp4"}, 1},
      {"delete all with a search takes the matches only", [&] { page.OnACtionDeleteAll(); }, {a, b, a, b},
       {"Alpha_corvane.mp4", "beta_corvane.mp3", "Alpha_corvane.mp4", "beta_corvane.mp3"}, {}, 1},
      {"search cleared", [&] { page.m_searchEdit->setText(""); }, {a, b, a, b},
       {"Alpha_corvane.mp4", "beta_corvane.mp3", "Alpha_corvane.mp4", "beta_corvane.mp3"},
       {"Alpha_corvane.mp4", "beta_corvane.mp3", "Alpha_corvane.mp4", "beta_corvane.mp3"}, 1},
      {"menu delete on the second a row removes the first a item", [&] {
         // The rows are a, b, a, b here, so index 2 is the second a. That row goes, leaving a, b,
         // b, while the file loses its first item with the same path and becomes b, a, b. Rows and
         // items match by path and not by position. The next step deletes the b row at index 1,
         // the file drops its first b, and both sides read a, b again.
         widgettest::press(page.allRows()[2]);
         page.OnACtionDelete();
       },
       {b, a, b}, {"Alpha_corvane.mp4", "beta_corvane.mp3", "beta_corvane.mp3"},
       {"Alpha_corvane.mp4", "beta_corvane.mp3", "beta_corvane.mp3"}, 1},
      {"a row's own delete button", [&] { page.allRows()[1]->m_btnClose->click(); }, {a, b},
       {"Alpha_corvane.mp4", "beta_corvane.mp3"}, {"Alpha_corvane.mp4", "beta_corvane.mp3"}, 1},
      {"clear invalid files keeps the items", [&] {
         // The media file must be gone before the action runs. The row of b then disappears, but
         // its item stays on disk, so the file still lists a and b beside a single row.
         QFile::remove(b);
         page.OnACtionClearInvalidFile();
       },
       {a, b}, {"Alpha_corvane.mp4"}, {"Alpha_corvane.mp4"}, 1},
      {"delete all without a search removes the file", [&] { page.OnACtionDeleteAll(); }, {}, {}, {}, 2},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(pathsIn(listPath()), s.file) << s.what;
    EXPECT_EQ(names(page.allRows()), s.rows) << s.what;
    EXPECT_EQ(names(page.visibleRows()), s.visible) << s.what;
    // The count follows the rows held and not those shown: during the search it is 4 with one row
    // visible, then 5 when a hidden b is added.
    EXPECT_EQ(counts.last().at(0).toInt(), s.rows.size()) << s.what;
    EXPECT_EQ(emptiness.count(), s.emptinessSignals) << s.what;
  }
  // Emptying the page takes the list file away altogether instead of leaving an empty one.
  EXPECT_FALSE(QFileInfo::exists(listPath()));
  // Deleting rows leaves the media alone; b is missing just because a step above removed it.
  EXPECT_TRUE(QFileInfo::exists(a));
}

// Loading also tidies the file on disk, so both the rows and the rewritten list are checked.
TEST_F(ConvertedPage, LoadDropsMissingFilesAndItemsWithoutAPath) {
  const QString a = file("a.mp4");
  writeFile(listPath());
  {
    // WriteOnly empties the file put there by the line above, and the end of the block closes it,
    // so the text is on disk before the page reads it.
    QFile f(listPath());
    f.open(QIODevice::WriteOnly);
    // One item is good, one has no filepath, one points to a missing file, and the last element
    // has another name.
    f.write(QString("<?xml version='1.0'?>\n<List><item filepath=\"%1\"/><item/><item filepath=\"%2\"/>"
                    "<extra/></List>")
                .arg(a, dir.path() + "/gone.mp4")
                .toUtf8());
  }
  ConvertedWidget page;
  QSignalSpy counts(&page, &ConvertedWidget::emitConvertCount);
  page.InitVideoList();
  EXPECT_EQ(names(page.allRows()), QStringList{"a.mp4"});
  // The two unusable items are gone from disk, while the unknown element survives the rewrite. A
  // loader that wrote back just the items it understands would fail here.
  EXPECT_EQ(readListFile(listPath()), (QVector<FileItem>{{"item", a, ""}, {"extra", "", ""}}));
  // One signal for the whole load, not one for each row.
  EXPECT_EQ(counts.count(), 1);
  EXPECT_EQ(page.m_labTotalCount->text(), "Total: 1 Video(s)");
}

TEST_F(ConvertedPage, MenuRenamePlayAndFolder) {
  ConvertedWidget page;
  page.resize(800, 500);
  page.show();
  liststest::RecordingPrompter prompter;
  page.setPrompter(&prompter);
  const QString a = file("clip_corvane.mp4");
  page.AddNewItemBar(a);
  ConvertedBar* row = page.allRows()[0];

  widgettest::press(row, Qt::RightButton);
  QStringList enabled;
  // Separators and greyed entries are skipped, so the list holds the texts a user could choose, in
  // menu order.
  for (QAction* act : page.menu()->actions())
    if (!act->isSeparator() && act->isEnabled()) enabled << act->text();
  EXPECT_EQ(enabled, (QStringList{"Play", "Rename", "Delete", "Delete ALL", "Open the converted folder",
                                  "Clear invalid files"}));
  page.menu()->hide();
  // The same menu opened outside the rows must lose the entries that act on a row.
  widgettest::press(&page, Qt::RightButton);
  enabled.clear();
  for (QAction* act : page.menu()->actions())
    if (!act->isSeparator() && act->isEnabled()) enabled << act->text();
  EXPECT_EQ(enabled, (QStringList{"Delete ALL", "Clear invalid files"}));
  page.menu()->hide();

  // The actions below work on the selected row, so it is pressed first.
  widgettest::press(row);
  page.OnACtionPlay();
  page.OnACtionOpenFolder();
  EXPECT_EQ(desktop.played, QStringList{a});
  ASSERT_EQ(desktop.opened.size(), 1);
  EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(dir.path()));

  // Renaming happens in the row's own label: the action opens the editor, the test types into it
  // and RenameOK commits. The typed text has no suffix and the row keeps its own, so "holiday"
  // becomes holiday.mp4.
  page.OnACtionRename();
  row->m_labVideoName->editor()->setText("holiday");
  row->m_labVideoName->RenameOK();
  const QString renamed = dir.path() + "/holiday.mp4";
  EXPECT_EQ(row->getVideoPath(), renamed);
  EXPECT_EQ(pathsIn(listPath()), QStringList{renamed});
  EXPECT_TRUE(prompter.messages.isEmpty());

  // The hold has to cover RenameOK, because a rename of a busy path is refused there. Row and list
  // then keep the old path and the user gets one message. Release follows at once so that nothing
  // stays held afterwards.
  mediafiles::acquireBusy(renamed);  // being converted or played
  page.OnACtionRename();
  row->m_labVideoName->editor()->setText("again");
  row->m_labVideoName->RenameOK();
  mediafiles::releaseBusy(renamed);
  EXPECT_EQ(row->getVideoPath(), renamed);
  EXPECT_EQ(prompter.messages.size(), 1);
  EXPECT_EQ(pathsIn(listPath()), QStringList{renamed});
}

TEST_F(ConvertedPage, RowsShowTheFactsOfARealFile) {
  const QString clip = dir.path() + "/clip.mp4";
  ASSERT_TRUE(liststest::makeClip(clip, 2.0, "320x240"));
  ConvertedWidget page;
  liststest::RecordingPrompter prompter;
  page.setPrompter(&prompter);
  page.AddNewItemBar(clip);
  ConvertedBar* row = page.allRows()[0];
  // The facts arrive some time after the row is added, so the labels may not be read before this
  // wait succeeds.
  ASSERT_TRUE(liststest::waitForFacts(page));
  EXPECT_EQ(row->m_infoWidget->m_time->text(), "00:02");
  EXPECT_EQ(row->m_infoWidget->m_timebottom->text(), "00:02");
  EXPECT_EQ(row->m_infoWidget->m_size->text(), "0MB");
  EXPECT_EQ(row->m_infoWidget->m_format->text(), "MP4");
  EXPECT_EQ(row->m_infoWidget->m_resolution->text(), "320*240");
  // Made at the size the row keeps, in the picture's shape.
  EXPECT_EQ(row->thumbnail().size(), QSize(320, 240).scaled(row->thumbnailSize(), Qt::KeepAspectRatio));
  // An empty record here means that the single message checked below comes from the attempt to
  // play.
  EXPECT_TRUE(prompter.messages.isEmpty());
  QFile::remove(clip);
  row->VideoStartPlay();  // a file that has gone is not played, and says so
  EXPECT_TRUE(desktop.played.isEmpty());
  ASSERT_EQ(prompter.messages.size(), 1);
  EXPECT_EQ(prompter.messages.first(), listedfile::goneText(clip, "played"));
}

// The panel of a row says what ffprobe says of the file.
TEST_F(ConvertedPage, ThePanelAgreesWithFfprobe) {
  // Two containers with pictures and one sound file, so the panel is also checked where there is
  // no picture size to show.
  struct Case {
    QString name;
    std::function<bool(const QString&)> make;
  } cases[] = {
      {"clip.mp4", [](const QString& p) { return liststest::makeClip(p, 3.0, "320x240"); }},
      {"wide.mkv", [](const QString& p) { return liststest::makeClip(p, 1.0, "640x360"); }},
      {"tone.mp3", [](const QString& p) { return liststest::makeTone(p, 2.0); }},
  };
  // The page is shared by the cases and gains a row in each, which is why the panel is taken from
  // the last row.
  ConvertedWidget page;
  for (const Case& c : cases) {
    const QString path = dir.path() + "/" + c.name;
    ASSERT_TRUE(c.make(path)) << c.name.toStdString();
    page.AddNewItemBar(path);
    ASSERT_TRUE(liststest::waitForFacts(page)) << c.name.toStdString();
    const DownedVideoinfoWidget* panel = page.allRows().last()->m_infoWidget;
    const QJsonObject format = testsupport::ffprobe(path).value("format").toObject();
    const QJsonObject video = testsupport::probeFirstStream(path, "video");
    // ffprobe gives the duration as a string in seconds. Despite its name the variable holds
    // microseconds: "3.000000" becomes 3000000, and the cast drops any fraction.
    const auto seconds = static_cast<quint64>(format.value("duration").toString().toDouble() * 1e6);
    EXPECT_EQ(panel->m_time->text(), durationText(seconds)) << c.name.toStdString();
    EXPECT_EQ(panel->m_size->text(), sizeText(format.value("size").toString().toLongLong())) << c.name.toStdString();
    // A missing JSON key reads as 0, so a file without a video stream is expected to show "0*0".
    EXPECT_EQ(panel->m_resolution->text(),
              QString("%1*%2").arg(video.value("width").toInt()).arg(video.value("height").toInt()))
        << c.name.toStdString();
    // ffprobe's format_name may list several names, such as "matroska,webm", hence the search
    // within it. That string has no "mkv" in it, so MKV needs a branch of its own.
    EXPECT_TRUE(format.value("format_name").toString().contains(panel->m_format->text().toLower()) ||
                (panel->m_format->text() == "MKV" && format.value("format_name").toString().contains("matroska")))
        << c.name.toStdString() << " " << panel->m_format->text().toStdString();
  }
}

TEST(InfoPanel, LinesAndDate) {
  // Taken before the panel is built. If the minute turns between the two moments, the date may
  // match either one, and both are accepted.
  const QDateTime before = QDateTime::currentDateTime();
  DownedVideoinfoWidget panel;
  const QString date = panel.m_dtatebottom->text();
  EXPECT_TRUE(date == before.toString("MM/dd/yyyy hh:mm") ||
              date == QDateTime::currentDateTime().toString("MM/dd/yyyy hh:mm"))
      << date.toStdString();
  // Nothing is shown on screen in this test. Time and size each feed a top and a bottom label, and
  // setHiddenTop chooses which group is seen. The checks use isHidden, as isVisible would be false
  // for every label of a panel that was never shown.
  panel.setTime("01:00:00");
  panel.setSize("3MB");
  panel.setFormat("MKV");
  panel.setResolution("640*360");
  EXPECT_EQ(panel.m_time->text(), "01:00:00");
  EXPECT_EQ(panel.m_timebottom->text(), "01:00:00");
  EXPECT_EQ(panel.m_sizebottom->text(), "3MB");
  panel.setHiddenTop(true);
  for (QLabel* l : {panel.m_time, panel.m_size, panel.m_format, panel.m_resolution, panel.m_timeimage})
    EXPECT_TRUE(l->isHidden());
  for (QLabel* l : {panel.m_dtatebottom, panel.m_sizebottom, panel.m_timebottom}) EXPECT_FALSE(l->isHidden());
  panel.setHiddenTop(false);
  for (QLabel* l : {panel.m_time, panel.m_size, panel.m_format, panel.m_resolution, panel.m_timeimage})
    EXPECT_FALSE(l->isHidden());
  for (QLabel* l : {panel.m_dtatebottom, panel.m_sizebottom, panel.m_timebottom}) EXPECT_TRUE(l->isHidden());
}

// The name is cut at its first dot: for clip.part.mp4 the user edits "clip", and folder and
// ".part.mp4" are put back around the typed text.
TEST(RenameDialogTest, ValidatesEveryEdit) {
  QTemporaryDir dir;
  writeFile(dir.path() + "/clip.part.mp4");
  writeFile(dir.path() + "/taken.part.mp4");
  RenameDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Rename");
  EXPECT_FALSE(dialog.m_btnOK->isEnabled());
  dialog.setEditName("nofolder.mp4");  // no '/': nothing taken
  EXPECT_EQ(dialog.m_textEdit->toPlainText(), "");
  dialog.setEditName(dir.path() + "/clip.part.mp4");
  EXPECT_EQ(dialog.m_textEdit->toPlainText(), "clip");
  EXPECT_TRUE(dialog.m_btnOK->isEnabled());
  EXPECT_EQ(dialog.getEditName(), "");  // unchanged

  // An empty message means the text is accepted and OK is enabled. The result is put together for
  // refused names too, so a path from getEditName alone does not show that the name was accepted.
  // An empty text gives an empty result, and a line break becomes a space.
  struct Case {
    QString typed;
    QString message;
    QString result;
  } cases[] = {
      {"", "can't NULL", ""},
      {"a:b", "can't /:*\"<>|", dir.path() + "/a:b.part.mp4"},
      {"a/b", "can't /:*\"<>|", dir.path() + "/a/b.part.mp4"},
      {"a\\b", "can't --  \\", dir.path() + "/a\\b.part.mp4"},
      {"taken", "file is exists", dir.path() + "/taken.part.mp4"},
      {"new", "", dir.path() + "/new.part.mp4"},
      {"two\nlines", "", dir.path() + "/two lines.part.mp4"},
  };
  for (const Case& c : cases) {
    // Setting the text triggers the check just as typing would, so message, button and result can
    // be read straight after.
    dialog.m_textEdit->setPlainText(c.typed);
    EXPECT_EQ(dialog.m_labError->text(), c.message) << c.typed.toStdString();
    EXPECT_EQ(dialog.m_btnOK->isEnabled(), c.message.isEmpty()) << c.typed.toStdString();
    EXPECT_EQ(dialog.getEditName(), c.result) << c.typed.toStdString();
  }
  // Cancel clears the text, which leaves the dialog in the state of an empty name: the message is
  // set and OK is off.
  dialog.m_btnCancel->click();
  EXPECT_EQ(dialog.getEditName(), "");
  EXPECT_EQ(dialog.m_labError->text(), "can't NULL");
  EXPECT_FALSE(dialog.m_btnOK->isEnabled());
}

}  // namespace
