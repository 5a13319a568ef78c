// The player's controls offscreen (no drawing through OpenGL): the control
// bar's paired buttons and time label, the snapshot settings dialog, the play
// list's rows, menu and deletions.
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "Download/downloaded/listactions.h"
#include "Preferences/preferences.h"
#include "Videoplayer/playbtnwidget.h"
#include "Videoplayer/playervideobar.h"
#include "Videoplayer/playlistwidget.h"
#include "Videoplayer/sanpssetdialog.h"
#include "common/filechooser.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "facts_gate.h"
#include "player_media.h"

namespace {

// Drives the real widgets by clicks, direct slot calls and sent events, and checks them through
// their members and signal spies. The resource path is set once for the whole suite, before its
// first test, because the widgets and the picture comparison find their images through it.
// Preferences, the file chooser and the URL opener are process-wide, so tests set what they need
// and put replaced hooks back.
class Controls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QIAnyUtil::overrideResourcePath(REELWARDEN_RUNTIME_DIR); }
};

// Answers in place of the folder dialog, which would otherwise wait for a user. An empty answer
// stands for a cancelled choice.
struct FolderAnswer : FileChooser {
  QString answer;
  QString existingDirectory(QWidget*, const QString&, const QString&, QFileDialog::Options) override { return answer; }
};

}  // namespace

TEST_F(Controls, TimeLabelShowsAboveTheSmallestFraction) {
  PlayBtnWidget bar;
  struct Case {
    double fraction;
    // The limit itself is excluded: 0.0001 stays hidden while 0.00011 shows.
    bool shown;
  } cases[] = {{0.0001, false}, {0.00011, true}, {0.0, false}, {0.5, true}};
  for (const Case& c : cases) {
    // Set anew each round, so the zeros expected below can only come from setProcessValue()
    // resetting the text of a hidden label.
    bar.setTimeLabel("00:01 / 00:02");
    bar.setProcessValue(c.fraction);
    EXPECT_EQ(bar.timeLabelVisible(), c.shown) << c.fraction;
    if (!c.shown) {
      EXPECT_EQ(bar.timeText(), QString("00:00:00 / 00:00:00"));
    }
  }
}

TEST_F(Controls, PairedButtonsSwapAndSignal) {
  PlayBtnWidget bar;
  bar.show();
  QSignalSpy play(&bar, &PlayBtnWidget::emitBtnPlay), pause(&bar, &PlayBtnWidget::emitBtnPause);
  QSignalSpy volume(&bar, &PlayBtnWidget::emitBtnVolume), list(&bar, &PlayBtnWidget::emitBtnListset);
  QSignalSpy full(&bar, &PlayBtnWidget::emitBtnFullScreen);
  QTest::mouseClick(bar.m_btnPlay, Qt::LeftButton);
  EXPECT_EQ(play.count(), 1);
  EXPECT_TRUE(bar.m_btnPlay->isHidden());
  QTest::mouseClick(bar.m_btnPause, Qt::LeftButton);
  EXPECT_EQ(pause.count(), 1);
  EXPECT_FALSE(bar.m_btnPlay->isHidden());
  QTest::mouseClick(bar.m_btnVolume, Qt::LeftButton);
  // Stops here on failure, because last() on an empty spy is not allowed.
  ASSERT_EQ(volume.count(), 1);
  EXPECT_TRUE(volume.last().at(0).toBool());
  EXPECT_TRUE(bar.IsMute());
  // The list switch does nothing while the bar floats.
  bar.setDialogWindow(true);
  bar.OnListSet();
  EXPECT_EQ(list.count(), 0);
  bar.setDialogWindow(false);
  bar.OnListSet();
  EXPECT_EQ(list.count(), 1);
  // A disabled full-screen button neither swaps nor signals.
  bar.setBtnScreenEnable(false);
  QTest::mouseClick(bar.m_btnFullScreen, Qt::LeftButton);
  // Calling the slot goes round the button, so the handler itself has to refuse as well.
  bar.OnBtnFullScreen();
  EXPECT_EQ(full.count(), 0);
  EXPECT_FALSE(bar.m_btnFullScreen->isHidden());
}

TEST_F(Controls, SettingsDialogCancelKeepsAndOkStores) {
  // Set before the dialog is built, because its fields are expected to start from these values.
  Preferences::s_SanpshotPath = "/tmp/kept";
  Preferences::s_imageFormat = "png";
  SanpSsetDialog dialog;
  EXPECT_TRUE(dialog.m_lineEdit->isReadOnly());
  EXPECT_EQ(dialog.m_comboBox->currentText(), QString("png"));
  FolderAnswer chooser;
  chooser.answer = "/tmp/chosen";
  FileChooser* before = setFileChooser(&chooser);
  // The chosen folder goes into the field alone; the stored path stays as it was until OK, which
  // is why Cancel can bring "/tmp/kept" back.
  dialog.OnBtnOPen();
  EXPECT_EQ(dialog.m_lineEdit->text(), QString("/tmp/chosen"));
  dialog.OnBtnCancel();
  EXPECT_EQ(Preferences::s_SanpshotPath, QString("/tmp/kept"));
  EXPECT_EQ(dialog.m_lineEdit->text(), QString("/tmp/kept"));
  chooser.answer.clear();  // a cancelled chooser changes nothing
  dialog.OnBtnOPen();
  EXPECT_EQ(dialog.m_lineEdit->text(), QString("/tmp/kept"));
  chooser.answer = "/tmp/chosen";
  dialog.OnBtnOPen();
  // Index 2 is "bmp", as the stored format shows after OK.
  dialog.m_comboBox->setCurrentIndex(2);
  dialog.OnBtnOK();
  EXPECT_EQ(Preferences::s_SanpshotPath, QString("/tmp/chosen"));
  EXPECT_EQ(Preferences::s_imageFormat, QString("bmp"));
  // The chooser lives on this stack frame, so the earlier one must return before the frame ends.
  // The checks in between are all EXPECT, which never leave the test early.
  setFileChooser(before);
}

TEST_F(Controls, SettingsDialogFieldsSitOnTheBoxesOfItsPicture) {
  SanpSsetDialog dialog;
  EXPECT_EQ(dialog.m_comboBox->pos(), QPoint(107, 31));
  EXPECT_EQ(dialog.m_lineEdit->pos(), QPoint(107, 83));
  EXPECT_EQ(dialog.m_btnOpen->pos(), QPoint(479, 82));
  const QImage picture(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/Sanpshot_Settings_BG.png");
  // Widget coordinates are used as pixel coordinates below, which holds only at equal size. A
  // picture that failed to load has size 0x0 and stops here too.
  ASSERT_EQ(picture.size(), dialog.size());
  // The borderless fields show the white boxes drawn behind them, and the
  // folder's field ends before its "..." button.
  for (QWidget* field : {static_cast<QWidget*>(dialog.m_comboBox), static_cast<QWidget*>(dialog.m_lineEdit)}) {
    const QRect r = field->geometry();
    for (const QPoint& p : {r.topLeft() + QPoint(2, 3), r.bottomRight() - QPoint(2, 3), r.center()})
      EXPECT_EQ(QColor(picture.pixel(p)), QColor(Qt::white)) << field->objectName().toStdString();
    // Eight pixels left of the field the box must have ended: for the combo box at x = 107 that is
    // x = 99. Without this, a field lying anywhere inside a larger white area would pass.
    EXPECT_NE(QColor(picture.pixel(r.left() - 8, r.center().y())), QColor(Qt::white));
  }
  EXPECT_LT(dialog.m_lineEdit->geometry().right(), dialog.m_btnOpen->x());
  // Direct children only, since geometry() is relative to the parent. Child windows are skipped
  // because theirs is in screen coordinates.
  for (QWidget* w : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!w->isWindow()) {
      EXPECT_TRUE(dialog.rect().contains(w->geometry())) << w->objectName().toStdString();
    }
}

TEST_F(Controls, RowsShowTheirFileAndKeepThePlayingStateWhileHovered) {
  PlayListWidget list;
  // The second name has no file behind it; its row must still finish, with a length of 00:00 and
  // no thumbnail.
  list.AddVideos({playertest::colourClip(), "no-folder-file.mp4"}, false);
  ASSERT_EQ(list.rows().size(), 2);
  PlayerVideobar& row = *list.rows()[0];
  PlayerVideobar& missing = *list.rows()[1];
  // The names at once; the lengths and thumbnails once the worker has read them.
  EXPECT_EQ(row.nameText(), QString("red then blue.mp4"));
  EXPECT_EQ(missing.nameText(), QString("no-folder-file.mp4"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.rowsWaitingForFacts() == 0; }, playertest::kPatienceMs));
  EXPECT_TRUE(row.factsShown());
  EXPECT_EQ(row.timeText(), QString("00:02"));
  // Made at the size the row keeps, not the video's 320x180, in the picture's shape.
  EXPECT_EQ(row.thumbnail().size(), QSize(320, 180).scaled(PlayerVideobar::thumbnailSize(), Qt::KeepAspectRatio));
  EXPECT_EQ(missing.timeText(), QString("00:00"));
  EXPECT_TRUE(missing.thumbnail().isNull());
  row.setWidgetState(2);
  // Sent straight to the row, so the result doesn't depend on where the real pointer is.
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QCoreApplication::sendEvent(&row, &enter);
  QCoreApplication::sendEvent(&row, &leave);
  EXPECT_EQ(row.widgetState(), 2);
  EXPECT_FALSE(row.m_btnClose->isHidden());
  EXPECT_FALSE(row.setWidgetState(3));
}

// A file added to the play list is read off the window's thread (a TS is
// read whole for its length: seconds for a large one). While the reading is
// held the window answers and the row shows its name; a row deleted
// meanwhile never gets its facts, and the row behind it gets its own.
TEST_F(Controls, PlayListRowsAreReadWhileTheWindowAnswers) {
  // In place before any file is added, so that even the first reading is held.
  testsupport::FactsGate gate;
  PlayListWidget list;
  list.AddVideos({playertest::tsClip(), playertest::colourClip()}, false);
  ASSERT_EQ(list.rows().size(), 2);
  ASSERT_TRUE(gate.waitHeld()) << "the facts were read on the window's thread";
  bool answered = false;
  // A queued call runs only when this thread's event loop turns, so it would stay unanswered if
  // the thread were stuck reading.
  QMetaObject::invokeMethod(&list, [&] { answered = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, playertest::kPatienceMs));
  // Becomes null when the row is destroyed, which a plain pointer could not show.
  QPointer<PlayerVideobar> gone = list.rows()[0];
  PlayerVideobar* kept = list.rows()[1];
  EXPECT_EQ(gone->nameText(), QString("recording.ts"));
  EXPECT_EQ(gone->timeText(), QString());
  EXPECT_FALSE(gone->factsShown());
  EXPECT_EQ(list.rowsWaitingForFacts(), 2);
  emit gone->emitDelete();
  ASSERT_EQ(list.rows().size(), 1);
  // Forces the pending deletion now, so the row is really destroyed while the reading is still
  // held and its facts arrive for a row that no longer exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(gone.isNull());
  gate.open();
  // The deleted row must not keep the count above zero, or this wait would run out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.rowsWaitingForFacts() == 0; }, playertest::kPatienceMs));
  EXPECT_TRUE(kept->factsShown());
  EXPECT_EQ(kept->timeText(), QString("00:02"));
  EXPECT_FALSE(kept->thumbnail().isNull());
  EXPECT_EQ(gate.readsOnWindowThread(), 0);
}

TEST_F(Controls, MenuDeleteOfAnotherRowSendsNothingAndDeleteAllStopsThePlayingOne) {
  PlayListWidget list;
  QSignalSpy deleted(&list, &PlayListWidget::emitDeleteVideo);
  QSignalSpy played(&list, &PlayListWidget::emitPlayVideo);
  list.AddVideos({playertest::colourClip(), playertest::greenClip()}, false);
  // Already listed, so no third row appears; the existing second row starts playing, which is the
  // first of the two play signals counted below.
  list.AddOneVideo(playertest::greenClip());
  ASSERT_EQ(list.rows().size(), 2);
  EXPECT_TRUE(list.rows().at(1)->getVideoPalying());
  EXPECT_TRUE(list.rows().at(1)->isPlayMarkShown());
  list.setMenuRow(list.rows().at(0));
  list.OnDeleteVideo();
  EXPECT_EQ(deleted.count(), 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(list.rows().size(), 1);
  // The former menu row has been deleted, so the menu needs a remaining one.
  list.setMenuRow(list.rows().at(0));
  list.OnPlayAction();
  EXPECT_EQ(played.count(), 2);
  list.OnDeleteVideoALL();
  EXPECT_EQ(deleted.count(), 1);
  EXPECT_TRUE(list.rows().isEmpty());
  // With no rows left there is nothing to play, and the count stays at 2.
  list.NextVideoPlay();
  EXPECT_EQ(played.count(), 2);
}

TEST_F(Controls, OpenFolderMakesTheSnapshotFolderAndOpensIt) {
  QTemporaryDir root;
  // Neither "a" nor "b" exists yet, so the whole path has to be made, not just its last folder.
  Preferences::s_SanpshotPath = root.path() + "/a/b";
  QList<QUrl> opened;
  listactions::setUrlOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  PlayBtnWidget bar;
  bar.OnActOpenFolder();
  EXPECT_TRUE(QDir(root.path() + "/a/b").exists());
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first().toLocalFile(), root.path() + "/a/b");
  // The opener holds a reference to the local list, so it is removed before that list goes.
  listactions::setUrlOpener(nullptr);
}
