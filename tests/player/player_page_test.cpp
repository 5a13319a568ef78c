// The player page on a virtual X screen, drawing with Mesa's software
// OpenGL: colours on screen, letterbox bars, pause and snapshot, seeking,
// the end, the play list, volume, full screen, drops and sound-only media.
#include <QDir>
#include <QDropEvent>
#include <QImageReader>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Download/downloaded/listactions.h"
#include "Preferences/preferences.h"
#include "Videoplayer/playbtnwidget.h"
#include "Videoplayer/playervideobar.h"
#include "Videoplayer/playerwidget.h"
#include "Videoplayer/playlistwidget.h"
#include "Videoplayer/qvideoshowwidget.h"
#include "Videoplayer/sanpssetdialog.h"
#include "Videoplayer/videoimagewindow.h"
#include "common/bootwidget.h"
#include "common/prompter.h"
#include "mainwindow/mainwindow.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "player_media.h"

namespace {

QString shotDir() {
  const QString dir = qEnvironmentVariable("REELWARDEN_SHOT_DIR");
  if (!dir.isEmpty()) QDir().mkpath(dir);
  return dir;
}

void shoot(QWidget* w, const QString& name) {
  QCoreApplication::processEvents();
  const QImage picture = w->grab().toImage();
  ASSERT_FALSE(picture.isNull()) << name.toStdString();
  if (!shotDir().isEmpty()) picture.save(shotDir() + "/" + name + ".png");
}

struct RecordingPrompter : Prompter {
  QStringList messages;
  void showMessage(const QString& text) override { messages << text; }
};

class PlayerPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QIAnyUtil::overrideResourcePath(REELWARDEN_RUNTIME_DIR); }
  void SetUp() override {
    page = PlayerWidget::GetPlayer();
    page->setPrompter(&prompter);
    page->resize(990, 650);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
  }
  void TearDown() override {
    page->setPrompter(nullptr);
    page->close();
    QCoreApplication::processEvents();
  }

  // What the view shows, read back from its frame buffer.
  QImage viewPicture() { return page->videoWidget()->imageWidget()->grabFramebuffer(); }
  char centre() {
    const QImage img = viewPicture();
    if (img.isNull()) return '?';
    const QRgb c = img.pixel(img.width() / 2, img.height() / 2);
    return playertest::colourOf(qRed(c), qGreen(c), qBlue(c));
  }
  bool waitForCentre(char colour, int ms = 8000) {
    return QTest::qWaitFor([&] { return centre() == colour; }, ms);
  }

  PlayerWidget* page = nullptr;
  RecordingPrompter prompter;
};

}  // namespace

TEST_F(PlayerPageTest, PlaysRedThenBlueInsideLetterboxBarsAndCompletes) {
  page->StartPlayVideo(playertest::colourClip());
  ASSERT_EQ(page->state(), 1);
  ASSERT_TRUE(waitForCentre('r'));
  // 320x180 in the page's video area (taller than 16:9): black bars above and below.
  VideoImageWindow* surface = page->videoWidget();
  const QRect picture = surface->imageWidget()->geometry();
  EXPECT_EQ(picture.width(), surface->width());
  EXPECT_GT(picture.y(), 20);
  EXPECT_EQ(picture.height(), surface->width() * 180 / 320);
  const QImage whole = surface->grab().toImage();
  const QRgb bar = whole.pixel(whole.width() / 2, picture.y() / 2);
  EXPECT_LT(qRed(bar) + qGreen(bar) + qBlue(bar), 30);
  const QRgb inside = whole.pixel(whole.width() / 2, whole.height() / 2);
  EXPECT_EQ(playertest::colourOf(qRed(inside), qGreen(inside), qBlue(inside)), 'r');
  shoot(page, "player_playing");
  ASSERT_TRUE(waitForCentre('b'));
  // The texture was made once and refilled for every picture.
  EXPECT_EQ(surface->imageWidget()->allocations(), 1);
  EXPECT_GT(surface->imageWidget()->uploads(), 5);
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->state() == 3; }, 10000));
  EXPECT_TRUE(surface->isHidden());
  EXPECT_FALSE(page->playBtnWidget()->timeLabelVisible());
}

TEST_F(PlayerPageTest, PauseSnapshotAndSliderSeek) {
  QTemporaryDir root;
  Preferences::s_SanpshotPath = root.path() + "/snaps";
  Preferences::s_imageFormat = "png";
  page->StartPlayVideo(playertest::colourClip());
  ASSERT_TRUE(waitForCentre('r'));
  page->playBtnWidget()->OnBtnPalyOrPause();  // the Pause button
  ASSERT_EQ(page->state(), 2);
  shoot(page, "player_paused");
  page->OnBtnSnapshoot();
  const QString shot = page->lastSnapshot();
  ASSERT_TRUE(shot.startsWith(root.path() + "/snaps/")) << shot.toStdString();
  EXPECT_TRUE(shot.endsWith("_corvane.png"));
  QImageReader reader(shot);
  EXPECT_EQ(reader.format(), QByteArray("png"));
  const QImage saved = reader.read();
  ASSERT_EQ(saved.size(), QSize(320, 180));
  EXPECT_EQ(playertest::colourOf(qRed(saved.pixel(160, 90)), qGreen(saved.pixel(160, 90)), qBlue(saved.pixel(160, 90))),
            'r');
  // Seek with the position slider while paused: the target picture shows.
  emit page->playBtnWidget()->sendProgressValue(0.8);
  EXPECT_TRUE(waitForCentre('b'));
  // A snapshot that cannot be written is reported.
  QFile blocker(root.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Preferences::s_SanpshotPath = root.path() + "/file/sub";
  page->OnBtnSnapshoot();
  ASSERT_EQ(prompter.messages.size(), 1);
  EXPECT_TRUE(prompter.messages.first().contains(root.path() + "/file/sub/"));
}

TEST_F(PlayerPageTest, PlayListStepsWithWrapAndDeletesOnlyStopForThePlayingFile) {
  PlayListWidget* list = page->playListWidget();
  list->list()->removeAll();
  QCoreApplication::processEvents();
  const QStringList files{playertest::colourClip(), playertest::greenClip(), playertest::toneFile()};
  list->AddVideos(files, false);
  ASSERT_EQ(list->rows().size(), 3);
  EXPECT_EQ(list->rows().at(0)->timeText(), QString("00:02"));
  page->OnBtnNextVideo();
  EXPECT_EQ(page->session()->currentFile(), files[0]);
  page->OnBtnPreVideo();  // above the top comes the bottom
  EXPECT_EQ(page->session()->currentFile(), files[2]);
  page->OnBtnNextVideo();
  EXPECT_EQ(page->session()->currentFile(), files[0]);
  page->OnBtnNextVideo();
  EXPECT_EQ(page->session()->currentFile(), files[1]);
  ASSERT_TRUE(waitForCentre('g'));
  shoot(page, "player_playlist");
  // Deleting another row keeps playing; deleting the playing row stops.
  emit list->rows().at(2)->emitDelete();
  QCoreApplication::processEvents();
  EXPECT_EQ(page->state(), 1);
  EXPECT_EQ(list->rows().size(), 2);
  emit list->rows().at(1)->emitDelete();
  QCoreApplication::processEvents();
  EXPECT_EQ(page->state(), 4);
  EXPECT_EQ(list->rows().size(), 1);
}

TEST_F(PlayerPageTest, VolumeReachesThePlayer) {
  PlayBtnWidget* bar = page->playBtnWidget();
  emit bar->sendVolumeValue(0.3);
  EXPECT_EQ(page->session()->appliedVolume(), 30);
  bar->OnBtnMute();
  EXPECT_EQ(page->session()->appliedVolume(), 0);
  emit bar->sendVolumeValue(0.7);  // kept while muted
  EXPECT_EQ(page->session()->appliedVolume(), 0);
  bar->OnBtnMute();
  EXPECT_EQ(page->session()->appliedVolume(), 70);
}

TEST_F(PlayerPageTest, FullScreenFromTheBarAndBackWithEscapeKeepsThePicture) {
  page->StartPlayVideo(playertest::colourClip());
  ASSERT_TRUE(waitForCentre('r'));
  page->playBtnWidget()->OnBtnPalyOrPause();
  ASSERT_EQ(page->state(), 2);
  QTest::mouseClick(page->playBtnWidget()->m_btnFullScreen, Qt::LeftButton);
  ASSERT_TRUE(page->isPageFullScreen());
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->isFullScreen(); }, 3000));
  QTest::qWait(300);
  EXPECT_EQ(centre(), 'r');
  shoot(page, "player_fullscreen");
  QTest::keyClick(page->videoWidget(), Qt::Key_Escape);
  EXPECT_FALSE(page->isPageFullScreen());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isFullScreen(); }, 3000));
  QTest::qWait(300);
  EXPECT_EQ(centre(), 'r');
  EXPECT_FALSE(page->playBtnWidget()->m_btnFullScreen->isHidden());
}

TEST_F(PlayerPageTest, ADropAddsRowsAtTheNextTickAndTheEventLoopGoesOn) {
  PlayListWidget* list = page->playListWidget();
  list->list()->removeAll();
  QCoreApplication::processEvents();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(playertest::greenClip())});
  // The drop arrives while an event loop runs (as the program's own loop does
  // under a real drag); that loop ends only by its own timer, never by the drop.
  QEventLoop loop;
  bool dropped = false, timedOut = false;
  QTimer::singleShot(0, [&] {
    // As a drag from the desktop arrives: enter (which picks the target), then drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    dropped = enter.isAccepted();
    EXPECT_EQ(list->rows().size(), 0);  // rows come with the next tick
  });
  QTimer::singleShot(2600, [&] {
    timedOut = true;
    loop.exit(7);
  });
  EXPECT_EQ(loop.exec(), 7);
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(list->rows().size(), 1);
  EXPECT_EQ(list->list()->playingIndex(), -1);  // dropped files are listed, not played
}

TEST_F(PlayerPageTest, SoundOnlyMediaShowsArtworkAndPausesAndResumes) {
  page->StartPlayVideo(playertest::toneFile());
  ASSERT_EQ(page->state(), 1);
  EXPECT_TRUE(page->videoWidget()->showsArtwork());
  EXPECT_TRUE(page->videoWidget()->isVisible());
  page->playBtnWidget()->OnBtnPalyOrPause();
  EXPECT_EQ(page->state(), 2);
  page->playBtnWidget()->OnBtnPalyOrPause();
  EXPECT_EQ(page->state(), 1);
  shoot(page, "player_sound_only");
  page->StartPlayVideo(playertest::greenClip());
  EXPECT_FALSE(page->videoWidget()->showsArtwork());
}

TEST_F(PlayerPageTest, SnapshotSettingsDialog) {
  Preferences::s_SanpshotPath = "/tmp/shots";
  Preferences::s_imageFormat = "JPG";
  page->playBtnWidget()->OnActSetting();
  SanpSsetDialog* dialog = page->playBtnWidget()->settingsDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->OnBtnCancel();
  EXPECT_EQ(dialog->m_comboBox->currentText(), QString("bmp"));  // unknown text shows bmp
  EXPECT_EQ(dialog->m_lineEdit->text(), QString("/tmp/shots"));
  dialog->show();
  shoot(dialog, "player_snapshot_settings");
  dialog->m_comboBox->setCurrentIndex(1);
  dialog->OnBtnOK();
  EXPECT_EQ(Preferences::s_imageFormat, QString("png"));
  EXPECT_TRUE(dialog->isHidden());
}

TEST_F(PlayerPageTest, AViewBeingDestroyedTakesNoMorePictures) {
  // A producer thread hands pictures over until the view says it is closing.
  std::vector<uint8_t> pixels(64 * 48 * 4, 0x40);
  for (int round = 0; round < 5; ++round) {
    auto* view = new QVideoShowWidget(page);
    view->resize(64, 48);
    view->show();
    std::atomic<bool> stop{false};
    std::thread producer([&] {
      while (!stop.load()) view->showImage(pixels.data(), 64, 48, 256);
    });
    QTest::qWait(20);
    stop.store(true);
    producer.join();
    // Queued hand-overs are still waiting: the view goes before they run.
    delete view;
    QCoreApplication::processEvents();
  }
}

TEST(PlayerFromTheProgram, AListedFilePlaysInThePlayerWindowTheMainWindowMade) {
  QIAnyUtil::overrideResourcePath(REELWARDEN_RUNTIME_DIR);
  BootWidget::setLifetimeMs(10);
  Preferences::Instance();
  MainWindow window;
  PlayerWidget* player = PlayerWidget::existingPlayer();
  ASSERT_NE(player, nullptr);
  // What the downloaded and converted lists call for a row's Play.
  ASSERT_TRUE(listactions::play(playertest::colourClip()));
  EXPECT_TRUE(player->isVisible());
  EXPECT_EQ(player->state(), 1);
  EXPECT_TRUE(player->session()->hasAudio());
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const QImage img = player->videoWidget()->imageWidget()->grabFramebuffer();
    const QRgb c = img.isNull() ? 0 : img.pixel(img.width() / 2, img.height() / 2);
    return playertest::colourOf(qRed(c), qGreen(c), qBlue(c)) == 'r';
  }, 8000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->session()->playTime() > 500000; }, 5000));
  player->close();
}
