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
#include <QAbstractItemView>
#include <QComboBox>
#include <QHash>
#include <QScreen>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>
#include <atomic>
#include <cmath>
#include <thread>

#include "Download/downloaded/listactions.h"
#include "Download/downloaded/mediafileinfo.h"
#include "Preferences/preferences.h"
#include "Videoplayer/playbtnwidget.h"
#include "Videoplayer/playervideobar.h"
#include "Videoplayer/playerwidget.h"
#include "Videoplayer/playlistwidget.h"
#include "Videoplayer/qvideoshowwidget.h"
#include "Videoplayer/sanpssetdialog.h"
#include "Videoplayer/videoimagewindow.h"
#include "common/bootwidget.h"
#include "common/mouseimagewidget.h"
#include "common/prompter.h"
#include "mainwindow/mainwindow.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/qsliderctrl.h"
#include "picture_clock.h"
#include "player_media.h"
#include "../common/widget_test_support.h"

// Readable geometry in failure messages.
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << " x " << s.height(); }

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

// WCAG contrast ratio of two colours.
double contrast(QRgb a, QRgb b) {
  const auto luminance = [](QRgb c) {
    const auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast between a list item's text and its background: the background
// is the commonest colour, the text the colour farthest from it.
double textContrast(const QImage& item) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < item.height(); ++y)
    for (int x = 0; x < item.width(); ++x) ++counts[item.pixel(x, y) | 0xff000000u];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) most = it.value(), background = it.key();
  double best = 1.0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) best = std::max(best, contrast(background, it.key()));
  return best;
}

// The control bar as the page shows it: 50 px high, the switches anchored to
// its right edge, the time label and the volume slider at their places, every
// shown control inside the bar, none over another, and no text cut.
void expectBarLaidOut(PlayBtnWidget* bar, const std::string& when) {
  SCOPED_TRACE(when);
  bar->repaint();  // the bar places its loose controls when it paints
  const int W = bar->width();
  EXPECT_EQ(bar->height(), 50);
  const struct {
    QWidget* control;
    QPoint at;
  } placed[] = {
      {bar->m_btnOpenList, {W - 69, 23}},     {bar->m_btnCloseList, {W - 69, 23}},
      {bar->m_btnFullScreen, {W - 109, 23}},  {bar->m_btnNormalScreen, {W - 109, 23}},
      {bar->m_btnOpenFloder, {W - 149, 23}},  {bar->m_btnSnapSetting, {W - 193, 19}},
      {bar->m_btnSnapshoot, {W - 220, 19}},   {bar->m_timeLabel, {17, 14}},
  };
  for (const auto& p : placed) EXPECT_EQ(p.control->pos(), p.at) << p.control->objectName().toStdString();
  const QWidget* speaker = bar->m_btnVolume->isHidden() ? bar->m_btnMute : bar->m_btnVolume;
  EXPECT_EQ(bar->m_volumeSlider->geometry(), QRect(speaker->geometry().right() + 9, 26, 100, 10));
  // The position row along the top, the transport row 21 px below it.
  EXPECT_EQ(bar->m_btnBack->x(), 0);
  EXPECT_EQ(bar->m_btnFast->geometry().right(), W - 1);
  EXPECT_EQ(bar->m_btnStop->y() - bar->m_videoProSlider->geometry().bottom() - 1, 21);

  QList<QWidget*> shown;
  for (QWidget* w : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!w->isWindow() && w->isVisibleTo(bar)) shown << w;
  EXPECT_TRUE(shown.contains(bar->m_timeLabel));
  for (QWidget* w : shown) {
    EXPECT_TRUE(bar->rect().contains(w->geometry())) << w->objectName().toStdString();
    for (QWidget* other : shown) {
      if (other == w) continue;
      EXPECT_FALSE(w->geometry().intersects(other->geometry()))
          << w->objectName().toStdString() << " over " << other->objectName().toStdString();
    }
  }
  EXPECT_EQ(widgettest::cutLabels(bar), QStringList());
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page, playertest::kPatienceMs));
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
  bool waitForCentre(char colour, int ms = playertest::kPatienceMs) {
    return QTest::qWaitFor([&] { return centre() == colour; }, ms);
  }

  PlayerWidget* page = nullptr;
  RecordingPrompter prompter;
};

}  // namespace

// Kept first: the page places itself for the first file it plays. A sound-only
// file has no picture to size the window by, but is placed as a video is:
// centred within the screen's free space, so the control bar stays on it
// wherever the window manager first put the window.
TEST_F(PlayerPageTest, AFirstSoundOnlyFileIsPlacedOnTheScreenAsAVideoIs) {
  const QRect screen = page->screen()->geometry();
  const QRect avail = page->screen()->availableGeometry();
  ASSERT_EQ(screen.size(), QSize(1600, 1000));
  page->move(0, 345);  // where a window manager put it, its bar off the bottom once framed
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->pos() == QPoint(0, 345); }, playertest::kPatienceMs));
  page->StartPlayVideo(playertest::toneFile());
  ASSERT_EQ(page->state(), 1);
  const QRect expected((screen.width() - 990) / 2, (avail.height() - 650) / 2, 990, 650);
  const bool placed = QTest::qWaitFor([&] { return page->geometry() == expected; }, playertest::kPatienceMs);
  EXPECT_TRUE(placed);
  EXPECT_EQ(page->geometry(), expected);
  EXPECT_TRUE(avail.contains(page->frameGeometry()));
  const QRect bar(page->playBtnWidget()->mapToGlobal(QPoint(0, 0)), page->playBtnWidget()->size());
  EXPECT_TRUE(avail.contains(bar));
  shoot(page, "player_sound_only_placed");
  if (!shotDir().isEmpty()) page->screen()->grabWindow(0).save(shotDir() + "/player_sound_only_on_screen.png");
  page->OnBtnStop();
}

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
  // The texture was made once and refilled for every picture shown: the red
  // one and the blue one at least (a busy machine drops late pictures, so how
  // many more were shown depends on the load).
  EXPECT_EQ(surface->imageWidget()->allocations(), 1);
  EXPECT_GE(surface->imageWidget()->uploads(), 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->state() == 3; }, playertest::kPatienceMs));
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
  // The picture is read and saved on a worker; the page notes the file then.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->lastSnapshot().isEmpty(); }, playertest::kPatienceMs));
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

// Pixels that are not square (a DVD's, a 3GP's) are shown in the picture's
// shape: a disc stays round on the page, in full screen, in a snapshot and
// in the thumbnails of the play list and of the lists of files.
TEST_F(PlayerPageTest, PicturesOfNonSquarePixelsKeepTheirShapeWhereverTheyAreShownOrSaved) {
  QTemporaryDir root;
  Preferences::s_SanpshotPath = root.path() + "/snaps";
  Preferences::s_imageFormat = "png";
  PlayBtnWidget* bar = page->playBtnWidget();
  const struct {
    const char* name;
    int width, height, sarNum, sarDen;
    QSize shown;
  } cases[] = {{"pixels two to one.mp4", 320, 360, 2, 1, {640, 360}},
               {"pixels sixteen to eleven.mp4", 176, 144, 16, 11, {256, 144}}};
  // Large pictures to within a pixel or two; a thumbnail is a few dozen pixels across.
  const auto round = [](const QImage& picture, double tolerance) {
    const double shape = playertest::brightShape(picture);
    return ::testing::AssertionResult(std::abs(shape - 1.0) <= tolerance)
           << "width / height of the disc " << shape << " in " << picture.width() << "x" << picture.height();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = playertest::discClip(c.name, c.width, c.height, c.sarNum, c.sarDen);
    page->StartPlayVideo(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !playertest::brightBox(viewPicture()).isNull(); }, playertest::kPatienceMs));
    bar->OnBtnPalyOrPause();
    ASSERT_EQ(page->state(), 2);
    EXPECT_EQ(page->session()->displaySize(), c.shown);
    EXPECT_TRUE(round(viewPicture(), 0.05));
    shoot(page, QString("player_disc_%1x%2").arg(c.width).arg(c.height));

    // The picture is read and saved on a worker; the page notes the file then.
    const QString earlier = page->lastSnapshot();
    page->OnBtnSnapshoot();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->lastSnapshot() != earlier; }, playertest::kPatienceMs));
    const QImage saved(page->lastSnapshot());
    EXPECT_EQ(saved.size(), c.shown);
    EXPECT_TRUE(round(saved, 0.05));

    ASSERT_TRUE(QTest::qWaitFor([&] { return page->playListWidget()->rowsWaitingForFacts() == 0; },
                                playertest::kPatienceMs));
    const QList<PlayerVideobar*> rows = page->playListWidget()->rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](PlayerVideobar* r) { return r->getVideoName() == path; });
    ASSERT_NE(row, rows.end());
    EXPECT_TRUE(round((*row)->thumbnail(), 0.05));
    EXPECT_TRUE(round((*row)->grab().toImage().copy(PlayerVideobar::thumbnailRect()), 0.1));

    const MediaFacts facts = readMediaFacts(path, kInfoVideoAndAudio, true, QSize(118, 102));
    EXPECT_TRUE(round(facts.thumbnail, 0.05));
    MouseImageWidget icon;
    QImage thumbnail = facts.thumbnail;
    icon.setAllImage(QIAnyUtil::getResourcePath() + "/image/Video_icon.png", &thumbnail, QString());
    icon.setMAX(true);
    const QImage drawn = icon.grab().toImage();
    EXPECT_TRUE(round(drawn.copy(11, 5, drawn.width() - 22, drawn.height() - 10), 0.1));

    QTest::mouseClick(bar->m_btnFullScreen, Qt::LeftButton);
    ASSERT_TRUE(page->isPageFullScreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isFullScreen() && page->geometry() == page->screen()->geometry(); },
                                playertest::kPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return round(viewPicture(), 0.05); }, playertest::kPatienceMs))
        << round(viewPicture(), 0.05).message();
    QTest::keyClick(page->videoWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isFullScreen(); }, playertest::kPatienceMs));
    page->OnBtnStop();
  }
}

TEST_F(PlayerPageTest, PlayAfterTheEndPlaysTheFileAgainFromItsStart) {
  page->StartPlayVideo(playertest::colourClip());
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == 3; }, playertest::kPatienceMs));
  PlayBtnWidget* bar = page->playBtnWidget();
  ASSERT_FALSE(bar->m_btnPlay->isHidden());
  QTest::mouseClick(bar->m_btnPlay, Qt::LeftButton);
  EXPECT_EQ(page->state(), 1);
  EXPECT_FALSE(bar->m_btnPause->isHidden());
  EXPECT_TRUE(page->videoWidget()->isVisible());
  // The last picture was blue: red is the start again.
  EXPECT_TRUE(waitForCentre('r'));
  shoot(page, "player_replayed");
  EXPECT_TRUE(waitForCentre('b'));
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->state() == 3; }, playertest::kPatienceMs));
}

TEST_F(PlayerPageTest, ASeekWhilePausedShowsItsPictureAndTimeAndPlayGoesOnFromThere) {
  PlayBtnWidget* bar = page->playBtnWidget();
  page->StartPlayVideo(playertest::sixSecondClip());
  ASSERT_TRUE(waitForCentre('r'));
  bar->OnBtnPalyOrPause();
  ASSERT_EQ(page->state(), 2);
  // A click at three quarters of the bar: 4.5 s, in the blue half.
  emit bar->sendProgressValue(0.75);
  EXPECT_EQ(bar->timeText(), QString("00:04 / 00:06"));
  EXPECT_TRUE(waitForCentre('b'));
  EXPECT_EQ(page->state(), 2);
  const uint64_t target = 4500000;
  bar->OnBtnPalyOrPause();
  ASSERT_EQ(page->state(), 1);
  // Playing goes on from the new position, never from before it.
  uint64_t lowest = UINT64_MAX;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const uint64_t t = page->session()->playTime();
    lowest = std::min(lowest, t);
    return t > target + 500000;
  }, playertest::kPatienceMs));
  EXPECT_GE(lowest, target - 100000);
  EXPECT_TRUE(bar->timeText().startsWith("00:0")) << bar->timeText().toStdString();
  EXPECT_GE(bar->timeText().mid(3, 2).toInt(), 4) << bar->timeText().toStdString();
}

// A click on the position slider right after Play, before the first
// position update has shown the time, lands as any other: playing goes on
// from there, never from the start. The first file places the page on the
// screen at that moment; until a window manager has moved the window there,
// the click's screen position and where the page believes itself disagree
// (here by the 305 px that centre the page on a 1600 px screen).
TEST_F(PlayerPageTest, ASliderClickRightAfterPlayLandsWhileTheWindowIsStillBeingPlaced) {
  PlayBtnWidget* bar = page->playBtnWidget();
  qSliderCtrl* slider = bar->m_videoProSlider;
  const struct {
    double at;  // of the slider's width
    int along;  // screen position less where the page believes the point
  } clicks[] = {{0.25, 0}, {0.75, 0}, {0.25, -305}, {0.75, -305}, {0.25, 305}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(::testing::Message() << "at " << c.at << ", " << c.along << " px along");
    QSignalSpy clicked(bar, SIGNAL(sendProgressValue(double)));
    page->StartPlayVideo(playertest::sixSecondClip());
    ASSERT_EQ(page->state(), 1);
    ASSERT_TRUE(waitForCentre('r'));
    const QPoint inside(static_cast<int>(slider->width() * c.at), slider->height() / 2);
    const QPoint screen = slider->mapToGlobal(inside) + QPoint(c.along, 0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, screen, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, screen, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &release);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_NEAR(clicked.first().first().toDouble(), c.at, 0.01);
    const uint64_t target = static_cast<uint64_t>(6000000 * clicked.first().first().toDouble());
    uint64_t lowest = UINT64_MAX;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      const uint64_t t = page->session()->playTime();
      lowest = std::min(lowest, t);
      return t > target + 300000;
    }, playertest::kPatienceMs));
    EXPECT_GE(lowest, target - 100000);
    page->OnBtnStop();
  }
}

// A file joined from pieces whose times start again (or leap far ahead) is
// as long as its pieces together, and the slider seeks on that length, while
// playing and paused: the middle is the second piece, near the end the third.
TEST_F(PlayerPageTest, AFileOfJoinedPiecesHasTheirWholeLengthAndTheSliderSeeksOnIt) {
  PlayBtnWidget* bar = page->playBtnWidget();
  for (const QString& joined : {playertest::joinedPieces(), playertest::hlsSegments()}) {
    SCOPED_TRACE(joined.toStdString());
    ASSERT_FALSE(joined.isEmpty());
    page->StartPlayVideo(joined);
    ASSERT_TRUE(waitForCentre('r'));
    // A click while playing plays on from there (the second piece runs
    // from 2 s to 4 s); the time follows at the next position update.
    emit bar->sendProgressValue(0.4);
    EXPECT_TRUE(waitForCentre('g'));
    EXPECT_EQ(page->state(), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const int seconds = bar->timeText().mid(3, 2).toInt();
          return seconds >= 2 && seconds < 4;
        },
        playertest::kPatienceMs))
        << bar->timeText().toStdString();
    bar->OnBtnPalyOrPause();
    ASSERT_EQ(page->state(), 2);
    EXPECT_TRUE(bar->timeText().endsWith("/ 00:06")) << bar->timeText().toStdString();
    emit bar->sendProgressValue(0.5);
    EXPECT_EQ(bar->timeText(), QString("00:03 / 00:06"));
    EXPECT_TRUE(waitForCentre('g'));
    emit bar->sendProgressValue(0.9);
    EXPECT_EQ(bar->timeText(), QString("00:05 / 00:06"));
    EXPECT_TRUE(waitForCentre('b'));
    shoot(page, "player_joined_pieces");
    // Played on from there, it ends at the file's end.
    bar->OnBtnPalyOrPause();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->state() == 3; }, playertest::kPatienceMs));
  }
}

// Clicks along the position slider one after another, as a user looks for
// a place: a second of playing apart or back to back, while playing or
// paused, on segments joined with `cat`. The view ends on the picture of
// the last click (read off the picture clock each picture carries), plays
// on from there, and the page reaches the end.
TEST_F(PlayerPageTest, SliderClicksInARowEndOnTheLastClickAndPlayOnToTheEnd) {
  PlayBtnWidget* bar = page->playBtnWidget();
  qSliderCtrl* slider = bar->m_videoProSlider;
  const QString file = playertest::clockSegments();
  ASSERT_FALSE(file.isEmpty());
  constexpr int kSlack = 15;  // hundredths: a picture or two at 15 a second
  // The clock of the picture on the view; -1 for none.
  const auto shownClock = [&] {
    const QImage img = viewPicture().convertToFormat(QImage::Format_RGB32);
    if (img.isNull()) return -1;
    return pictureclock::ReadBgra(img.constBits(), img.width(), img.height(), img.bytesPerLine()).value_or(-1);
  };
  // A click at `at` of the slider's width; the time it asks for, in hundredths.
  const auto click = [&](double at) {
    QSignalSpy clicked(bar, SIGNAL(sendProgressValue(double)));
    const QPoint inside(static_cast<int>(slider->width() * at), slider->height() / 2);
    const QPoint screen = slider->mapToGlobal(inside);
    QMouseEvent press(QEvent::MouseButtonPress, inside, screen, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, screen, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &release);
    EXPECT_EQ(clicked.size(), 1);
    const double fraction = clicked.isEmpty() ? at : clicked.first().first().toDouble();
    return static_cast<int>(fraction * page->session()->duration() / 10000);
  };
  const struct {
    const char* name;
    bool paused;
    bool apart;  // a second of playing between clicks
    std::vector<double> at;
  } rows[] = {
      {"playing, a second apart", false, true, {0.35, 0.1, 0.55, 0.86}},
      {"playing, back to back", false, false, {0.45, 0.2, 0.7, 0.84}},
      {"paused, back to back", true, false, {0.3, 0.75, 0.5, 0.88}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    page->StartPlayVideo(file);
    ASSERT_EQ(page->state(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownClock() >= 0; }, playertest::kPatienceMs)) << "no picture";
    EXPECT_NEAR(page->session()->duration() / 1e6, 28.0, 0.2);
    if (row.paused) {
      bar->OnBtnPalyOrPause();
      ASSERT_EQ(page->state(), 2);
    }
    int target = 0;
    for (size_t i = 0; i < row.at.size(); ++i) {
      target = click(row.at[i]);
      if (!row.apart || i + 1 == row.at.size()) continue;
      SCOPED_TRACE(::testing::Message() << "click " << i << " at " << target / 100.0 << " s");
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            const int c = shownClock();
            return c >= target + 100 && c < target + 300;
          },
          playertest::kPatienceMs))
          << "no picture a second after the click; the view shows " << shownClock();
    }
    SCOPED_TRACE(::testing::Message() << "the last click at " << target / 100.0 << " s");
    // The last click's picture (playing, it may have moved on a little).
    const int reach = row.paused ? kSlack : 150;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const int c = shownClock();
          return c >= target - kSlack && c <= target + reach;
        },
        playertest::kPatienceMs))
        << "the view shows " << shownClock();
    if (row.paused) {
      EXPECT_EQ(page->state(), 2);
      bar->OnBtnPalyOrPause();
      ASSERT_EQ(page->state(), 1);
    }
    // Played on from there to the end: the pictures run forward, the last
    // ones are the file's last, and the page ends.
    int lowest = INT_MAX, highest = -1;
    const bool ended = QTest::qWaitFor(
        [&] {
          const int c = shownClock();
          if (c >= 0 && page->state() == 1) {
            lowest = std::min(lowest, c);
            highest = std::max(highest, c);
          }
          return page->state() == 3;
        },
        playertest::kPatienceMs);
    EXPECT_TRUE(ended) << "no end: the view shows " << shownClock() << ", the bar "
                       << bar->timeText().toStdString();
    EXPECT_GE(lowest, target - kSlack);
    EXPECT_GE(highest, 2700) << "the last pictures shown";
    page->OnBtnStop();
  }
}

TEST_F(PlayerPageTest, AnotherFileShowsItsOwnLengthAtOnce) {
  PlayBtnWidget* bar = page->playBtnWidget();
  page->StartPlayVideo(playertest::sixSecondClip());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->timeText().endsWith("/ 00:06"); }, playertest::kPatienceMs)) << bar->timeText().toStdString();
  // Another file, paused before the first position update.
  page->StartPlayVideo(playertest::colourClip());
  bar->OnBtnPalyOrPause();
  ASSERT_EQ(page->state(), 2);
  EXPECT_EQ(bar->timeText().toStdString(), "00:00 / 00:02");
}

TEST_F(PlayerPageTest, AFileThatIsNotMediaIsReportedAndThePageGoesOn) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray content;
  } cases[] = {{"page.html", "<!DOCTYPE html><html><head><title>t</title></head><body><p>text</p></body></html>\n"},
               {"notes.mp4", "Just some words in a file that says it is a video.\n"},
               {"empty.avi", ""},
               {"gone.mkv", QByteArray()}};
  for (const Case& c : cases) {
    const QString path = dir.path() + "/" + c.name;
    if (QString(c.name) != "gone.mkv") {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    prompter.messages.clear();
    page->StartPlayVideo(path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompter.messages.isEmpty(); }, playertest::kPatienceMs)) << c.name;
    ASSERT_EQ(prompter.messages.size(), 1) << c.name;
    EXPECT_TRUE(prompter.messages.first().contains(path)) << prompter.messages.first().toStdString();
    EXPECT_EQ(page->state(), 4) << c.name;
    // Its row is listed but not marked as playing.
    const QList<PlayerVideobar*> rows = page->playListWidget()->rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](PlayerVideobar* r) { return r->getVideoName() == path; });
    ASSERT_NE(row, rows.end()) << c.name;
    EXPECT_FALSE((*row)->isPlayMarkShown()) << c.name;
    PlayBtnWidget* bar = page->playBtnWidget();
    EXPECT_FALSE(bar->m_btnPlay->isHidden()) << c.name;
    // Play on it does not pretend to play.
    QTest::mouseClick(bar->m_btnPlay, Qt::LeftButton);
    EXPECT_NE(page->state(), 1) << c.name;
    EXPECT_FALSE(bar->m_btnPlay->isHidden()) << c.name;
  }
  shoot(page, "player_not_media");
  page->StartPlayVideo(playertest::greenClip());
  EXPECT_EQ(page->state(), 1);
  EXPECT_TRUE(waitForCentre('g'));
  for (PlayerVideobar* row : page->playListWidget()->rows())
    EXPECT_EQ(row->isPlayMarkShown(), row->getVideoName() == playertest::greenClip()) << row->getVideoName().toStdString();
}

TEST_F(PlayerPageTest, PlayListStepsWithWrapAndDeletesOnlyStopForThePlayingFile) {
  PlayListWidget* list = page->playListWidget();
  list->list()->removeAll();
  QCoreApplication::processEvents();
  const QStringList files{playertest::colourClip(), playertest::greenClip(), playertest::toneFile()};
  list->AddVideos(files, false);
  ASSERT_EQ(list->rows().size(), 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowsWaitingForFacts() == 0; }, playertest::kPatienceMs));
  EXPECT_EQ(list->rows().at(0)->timeText(), QString("00:02"));
  page->OnBtnNextVideo();
  EXPECT_EQ(page->session()->currentFile(), files[0]);
  page->OnBtnPreVideo();  // above the top comes the bottom
  EXPECT_EQ(page->session()->currentFile(), files[2]);
  page->OnBtnNextVideo();
  EXPECT_EQ(page->session()->currentFile(), files[0]);
  page->OnBtnNextVideo();
  EXPECT_EQ(page->session()->currentFile(), files[1]);
  // Paused at once: the green second could otherwise end on a busy machine
  // before the deletions below, and a file at its end cannot show that they
  // leave it alone.
  page->playBtnWidget()->OnBtnPalyOrPause();
  ASSERT_EQ(page->state(), 2);
  ASSERT_TRUE(waitForCentre('g'));
  shoot(page, "player_playlist");
  // Deleting another row leaves the player as it was; deleting the playing
  // row stops.
  emit list->rows().at(2)->emitDelete();
  QCoreApplication::processEvents();
  EXPECT_EQ(page->state(), 2);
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
  PlayBtnWidget* bar = page->playBtnWidget();
  bar->OnBtnPalyOrPause();
  ASSERT_EQ(page->state(), 2);
  const QRect screen = page->screen()->geometry();
  // Once with the play list shown, once with it hidden: leaving full screen
  // brings the page back as it was.
  for (const bool listShown : {true, false}) {
    if (page->playListWidget()->isVisible() != listShown) QTest::mouseClick(bar->m_btnOpenList, Qt::LeftButton);
    ASSERT_EQ(page->playListWidget()->isVisible(), listShown);
    const QRect before = page->geometry();
    const QRect dockedBar = bar->geometry();
    QTest::mouseClick(bar->m_btnFullScreen, Qt::LeftButton);
    ASSERT_TRUE(page->isPageFullScreen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->isFullScreen() && page->geometry() == screen; }, playertest::kPatienceMs))
        << page->geometry().x() << " " << page->geometry().y() << " " << page->width() << "x" << page->height();
    EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == 'r'; }, playertest::kPatienceMs));
    EXPECT_TRUE(bar->isHidden());
    // The pointer near the bottom brings the bar along the bottom, full width.
    VideoImageWindow* surface = page->videoWidget();
    QCursor::setPos(surface->mapToGlobal(QPoint(surface->width() / 2, surface->height() - 30)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, playertest::kPatienceMs));
    const QRect barOnScreen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    EXPECT_EQ(barOnScreen.left(), screen.left());
    EXPECT_EQ(barOnScreen.width(), screen.width());
    EXPECT_EQ(barOnScreen.bottom(), screen.bottom());
    if (listShown) shoot(page, "player_fullscreen_bar");
    // The list switch does nothing while the bar floats over the picture.
    QTest::mouseClick(listShown ? bar->m_btnOpenList : bar->m_btnCloseList, Qt::LeftButton);
    EXPECT_FALSE(page->playListWidget()->isVisible());
    QCursor::setPos(surface->mapToGlobal(QPoint(surface->width() / 2, surface->height() / 2)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isHidden(); }, playertest::kPatienceMs));
    QTest::keyClick(surface, Qt::Key_Escape);
    EXPECT_FALSE(page->isPageFullScreen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isFullScreen() && page->geometry() == before; }, playertest::kPatienceMs));
    EXPECT_EQ(page->playListWidget()->isVisible(), listShown);
    EXPECT_TRUE(bar->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->geometry(), dockedBar);
    EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == 'r'; }, playertest::kPatienceMs));
    EXPECT_FALSE(bar->m_btnFullScreen->isHidden());
    if (!listShown) shoot(page, "player_after_fullscreen_list_hidden");
  }
  QTest::mouseClick(bar->m_btnOpenList, Qt::LeftButton);
  EXPECT_TRUE(page->playListWidget()->isVisible());
}

TEST_F(PlayerPageTest, ControlBarIsFiftyPixelsHighAtTheBottomAtEverySize) {
  page->StartPlayVideo(playertest::colourClip());
  ASSERT_TRUE(waitForCentre('r'));
  PlayBtnWidget* bar = page->playBtnWidget();
  bar->OnBtnPalyOrPause();
  ASSERT_EQ(page->state(), 2);
  page->UpdateTime();
  ASSERT_TRUE(bar->timeLabelVisible());
  const auto docked = [&](const std::string& when) {
    QCoreApplication::processEvents();
    page->repaint();
    EXPECT_EQ(bar->geometry(), QRect(2, page->height() - 51, page->width() - 4, 50)) << when;
    // The picture ends above the bar.
    EXPECT_EQ(page->videoWidget()->geometry().bottom(), page->height() - 4 - 50) << when;
    expectBarLaidOut(bar, when);
  };
  page->resize(990, 650);
  docked("default size");
  shoot(page, "player_bar_default");
  page->resize(page->minimumSize());
  docked("smallest size");
  page->OnBtnMax();
  ASSERT_EQ(page->size(), page->screen()->availableGeometry().size());
  docked("maximised");
  shoot(page, "player_bar_maximised");
  bar->OnBtnMute();  // the slider follows the speaker's other picture
  docked("maximised, muted");
  bar->OnBtnMute();
  page->OnBtnMax();
  docked("back from maximised");

  QTest::mouseClick(bar->m_btnFullScreen, Qt::LeftButton);
  ASSERT_TRUE(page->isPageFullScreen());
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->isFullScreen() && page->geometry() == page->screen()->geometry(); }, playertest::kPatienceMs));
  VideoImageWindow* surface = page->videoWidget();
  QCursor::setPos(surface->mapToGlobal(QPoint(surface->width() / 2, surface->height() - 30)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, playertest::kPatienceMs));
  EXPECT_EQ(bar->geometry(), QRect(0, page->height() - 50, page->width(), 50));
  expectBarLaidOut(bar, "full screen");
  shoot(page, "player_bar_fullscreen");
  QTest::keyClick(surface, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isFullScreen(); }, playertest::kPatienceMs));
  docked("after full screen");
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
  // The chosen format stands out of the open list as plainly as the chosen
  // item of a list without a style of its own (as in the preferences).
  const auto chosenItemContrast = [](QComboBox* combo, const QString& shot) {
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window(), playertest::kPatienceMs));
    const QImage list = view->viewport()->grab().toImage();
    if (!shotDir().isEmpty()) view->window()->grab().save(shotDir() + "/" + shot + ".png");
    const QRect item = view->visualRect(view->model()->index(combo->currentIndex(), 0)).intersected(list.rect());
    const double ratio = textContrast(list.copy(item));
    combo->hidePopup();
    return ratio;
  };
  QComboBox plain;
  plain.addItems({"jpg", "png", "bmp"});
  plain.setCurrentIndex(2);
  plain.resize(dialog->m_comboBox->size());
  plain.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain, playertest::kPatienceMs));
  const double usual = chosenItemContrast(&plain, "plain_format_list");
  ASSERT_GE(usual, 3.0);
  // (The dialog's smaller font reaches its full colour in fewer pixels.)
  EXPECT_GE(chosenItemContrast(dialog->m_comboBox, "player_snapshot_format_list"), 0.8 * usual);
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
    std::atomic<int> handed{0};
    std::thread producer([&] {
      while (!stop.load()) {
        view->showImage(pixels.data(), 64, 48, 256);
        ++handed;
      }
    });
    // Pictures handed over and drawn while the view lives, more coming.
    EXPECT_TRUE(QTest::qWaitFor([&] { return handed.load() >= 50; }, playertest::kPatienceMs));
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
  }, playertest::kPatienceMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->session()->playTime() > 500000; }, playertest::kPatienceMs));
  player->close();
}
