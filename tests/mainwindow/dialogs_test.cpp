// The preferences dialog against the real settings file, and the
// supported-sites dialog with the system URL handler recorded.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include "Preferences/preferencesdialog.h"
#include "mainwindow/videositesdialog.h"
#include "ordinary_user.h"
#include "shell_test_support.h"

using namespace shelltest;

namespace {

// Drives the preferences dialog through its own controls, then compares the dialog's fields, the
// static values in Preferences and the saved settings. The fixture writes known settings before
// each test, so a difference found later comes from what the test did. Folder choices and messages
// pass through the seams, where a test queues answers and reads back what was said. The
// supported-sites tests need no settings: they check the grid of links and catch the address a
// click hands to the system. One overlap helper serves the layout checks of both dialogs.
class PreferencesDialogTest : public ::testing::Test {
 protected:
  // The save comes last, so memory and file agree when a test starts; the before-and-after
  // comparisons of the file rest on that. The default folders differ from the current ones, so a
  // restored default can be told from a value left alone.
  void SetUp() override {
    useBuiltResources();
    freshSettings();
    Preferences::s_DownloadPath = folders.path() + "/down";
    Preferences::s_ConvertPath = folders.path() + "/conv";
    Preferences::def_DownloadPath = folders.path() + "/def-down";
    Preferences::def_ConvertPath = folders.path() + "/def-conv";
    Preferences::s_closeToTray = true;
    Preferences::SavePreferences();
  }
  // Compares as raw bytes, so a change to any setting shows, not just to the ones a test names. A
  // file that cannot be opened reads as empty.
  QByteArray fileBytes() {
    QFile file(Preferences::FilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir folders;
  // Lives as long as the test, not the dialog: messages from one dialog are still listed when the
  // next one opens, unless the test clears them.
  Seams seams;
};

}  // namespace

TEST_F(PreferencesDialogTest, TheFirstOpeningShowsTheSettings) {
  PreferencesDialog d;
  EXPECT_EQ(d.windowTitle(), "Preferences");
  EXPECT_EQ(d.size(), QSize(445, 410));
  // The button of the page on show is the disabled one; the other two can be clicked.
  EXPECT_FALSE(d.m_btnGeneral->isEnabled());
  EXPECT_TRUE(d.m_btnDownload->isEnabled());
  EXPECT_TRUE(d.m_btnLocation->isEnabled());
  // Visibility can be checked only from here on: a child of a window not yet shown reports itself
  // as not visible.
  d.show();
  EXPECT_TRUE(d.m_generalWid->isVisible());
  EXPECT_FALSE(d.m_downWid->isVisible());
  EXPECT_FALSE(d.m_locationWid->isVisible());
  EXPECT_TRUE(d.m_btnRadioMin->isChecked());
  EXPECT_EQ(d.m_comboMaxTask->count(), 16);
  EXPECT_EQ(d.m_comboMaxTask->currentText(), "5");
  EXPECT_EQ(d.m_comboMaxTask->itemText(15), "all");
  EXPECT_EQ(d.m_comboUpdata->currentText(), "Every Day");
  EXPECT_EQ(d.m_textEditDown->toPlainText(), Preferences::s_DownloadPath);
  EXPECT_EQ(d.m_textEditConvert->toPlainText(), Preferences::s_ConvertPath);
  // The visible page sits between the page buttons and the bottom buttons.
  EXPECT_EQ(d.m_generalWid->geometry(), QRect(2, 70, 441, 256));

  // General stands last because it is the page already open: its button is disabled, and click()
  // on a disabled button does nothing. By its turn Location is open and General can be clicked
  // again.
  struct Case {
    QImageButton* button;
    QWidget* page;
  } pages[] = {{d.m_btnDownload, d.m_downWid}, {d.m_btnLocation, d.m_locationWid}, {d.m_btnGeneral, d.m_generalWid}};
  for (const Case& c : pages) {
    c.button->click();
    // All three pairs are checked after each click, so a page left visible under the new one is
    // caught as well.
    for (const Case& other : pages) {
      EXPECT_EQ(other.button->isEnabled(), other.button != c.button);
      EXPECT_EQ(other.page->isVisible(), other.page == c.page);
    }
  }
}

TEST_F(PreferencesDialogTest, OkStoresEveryFieldAndSavesIt) {
  const QString down = folders.path() + "/chosen down";
  const QString conv = folders.path() + "/chosen-conv";
  QDir().mkpath(down);
  QDir().mkpath(conv);
  // The answers are used in order: the first goes to the download button, the second to the
  // conversion button.
  seams.chooser.answers = QStringList{down, conv};
  PreferencesDialog d;
  d.show();
  d.m_btnRadioExit->setChecked(true);
  // No page is opened first: click() acts on an enabled button even while it is hidden.
  d.m_btnDownChange->click();
  d.m_btnConChange->click();
  EXPECT_EQ(seams.chooser.captions, (QStringList{"Open Directory", "Open Directory"}));
  EXPECT_EQ(d.m_textEditDown->toPlainText(), down);
  EXPECT_EQ(d.m_textEditConvert->toPlainText(), conv);
  // The lists are shown but stored nowhere.
  d.m_comboMaxTask->setCurrentIndex(9);
  d.m_comboUpdata->setCurrentIndex(3);
  d.m_btnOK->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(Preferences::s_DownloadPath, down);
  EXPECT_EQ(Preferences::s_ConvertPath, conv);
  EXPECT_FALSE(Preferences::s_closeToTray);
  EXPECT_EQ(userValue("DownloadPath"), down);
  EXPECT_EQ(userValue("ConvertPath"), conv);
  EXPECT_EQ(userValue("CloseToTray"), "false");
  // Still the stored 5 and 1, although the lists were moved to indexes 9 and 3 before OK.
  EXPECT_EQ(userValue("MaxTasks"), "5");
  EXPECT_EQ(userValue("Updata"), "1");
  EXPECT_TRUE(seams.prompter.messages.isEmpty());
}

TEST_F(PreferencesDialogTest, CancelChangesNothingButTheFieldsRemainForALaterOk) {
  const QString down = folders.path() + "/other";
  QDir().mkpath(down);
  seams.chooser.answers = QStringList{down, QString()};  // the second choice is cancelled
  // Taken before the dialog exists, so a write made merely by opening it would show too.
  const QByteArray before = fileBytes();
  const QString downBefore = Preferences::s_DownloadPath, convBefore = Preferences::s_ConvertPath;
  PreferencesDialog d;
  d.show();
  d.m_btnRadioExit->setChecked(true);
  d.m_btnDownChange->click();
  d.m_btnConChange->click();
  EXPECT_EQ(d.m_textEditConvert->toPlainText(), convBefore);  // a cancelled choice keeps the field
  d.m_btnCancel->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(Preferences::s_DownloadPath, downBefore);
  EXPECT_EQ(Preferences::s_ConvertPath, convBefore);
  EXPECT_TRUE(Preferences::s_closeToTray);
  EXPECT_EQ(fileBytes(), before);

  // Opened again: the unsaved choice is still there, and OK now stores it.
  d.show();
  EXPECT_EQ(d.m_textEditDown->toPlainText(), down);
  d.m_btnOK->click();
  EXPECT_EQ(userValue("DownloadPath"), down);
  // The exit choice was made before Cancel and not repeated, so this value proves that the radio
  // button kept its state as well.
  EXPECT_EQ(userValue("CloseToTray"), "false");
}

TEST_F(PreferencesDialogTest, AFolderThatCannotBeMadeIsRefusedWithAMessage) {
  // Below a plain file no folder can be made, whoever runs the test.
  const QString file = folders.path() + "/plain-file";
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Each refused case has one bad folder and one that could be made. The good ones have different
  // names (c1, d1, c2), so no case leans on a folder left by an earlier one.
  struct Case {
    const char* name;
    QString down, conv;
    bool refused;
  } cases[] = {
      {"download folder below a file", file + "/down", folders.path() + "/c1", true},
      {"conversion folder below a file", folders.path() + "/d1", file + "/conv", true},
      {"the folder is a file", file, folders.path() + "/c2", true},
      {"both new and makeable", folders.path() + "/new/down", folders.path() + "/new/conv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, as the accepted one changes it.
    const QString savedDown = userValue("DownloadPath");
    seams.prompter.messages.clear();
    PreferencesDialog d;
    d.show();
    d.m_textEditDown->setPlainText(c.down);
    d.m_textEditConvert->setPlainText(c.conv);
    d.m_btnOK->click();
    if (c.refused) {
      ASSERT_EQ(seams.prompter.messages.size(), 1);
      // The message must name the folder at fault. In the second case the download folder is
      // .../d1, without "plain-file", so the conversion folder is expected.
      EXPECT_TRUE(seams.prompter.messages[0].contains(QString(c.down).contains("plain-file") ? c.down : c.conv));
      EXPECT_TRUE(d.isVisible());
      // Holds in the second case too, where the download folder itself was fine: one bad folder
      // keeps both from being stored.
      EXPECT_EQ(userValue("DownloadPath"), savedDown);
    } else {
      EXPECT_TRUE(seams.prompter.messages.isEmpty());
      EXPECT_FALSE(d.isVisible());
      // The parent "new" did not exist either, so the missing levels above are made too.
      EXPECT_TRUE(QFileInfo(c.down).isDir());
      EXPECT_TRUE(QFileInfo(c.conv).isDir());
      EXPECT_EQ(userValue("DownloadPath"), c.down);
    }
  }
}

TEST_F(PreferencesDialogTest, DefaultRestoresInMemoryAndResetTurnsTheTipsBackOn) {
  Preferences::s_showCloseTipWindow = false;
  Preferences::s_showDeleteWindow = false;
  Preferences::s_showSucessWindow = false;
  Preferences::s_closeToTray = false;
  const QByteArray before = fileBytes();
  {
    PreferencesDialog d;
    d.show();
    EXPECT_TRUE(d.m_btnRadioExit->isChecked());
    // Moved off its default, so that the return to index 4 below can be seen.
    d.m_comboMaxTask->setCurrentIndex(0);
    d.m_btnDefault->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.m_btnRadioMin->isChecked());
    EXPECT_EQ(d.m_comboMaxTask->currentIndex(), 4);
    EXPECT_EQ(d.m_comboUpdata->currentIndex(), 1);
    EXPECT_EQ(d.m_textEditDown->toPlainText(), Preferences::def_DownloadPath);
    EXPECT_EQ(d.m_textEditConvert->toPlainText(), Preferences::def_ConvertPath);
    d.m_btnCancel->click();
  }
  // In force at once, though cancelled; the file waits for the next save.
  EXPECT_EQ(Preferences::s_DownloadPath, Preferences::def_DownloadPath);
  EXPECT_EQ(Preferences::s_ConvertPath, Preferences::def_ConvertPath);
  EXPECT_EQ(Preferences::s_showCloseTipWindow, Preferences::def_showCloseTipWindow);
  EXPECT_TRUE(Preferences::s_closeToTray);
  EXPECT_EQ(fileBytes(), before);

  // Saved as off first, so the "true" values read at the end can come only from Reset followed by
  // OK.
  Preferences::s_showCloseTipWindow = false;
  Preferences::s_showDeleteWindow = false;
  Preferences::s_showSucessWindow = false;
  Preferences::SavePreferences();
  PreferencesDialog d;
  d.show();
  d.m_btnReset->click();
  d.m_btnRepair->click();  // does nothing
  EXPECT_EQ(userValue("ShowCloseAgain"), "false");  // not saved yet
  d.m_btnOK->click();
  EXPECT_EQ(userValue("ShowDeleteAgain"), "true");
  EXPECT_EQ(userValue("ShowCloseAgain"), "true");
  EXPECT_EQ(userValue("ShowDownSuccess"), "true");
}

TEST_F(PreferencesDialogTest, DefaultWithoutDefaultFoldersRestoresTheProductFolders) {
  // The shipped "Default" section names no folder.
  Preferences::def_DownloadPath.clear();
  Preferences::def_ConvertPath.clear();
  PreferencesDialog d;
  d.show();
  d.m_btnDefault->click();
  const QString base = Preferences::DefaultBaseFolder();
  EXPECT_FALSE(base.isEmpty());
  EXPECT_EQ(Preferences::s_DownloadPath, base + "/Download");
  EXPECT_EQ(Preferences::s_ConvertPath, base + "/Convert");
  EXPECT_EQ(d.m_textEditDown->toPlainText(), base + "/Download");
  EXPECT_EQ(d.m_textEditConvert->toPlainText(), base + "/Convert");
  // A default that names a folder is taken as it stands.
  Preferences::def_DownloadPath = folders.path() + "/def-down";
  d.m_btnDefault->click();
  EXPECT_EQ(Preferences::s_DownloadPath, folders.path() + "/def-down");
  // Each folder is decided by itself: the conversion default is still empty, so it keeps the
  // product folder.
  EXPECT_EQ(Preferences::s_ConvertPath, base + "/Convert");
}

// The data folder read-only (another owner, a full disk): the settings file
// cannot be replaced. Mode bits do not stop root, so this runs as an
// ordinary user.
TEST_F(PreferencesDialogTest, OkTellsWhenTheSettingsCannotBeSaved) {
  testsupport::runAsOrdinaryUser([this] {
    PreferencesDialog d;
    d.show();
    const QString data = QFileInfo(Preferences::FilePath()).absolutePath();
    ASSERT_TRUE(QFile::exists(Preferences::FilePath()));
    // Without write permission on the folder no entry in it can be created or replaced, while the
    // settings file stays readable.
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
    d.m_btnOK->click();
    // A failed save still closes the dialog; the single message is what tells the user.
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(seams.prompter.messages, QStringList{Preferences::SaveFailedMessage()});
    // Gives the folder back its write permission for whatever uses it next. Nothing after the
    // permission change uses ASSERT, so a failed check cannot skip this line.
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  });
}

TEST(VideoSitesDialogTest, TheGridOfLinksOpensInTheSystemBrowser) {
  // These tests have no fixture, so each loads the resources itself.
  useBuiltResources();
  UrlRecorder urls;
  VideoSitesDialog d;
  // Set before show(), because changing the flags of a visible widget hides it.
  d.setWindowFlags(Qt::Dialog);
  d.show();
  EXPECT_EQ(d.windowTitle(), "Support Video Sites");
  EXPECT_EQ(d.size(), QSize(615, 471));

  // Five rows of three, at x 104, 290 and 470. The label numbers do not follow the grid, so each
  // label is found by name and its position checked.
  struct Place {
    const char* label;
    int x, y;
    const char* host;
  } places[] = {
      {"label", 104, 49, "www.youtube.com"},      {"label_10", 290, 49, "www.funnyordie.com"},
      {"label_11", 470, 49, "www.vimeo.com"},     {"label_9", 104, 132, "www.youku.com"},
      {"label_3", 290, 132, "www.break.com"},     {"label_5", 470, 132, "www.metacafe.com"},
      {"label_2", 104, 216, "www.facebook.com"},  {"label_4", 290, 216, "www.dailymotion.com"},
      {"label_15", 470, 216, "www.blip.tv"},      {"label_7", 104, 302, "www.veoh.com"},
      {"label_6", 290, 302, "video.aol.com"},     {"label_13", 470, 302, "www.hulu.com"},
      {"label_8", 104, 386, "www.videobash.com"}, {"label_14", 290, 386, "www.myvideo.de"},
      {"label_12", 470, 386, "www.vevo.com"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.label);
    QLabel* label = d.findChild<QLabel*>(p.label);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos(), QPoint(p.x, p.y));
    EXPECT_EQ(label->height(), 16);
    // With this set, QLabel hands a clicked link to the system's URL handler instead of emitting
    // linkActivated.
    EXPECT_TRUE(label->openExternalLinks());
    // The whole address is shown: nothing clipped.
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_TRUE(label->text().contains(QString("href=\"http://%1/\"").arg(p.host)));
  }

  // A click on the top-right label (Vimeo) hands its address to the system's
  // browser; the dialog stays.
  QLabel* vimeo = d.findChild<QLabel*>("label_11");
  // Near the left edge at half height, where the link's text is; a click on blank label space
  // would open nothing.
  QTest::mouseClick(vimeo, Qt::LeftButton, Qt::NoModifier, QPoint(10, vimeo->height() / 2));
  ASSERT_EQ(urls.opened.size(), 1);
  EXPECT_EQ(urls.opened[0], QUrl("http://www.vimeo.com/"));
  EXPECT_TRUE(d.isVisible());
}

namespace {
// Visible direct children of `parent` that overlap each other or stick out of it.
std::string overlaps(QWidget* parent) {
  QStringList found;
  QList<QWidget*> kids;
  // Direct children only: a grandchild lies on its own parent by design, and its geometry is in
  // that parent's coordinates. Hidden children are left out, since pages that take turns may share
  // one place.
  for (QWidget* w : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->isVisible() && !w->isWindow()) kids << w;
  for (int i = 0; i < kids.size(); ++i) {
    if (!parent->rect().contains(kids[i]->geometry()))
      found << kids[i]->objectName() + " outside " + parent->objectName();
    // Starting at i + 1 takes each pair once: three children give 0-1, 0-2 and 1-2. Edges that
    // merely touch do not intersect.
    for (int j = i + 1; j < kids.size(); ++j)
      if (kids[i]->geometry().intersects(kids[j]->geometry()))
        found << kids[i]->objectName() + " on " + kids[j]->objectName();
  }
  // Empty when nothing is wrong; otherwise the text names the widgets, which the failed comparison
  // then prints.
  return found.join(", ").toStdString();
}
}  // namespace

TEST_F(PreferencesDialogTest, NoControlSitsOnAnother) {
  PreferencesDialog d;
  d.show();
  for (QImageButton* page : {d.m_btnGeneral, d.m_btnDownload, d.m_btnLocation}) {
    page->click();
    QApplication::processEvents();
    EXPECT_EQ(overlaps(&d), "") << page->objectName().toStdString();
    // The check of the dialog sees a page as one block, so the controls inside the open page need
    // a check of their own.
    for (QWidget* w : {static_cast<QWidget*>(d.m_generalWid), static_cast<QWidget*>(d.m_downWid),
                       static_cast<QWidget*>(d.m_locationWid)})
      if (w->isVisible()) {
        EXPECT_EQ(overlaps(w), "") << w->objectName().toStdString();
      }
  }
}

TEST(VideoSitesDialogTest, NoLinkSitsOnAnother) {
  useBuiltResources();
  VideoSitesDialog d;
  d.show();
  EXPECT_EQ(overlaps(&d), "");
}
