// The scroll bar of the list pages on a real X screen (run under Xvfb). The
// handle a user sees is the one stretch of the bar that stands out darker
// from the rest of its track: it stands at the top while a list shows its
// first rows, at the bottom at the list's end, stays one handle after a step
// back, and is where a press on it drags. The bar is read back from the
// screen, not rendered afresh, so a picture left stale on screen counts too.
// Pictures of the pages go to $REELWARDEN_SHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <sstream>
#include <vector>

#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downloadedwidget.h"
#include "Download/downloading/downloadingwidget.h"
#include "Download/format/formatitemwidget.h"
#include "Download/format/formatwidget.h"
#include "common/qianyutil.h"
#include "list_pages_support.h"
#include "lists_support.h"

namespace {

// Pixel rows [begin, end) of the bar.
struct Stretch {
  int begin, end;
};

std::ostream& operator<<(std::ostream& os, const Stretch& s) { return os << '[' << s.begin << ", " << s.end << ')'; }

QStyleOptionSlider sliderOption(const QScrollBar* bar) {
  QStyleOptionSlider o;
  o.initFrom(bar);
  o.subControls = QStyle::SC_All;
  o.orientation = bar->orientation();
  o.minimum = bar->minimum();
  o.maximum = bar->maximum();
  o.sliderPosition = bar->sliderPosition();
  o.sliderValue = bar->value();
  o.singleStep = bar->singleStep();
  o.pageStep = bar->pageStep();
  o.upsideDown = bar->invertedAppearance();
  return o;
}

// Where the style puts a part of the bar: the arrows, and the handle that
// presses hit.
QRect partOf(const QScrollBar* bar, QStyle::SubControl part) {
  const QStyleOptionSlider o = sliderOption(bar);
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, part, bar);
}

// The rows between the two arrows.
Stretch trackOf(const QScrollBar* bar) {
  return {partOf(bar, QStyle::SC_ScrollBarSubLine).bottom() + 1, partOf(bar, QStyle::SC_ScrollBarAddLine).top()};
}

Stretch handleByStyle(const QScrollBar* bar) {
  const QRect r = partOf(bar, QStyle::SC_ScrollBarSlider);
  return {r.top(), r.bottom() + 1};
}

// What the X server shows of the widget once every paint has reached it.
QImage onScreen(QWidget* w) {
  QCoreApplication::processEvents();
  QGuiApplication::sync();
  QCoreApplication::processEvents();
  QWidget* top = w->window();
  const QPoint at = w->mapTo(top, QPoint(0, 0));
  return top->windowHandle()
      ->screen()
      ->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The stretches of the bar's middle column, inside the track, that read as
// darker than the rest: the column is smoothed over five rows, as an eye
// takes in areas rather than one-pixel edges, and split halfway between its
// lightest and darkest rows. None when the track is one flat colour.
std::vector<Stretch> darkStretches(const QImage& bar, const Stretch& track) {
  const int x = bar.width() / 2;
  std::vector<int> level;
  for (int y = track.begin; y < track.end; ++y) {
    int sum = 0, n = 0;
    for (int k = qMax(track.begin, y - 2); k <= qMin(track.end - 1, y + 2); ++k, ++n) sum += qGray(bar.pixel(x, k));
    level.push_back(sum / n);
  }
  std::vector<Stretch> found;
  if (level.empty()) return found;
  const int lightest = *std::max_element(level.begin(), level.end());
  const int darkest = *std::min_element(level.begin(), level.end());
  // A handle nobody can tell from its groove is no handle.
  if (lightest - darkest < 24) return found;
  const int middle = (lightest + darkest) / 2;
  for (int i = 0; i < int(level.size()); ++i) {
    if (level[i] >= middle) continue;
    const int y = track.begin + i;
    if (!found.empty() && found.back().end == y)
      found.back().end = y + 1;
    else
      found.push_back({y, y + 1});
  }
  return found;
}

void click(QScrollBar* bar, QStyle::SubControl arrow) {
  const QPoint at = partOf(bar, arrow).center();
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, at);
}

void sendMouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void shoot(QWidget* page, const QString& name) {
  const QString dir = qEnvironmentVariable("REELWARDEN_SHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  onScreen(page).save(dir + "/" + name + ".png");
}

// The handle on screen is one stretch, where the style has it; `where` names
// the moment in failure messages.
Stretch checkHandle(QScrollBar* bar, QWidget* page, const std::string& where) {
  SCOPED_TRACE(where);
  shoot(page, QString::fromStdString(where).replace(' ', '_'));
  const std::vector<Stretch> seen = darkStretches(onScreen(bar), trackOf(bar));
  const Stretch expected = handleByStyle(bar);
  std::ostringstream list;
  for (const Stretch& s : seen) list << s << ' ';
  EXPECT_EQ(seen.size(), 1u) << "handles seen: " << list.str() << "; the handle is at " << expected;
  if (seen.size() != 1) return {-1, -1};
  EXPECT_NEAR(seen[0].begin, expected.begin, 1) << "seen " << seen[0] << ", the handle is at " << expected;
  EXPECT_NEAR(seen[0].end, expected.end, 1) << "seen " << seen[0] << ", the handle is at " << expected;
  return seen[0];
}

// Scrolls one page's list from its top to its end and back, with the mouse
// on the bar as a user would, checking the handle on screen at each stop.
// `area` is the page's one scroll area unless given.
void walkTheList(QWidget* page, const std::string& name, QScrollArea* area = nullptr,
                 const QSize& size = QSize(838, 520) /* about five large rows show */) {
  page->resize(size);
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page, 60000));
  if (!area) area = page->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  QScrollBar* bar = area->verticalScrollBar();
  QCoreApplication::processEvents();
  ASSERT_TRUE(bar->isVisible()) << "the rows should not fit";
  ASSERT_GT(bar->maximum(), 3 * bar->singleStep());
  const Stretch track = trackOf(bar);

  ASSERT_EQ(bar->value(), 0);
  const Stretch atTop = checkHandle(bar, page, name + " at the top");
  EXPECT_NEAR(atTop.begin, track.begin, 1) << "the first rows show, the handle is not at the top";

  for (int i = 0; i < 1000 && bar->value() < bar->maximum(); ++i) click(bar, QStyle::SC_ScrollBarAddLine);
  ASSERT_EQ(bar->value(), bar->maximum());
  const Stretch atEnd = checkHandle(bar, page, name + " at the end");
  EXPECT_NEAR(atEnd.end, track.end, 1) << "the last rows show, the handle is not at the bottom";

  click(bar, QStyle::SC_ScrollBarSubLine);
  ASSERT_LT(bar->value(), bar->maximum());
  const Stretch stepBack = checkHandle(bar, page, name + " one step back");
  EXPECT_LT(stepBack.begin, atEnd.begin);

  // Dragging the handle as drawn to the top of the bar brings the first rows back.
  const int grip = (stepBack.begin + stepBack.end) / 2;
  const int x = bar->width() / 2;
  sendMouse(bar, QEvent::MouseButtonPress, QPoint(x, grip), Qt::LeftButton);
  sendMouse(bar, QEvent::MouseMove, QPoint(x, grip - bar->height()), Qt::LeftButton);
  sendMouse(bar, QEvent::MouseButtonRelease, QPoint(x, grip - bar->height()), Qt::NoButton);
  EXPECT_EQ(bar->value(), 0);
  checkHandle(bar, page, name + " dragged to the top");
}

class ListPageScrollBar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    liststest::startEmptyLists(dir.path());
  }
  // Files the lists can show; the engine reads nothing from them, which
  // keeps the rows quick to make.
  QStringList files(int n) {
    QStringList paths;
    for (int i = 1; i <= n; ++i)
      paths << liststest::writeFile(dir.path() + QStringLiteral("/clip %1.mp4").arg(i, 2, 10, QLatin1Char('0')));
    return paths;
  }
  QTemporaryDir dir;
};

TEST_F(ListPageScrollBar, DownloadedList) {
  DownloadedWidget page;
  for (const QString& path : files(12)) page.addNewItemBar(path, "");
  walkTheList(&page, "downloaded");
}

TEST_F(ListPageScrollBar, ConvertedList) {
  ConvertedWidget page;
  for (const QString& path : files(12)) page.AddNewItemBar(path);
  walkTheList(&page, "converted");
}

TEST_F(ListPageScrollBar, DownloadingPage) {
  // Rows restored from the unfinished-download file stand still (failed,
  // nothing to analyse again), so no network is needed.
  DownloadingWidget page(dir.filePath("downloadtasklist.xml"), nullptr);
  page.setPrompter(silentPrompter());
  for (int i = 1; i <= 12; ++i) page.taskList()->file().add(QStringLiteral("http://example.invalid/video%1").arg(i));
  page.taskList()->load();
  ASSERT_EQ(page.bars().size(), 12);
  walkTheList(&page, "downloading");
}

// The format chooser's tile pages are white like the lists: its Video page
// holds twelve tiles, more than the chooser shows at once.
TEST_F(ListPageScrollBar, FormatChooserVideoPage) {
  QIAnyUtil::overrideResourcePath(REELWARDEN_RUNTIME_DIR);
  FormatWidget* chooser = FormatWidget::getFormatWidget(nullptr, silentPrompter());
  chooser->ChangeItemWidget(ItemVideo);
  FormatItemWidget* video = chooser->page(ItemVideo);
  ASSERT_NE(video, nullptr);
  ASSERT_EQ(video->getItemList().size(), 12);
  walkTheList(chooser, "format chooser video", video, QSize(chooser->width(), 480));
  delete chooser;
}

}  // namespace
