// The walk from the downloaded list to the player, over and over: the
// program starts on a list written by an earlier run, a click on a row's
// picture plays its file in the player window, again with the window open,
// on a row whose file went away behind the program's back, and on a row
// whose file is being converted; then the program exits and starts again.
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "Download/downloaded/downloadedwidget.h"
#include "Videoplayer/playersession.h"
#include "Videoplayer/playerwidget.h"
#include "common/bootwidget.h"
#include "common/mouseimagewidget.h"
#include "list_pages_support.h"
#include "lists_support.h"
#include "mainwindow/mainselectwidget.h"
#include "mainwindow/mainwindow.h"

using downloadarea::Page;

namespace {

MouseImageWidget* thumbnailOf(VideoConvertBar* row) { return row->findChild<MouseImageWidget*>(); }

void clickThumbnail(VideoConvertBar* row) {
  MouseImageWidget* picture = thumbnailOf(row);
  ASSERT_NE(picture, nullptr);
  QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, picture->rect().center());
}

// The player plays `path`: its clock moves, or on a busy machine the short
// clip has already played to its end.
bool playing(const QString& path) {
  PlayerWidget* player = PlayerWidget::existingPlayer();
  return liststest::waitFor(
      [&] {
        return player && player->isVisible() && player->session()->currentFile() == path &&
               ((player->state() == 1 && player->session()->playTime() > 0) || player->state() == 3);
      });
}

}  // namespace

TEST(PlayFromTheDownloadedList, ThumbnailClicksAcrossRestarts) {
  QTemporaryDir dir;
  liststest::startEmptyLists(dir.path());
  BootWidget::setLifetimeMs(10);
  Preferences::Instance();
  Preferences::s_showCloseTipWindow = false;
  Preferences::s_closeToTray = false;
  const QString first = dir.path() + "/first.mp4", second = dir.path() + "/second.mp4",
                doomed = dir.path() + "/doomed.mp4";
  // Different sizes: the player's view changes its picture size at each switch.
  ASSERT_TRUE(liststest::makeClip(first, 2.0, "320x240"));
  ASSERT_TRUE(liststest::makeClip(second, 2.0, "176x144"));
  ASSERT_TRUE(liststest::makeClip(doomed, 2.0, "640x360"));
  {
    MediaListFile list(MediaListFile::downloadedListPath(), true);
    for (const QString& clip : {first, second, doomed}) list.add({clip, "http://127.0.0.1/" + clip.section('/', -1)});
  }

  const int restarts = qEnvironmentVariableIntValue("REELWARDEN_WALK_RESTARTS") > 0
                           ? qEnvironmentVariableIntValue("REELWARDEN_WALK_RESTARTS")
                           : 2;
  for (int run = 0; run < restarts; ++run) {
    SCOPED_TRACE(run);
    auto window = std::make_unique<MainWindow>();
    window->show();
    auto* downloaded = qobject_cast<DownloadedWidget*>(window->pageHost()->downloadPage(Page::Downloaded));
    ASSERT_NE(downloaded, nullptr);
    QList<VideoConvertBar*> rows = downloaded->allRows();
    const int expected = run == 0 ? 3 : 2;  // the gone file's row is dropped at the next start
    ASSERT_EQ(rows.size(), expected);

    // The first click opens the player window on the file.
    clickThumbnail(rows[0]);
    ASSERT_TRUE(playing(first));
    // With the window open, another row's picture.
    clickThumbnail(rows[1]);
    ASSERT_TRUE(playing(second));
    clickThumbnail(rows[0]);
    ASSERT_TRUE(playing(first));

    // A file removed behind the program's back: nothing is played.
    if (run == 0) {
      ASSERT_TRUE(QFile::remove(doomed));
      clickThumbnail(rows[2]);
      QCoreApplication::processEvents();
      EXPECT_EQ(PlayerWidget::existingPlayer()->session()->currentFile(), first);
    }

    // The row's file is being converted while it is played.
    VideoConvertBar* row = rows[1];
    row->m_btnConvert->click();
    downloaded->StartToConvertVideo("webm");
    ASSERT_EQ(row->getConvertState(), VideoConvertBar::Converting);
    clickThumbnail(row);
    ASSERT_TRUE(playing(second));
    ASSERT_TRUE(liststest::waitFor([&] { return row->getConvertState() != VideoConvertBar::Converting; }));
    EXPECT_EQ(row->getConvertState(), VideoConvertBar::Finished);

    // The program exits with the player still playing.
    QPointer<MainSelectWidget> host = window->pageHost();
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(liststest::waitFor([&] { return host.isNull(); }));
    EXPECT_EQ(PlayerWidget::existingPlayer(), nullptr);
    window.reset();
    QCoreApplication::processEvents();
  }
}
