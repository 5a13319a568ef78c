// Scroll bar, two-picture progress bar, site tile, preview control, focus
// line edit, title bar, picture widget and the lists' scroll area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "common/mylineedit.h"
#include "common/progressbar.h"
#include "common/qimagebutton.h"
#include "common/qimagewidget.h"
#include "common/qpreviewimagectrl.h"
#include "common/qwindowtitle.h"
#include "common/roundrectimagewidget.h"
#include "common/scrollbar.h"
#include "common/steadyscrollarea.h"
#include "watchdog.h"
#include "widget_test_support.h"

using namespace widgettest;

// The bar's height stands for maximum plus page step. For 80 of 100 with page 100 on 200 pixels,
// the length is 200 * 100 / 200 = 100 and the top 200 * 80 / 200 = 80. For 300 of 300 with page
// 100 on 100 pixels, they are 25 and 75, so the handle ends exactly at the bottom.
TEST(ScrollBar, HandleShowsTheVisibleShare) {
  struct Case {
    int value, maximum, pageStep, height;
    int top, length;
  } cases[] = {
      {80, 100, 100, 200, 80, 100},
      {0, 100, 100, 200, 0, 100},
      {0, 0, 10, 200, 0, 200},  // nothing to scroll: the handle fills the bar
      {0, 0, 0, 200, 0, 200},   // empty range and page: no division by zero
      {300, 300, 100, 100, 75, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << "/" << c.maximum << " page " << c.pageStep);
    ScrollBar bar;
    bar.setRange(0, c.maximum);
    bar.setPageStep(c.pageStep);
    bar.setValue(c.value);
    bar.resize(10, c.height);
    const QRect handle = bar.handleRect();
    EXPECT_EQ(handle.top(), c.top);
    EXPECT_EQ(handle.height(), c.length);
    const QImage face = bar.grab().toImage();
    // The first row of the handle must have the handle's colour, which ties handleRect() to what
    // is really painted.
    EXPECT_EQ(face.pixelColor(5, c.top).rgb(), QColor(174, 176, 164).rgb());
    // The row just below the handle shows the groove. A handle that reaches the bottom has no such
    // row, and the sample would lie outside the picture.
    if (c.top + c.length < c.height) {
      EXPECT_EQ(face.pixelColor(5, c.top + c.length).rgb(), QColor(214, 214, 214).rgb());
    }
  }
}

// A click moves the value by 20 and is cut off at the range: 50 goes to 30 or 70, 10 goes to 0 and
// 85 to 100. The starts 20 and 80 land exactly on an end.
TEST(ScrollBar, ArrowsStepByTwentyAndStopAtTheEnds) {
  ResourceFolder res;
  ScrollBar bar;
  bar.setRange(0, 100);
  bar.setImageUpallow(writeStrip(res.image("up.png"), 10, 10));
  bar.setImageUpallow(writeStrip(res.image("up.png"), 10, 10));
  bar.setImageDownallow(writeStrip(res.image("down.png"), 10, 10));
  // The count covers the up and the down button together, so a leftover from the second
  // setImageUpallow would make it three.
  EXPECT_EQ(bar.findChildren<QImageButton*>().size(), 2) << "setting a picture twice leaves one button";
  struct Step {
    int from;
    bool up;
    int to;
  } steps[] = {{10, true, 0}, {50, true, 30}, {20, true, 0}, {50, false, 70}, {85, false, 100}, {80, false, 100}};
  for (const Step& s : steps) {
    // Each step starts from its own value, so the cases do not depend on one another.
    bar.setValue(s.from);
    (s.up ? bar.upButton() : bar.downButton())->click();
    EXPECT_EQ(bar.value(), s.to) << s.from << (s.up ? " up" : " down");
  }
}

// The share is not capped: 150 of 0..100 reads 1.5. An empty range, 7..7, counts as done and gives
// 1.0 instead of dividing by zero.
TEST(ProgressBar, ShareFromValueAndRange) {
  struct Case {
    qint64 min, max;
    int value;
    double progress;
  } cases[] = {{0, 100, 0, 0.0}, {0, 100, 100, 1.0}, {0, 200, 50, 0.25}, {0, 100, 150, 1.5}, {7, 7, 7, 1.0}};
  for (const Case& c : cases) {
    ProgressBar bar;
    bar.setMin(c.min);
    bar.setMax(c.max);
    bar.setProgressValue(c.value);
    EXPECT_TRUE(std::isfinite(bar.progress()));
    EXPECT_DOUBLE_EQ(bar.progress(), c.progress) << c.value << " of " << c.min << ".." << c.max;
  }
}

TEST(ProgressBar, FillCoversTheDoneShare) {
  ResourceFolder res;
  ProgressBar bar;
  bar.setProbarImage(writeSolid(res.image("bg.png"), 200, 14, QColor(0, 0, 255)),
                     writeSolid(res.image("fill.png"), 200, 14, QColor(255, 0, 0)), true);
  EXPECT_EQ(bar.size(), QSize(200, 14));
  // The argument here is the share itself: a quarter of 200 pixels is 50, so x 10 lies in the fill
  // and x 60 beyond it. Both samples are taken in the bottom row, 13.
  bar.setProgressValue(0.25);
  EXPECT_EQ(pixel(&bar, 10, 13).rgb(), QColor(255, 0, 0).rgb());
  EXPECT_EQ(pixel(&bar, 60, 13).rgb(), QColor(0, 0, 255).rgb());
  bar.setProgressValue(0.0);
  EXPECT_EQ(pixel(&bar, 10, 13).rgb(), QColor(0, 0, 255).rgb());
}

namespace {
// Gives each picture a colour of its own, so one pixel tells what was drawn: green for the
// fallback and yellow for the hover overlay, which is 20 rows high. A tile must be built after
// this fixture, because the resource path is set here.
struct TileFixture {
  ResourceFolder res;
  TileFixture() {
    writeSolid(res.image("web_icon_nothing.png"), 150, 106, QColor(0, 255, 0));
    writeSolid(res.image("urlitem_top.png"), 150, 20, QColor(255, 255, 0));
    writeStrip(res.image("button_close.png"), 14, 14);
  }
};
}  // namespace

// The four paths fail in different ways: an empty string, a name that does not exist, a folder
// with a picture's name, and a named pipe. In each case the tile must show the green fallback.
TEST(SiteTile, MissingEmptyOrUnreadablePathShowsTheFallback) {
  TileFixture f;
  const QString folder = f.res.image("folder.png");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString pipe = f.res.image("pipe.png");
  // Opening a pipe for reading normally blocks until some process opens it for writing, and here
  // none ever does.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
  for (const QString& path : {QString(), f.res.image("no-such-site.png"), folder, pipe}) {
    RoundRectImageWidget tile;
    tile.resize(150, 106);
    {
      // Reading the pipe would wait for a writer for ever.
      const testsupport::Watchdog watchdog(std::chrono::seconds(60), "the tile read " + path.toStdString());
      // The watchdog lives only in this inner block, so its 60 seconds cover the loading and not
      // the painting that follows.
      tile.setImage(path);
    }
    EXPECT_EQ(pixel(&tile, 75, 60).rgb(), QColor(0, 255, 0).rgb()) << path.toStdString();
  }
}

// The tile shows a part as wide as the picture, cut from the top at the tile's aspect: here 100 x
// 100 of the 100 x 200. Row 95 tells the difference, because squeezing the whole picture in would
// make it blue from row 50 on.
TEST(SiteTile, ShowsTheTopPartAtTheTilesAspect) {
  TileFixture f;
  // 100 x 200: top half red, bottom half blue; the 100 x 100 tile shows the top half.
  QImage picture(100, 200, QImage::Format_ARGB32);
  picture.fill(QColor(255, 0, 0));
  // The painter is a temporary that is destroyed at the end of this statement, so painting has
  // ended before the picture is saved.
  QPainter(&picture).fillRect(0, 100, 100, 100, QColor(0, 0, 255));
  picture.save(f.res.image("site.png"));
  RoundRectImageWidget tile;
  tile.resize(100, 100);
  tile.setImage(f.res.image("site.png"));
  EXPECT_EQ(pixel(&tile, 50, 95).rgb(), QColor(255, 0, 0).rgb());
}

TEST(SiteTile, HoverShowsOverlayAndCloseButton) {
  TileFixture f;
  RoundRectImageWidget tile;
  tile.resize(150, 106);
  tile.show();
  QSignalSpy pressed(&tile, &RoundRectImageWidget::emitPress);
  QSignalSpy closed(&tile, &RoundRectImageWidget::emitBtnClose);

  // Without a picture nothing is painted, not even the overlay.
  enter(&tile);
  EXPECT_NE(pixel(&tile, 5, 5).rgb(), QColor(255, 255, 0).rgb());
  leave(&tile);

  // An empty path loads the green fallback, which gives the tile a picture and lets the hover
  // overlay appear.
  tile.setImage(QString());
  EXPECT_FALSE(tile.closeButton()->isVisible());
  EXPECT_EQ(tile.closeButton()->pos(), QPoint(133, 4));
  enter(&tile);
  EXPECT_TRUE(tile.closeButton()->isVisible());
  EXPECT_EQ(tile.cursor().shape(), Qt::PointingHandCursor);
  // The overlay covers only the top rows: y 5 is yellow while y 60 still shows the picture.
  EXPECT_EQ(pixel(&tile, 5, 5).rgb(), QColor(255, 255, 0).rgb());
  EXPECT_EQ(pixel(&tile, 5, 60).rgb(), QColor(0, 255, 0).rgb());
  tile.closeButton()->click();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(pressed.count(), 0) << "the close button's click is not a press on the tile";
  // The right button counts as a press too; the tile does not look at which button it was.
  mouse(&tile, QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton);
  EXPECT_EQ(pressed.count(), 1);
  leave(&tile);
  EXPECT_FALSE(tile.closeButton()->isVisible());
  EXPECT_EQ(tile.cursor().shape(), Qt::ArrowCursor);
  // The same spot was yellow while the pointer was over the tile, so the overlay is gone again.
  EXPECT_EQ(pixel(&tile, 5, 5).rgb(), QColor(0, 255, 0).rgb());
}

// The cut height is the tile's height times the picture's width over the tile's width. For a 75 x
// 106 tile that is 106 * 150 / 75 = 212, which is more than the picture's 106 rows and is not
// capped. If either side of the tile is 0, the source rectangle is empty.
TEST(SiteTile, ZeroWidthTileCutsNothingInsteadOfDividing) {
  // Regression: the cut height divided by the tile's width unchecked.
  TileFixture f;  // fallback picture 150 x 106
  struct Case {
    QSize tile;
    QRect source;
  } cases[] = {
      {{150, 106}, {0, 0, 150, 106}},
      {{75, 106}, {0, 0, 150, 212}},
      {{0, 106}, {}},
      {{150, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tile.width() << "x" << c.tile.height());
    RoundRectImageWidget tile;
    tile.resize(c.tile);
    tile.setImage(QString());
    EXPECT_EQ(tile.sourceRect(), c.source);
  }
  // This tile never gets a setImage call, unlike the ones above, where the empty path loads the
  // fallback.
  RoundRectImageWidget empty;
  empty.resize(150, 106);
  EXPECT_TRUE(empty.sourceRect().isEmpty()) << "no picture yet";
}

// The picture is scaled to the tighter side and centred: 200 x 100 in a 100 x 100 widget becomes
// 50 high with 25 above it. The expected rectangles are given by two corners, which QRect counts
// as inclusive, so the first one reports a size of 101 x 51.
TEST(PreviewImage, FitKeepsTheAspectRatio) {
  ResourceFolder res;
  const QString wide = writeSolid(res.image("wide.png"), 200, 100, Qt::red);
  const QString tall = writeSolid(res.image("tall.png"), 100, 200, Qt::red);
  struct Case {
    QSize widget;
    QString picture;
    QRect drawn;
  } cases[] = {
      {{100, 100}, wide, QRect(QPoint(0, 25), QPoint(100, 75))},
      {{100, 100}, tall, QRect(QPoint(25, 0), QPoint(75, 100))},
      // No height to fit into: the whole (empty) widget, not a division by zero.
      {{100, 0}, wide, QRect(QPoint(0, 0), QPoint(100, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.widget.width() << "x" << c.widget.height() << " " << c.picture.toStdString());
    QPreviewImageCtrl fitted;
    fitted.SetShowStyle(PreviewFit);
    fitted.resize(c.widget);
    fitted.SetImage(c.picture);
    EXPECT_EQ(fitted.GetDrawRect(), c.drawn);
  }

  QPreviewImageCtrl preview;
  preview.SetShowStyle(PreviewFit);
  preview.resize(100, 100);
  preview.SetImage(wide);
  EXPECT_TRUE(preview.GetEffective());
  EXPECT_FALSE(preview.isAnimating());
  preview.grab();  // paints it
  EXPECT_FALSE(preview.isAnimating()) << "a still picture never starts the timer";

  preview.SetShowStyle(PreviewOwnSize);
  // The returned rectangle is dropped; what counts is that the widget has taken the picture's own
  // size, 200 x 100, after the call.
  preview.GetDrawRect();
  EXPECT_EQ(preview.size(), QSize(200, 100));

  // A path that cannot be loaded replaces the valid picture set before, so the control does not go
  // on reporting the old one.
  preview.SetImage(res.image("missing.png"));
  EXPECT_FALSE(preview.GetEffective());
}

TEST(PreviewImage, GifAnimatesFrameByFrameAndStartsOver) {
  ResourceFolder res;
  const QString gif = res.image("anim.gif");
  QDir().mkpath(QFileInfo(gif).absolutePath());
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=32x24:rate=10:duration=0.3", gif});
  // Also false if the program could not be started, so a missing ffmpeg stops the test here.
  ASSERT_TRUE(ffmpeg.waitForFinished(60000));
  ASSERT_EQ(ffmpeg.exitCode(), 0);
  EXPECT_TRUE(QPreviewImageCtrl::isDynamic(gif));
  EXPECT_FALSE(QPreviewImageCtrl::isDynamic(writeSolid(res.image("still.png"), 4, 4, Qt::red)));

  QPreviewImageCtrl preview;
  preview.SetShowStyle(PreviewStretch);
  preview.resize(64, 48);
  preview.SetImage(gif);
  // Setting the picture does not start the timer; that waits for the first paint, which grab()
  // forces without showing a window.
  EXPECT_FALSE(preview.isAnimating());
  preview.grab();  // paints it
  EXPECT_TRUE(preview.isAnimating()) << "the first paint starts the animation";
  // Step through more frames than the file has: after the last it starts over.
  EXPECT_EQ(preview.currentFrame(), 0);
  std::vector<int> frames;
  for (int i = 0; i < 7; ++i) {
    // Calls the timer's handler directly, so the test does not wait for real time. No event loop
    // runs in this loop, so a real timeout cannot slip in an extra step. Seven steps through three
    // frames give 1, 2, 0, 1, 2, 0, 1.
    preview.OnTimer();
    frames.push_back(preview.currentFrame());
  }
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));
  EXPECT_TRUE(preview.isAnimating());
  EXPECT_TRUE(preview.GetEffective());
  preview.SetImage(gif);  // the same path again changes nothing
  EXPECT_TRUE(preview.isAnimating());
}

// The order is visible through the selection: QLineEdit selects its text on focus by Tab and drops
// the selection on losing focus. A signal sent too early on entering, or too late on leaving,
// would see an empty selection.
TEST(FocusLineEdit, SignalsSeeTheFieldAfterAndBeforeTheBaseHandling) {
  MyLineEdit edit;
  edit.setText("hint text");
  // The marker differs from an empty selection, so a failure shows whether the signal came at the
  // wrong moment or not at all.
  QString selectedAtIn = "<none>", selectedAtOut = "<none>";
  QObject::connect(&edit, &MyLineEdit::emitfocusIn, [&] { selectedAtIn = edit.selectedText(); });
  QObject::connect(&edit, &MyLineEdit::emitfocusOut, [&] { selectedAtOut = edit.selectedText(); });
  // Tabbing in selects everything: the focus-in signal comes after that.
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  // The event is sent straight to the widget, so no window has to be shown or active.
  QCoreApplication::sendEvent(&edit, &in);
  EXPECT_EQ(selectedAtIn, QString("hint text"));
  // Leaving deselects: the focus-out signal comes before that.
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(&edit, &out);
  EXPECT_EQ(selectedAtOut, QString("hint text"));
  EXPECT_TRUE(edit.selectedText().isEmpty());
}

TEST(WindowTitle, ReportsButtonsDoubleClicksAndDrags) {
  ResourceFolder res;
  writeStrip(res.image("button_close.png"), 14, 14);
  writeSolid(res.image("LINE.png"), 2, 22, Qt::black);
  QWindowTitle title;
  title.resize(626, 93);
  QSignalSpy max(&title, &QWindowTitle::emitOnbtnMax);
  QSignalSpy moved(&title, &QWindowTitle::emitMove);
  QSignalSpy closeClicked(&title, &QWindowTitle::emitOnbtnClose);

  mouse(&title, QEvent::MouseMove, QPoint(10, 10));
  EXPECT_EQ(moved.count(), 0) << "no move without a press";
  mouse(&title, QEvent::MouseButtonPress, QPoint(10, 10));
  mouse(&title, QEvent::MouseMove, QPoint(30, 15), Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(moved.count(), 1);
  // The signal carries the new top-left corner in global coordinates: the old corner plus the
  // pointer's way from (10, 10) to (30, 15), which is (20, 5). The bar does not move itself here,
  // so its own origin is still the old corner.
  const QPoint topLeft = title.mapToGlobal(QPoint(0, 0)) + QPoint(20, 5);
  EXPECT_EQ(moved.last().at(0).toInt(), topLeft.x());
  EXPECT_EQ(moved.last().at(1).toInt(), topLeft.y());
  mouse(&title, QEvent::MouseButtonRelease, QPoint(30, 15));
  // After the release a move must not be reported, so the count stays at 1.
  mouse(&title, QEvent::MouseMove, QPoint(40, 15));
  EXPECT_EQ(moved.count(), 1);

  mouse(&title, QEvent::MouseButtonDblClick, QPoint(10, 10));
  title.ui.m_btnMax->click();
  // One from the double click on the bar and one from the button; both use the same signal.
  EXPECT_EQ(max.count(), 2);
  title.ui.m_btnClose->click();
  EXPECT_EQ(closeClicked.count(), 1);

  // The buttons follow the bar's width: close keeps its 10-pixel right margin.
  title.resize(800, 93);
  // A layout normally does its work later, from a posted event. Activating it places the buttons
  // now, so the geometry can be read at once.
  title.layout()->activate();
  EXPECT_EQ(title.ui.m_btnClose->parentWidget(), &title);
  // right() is the last column inside the button, hence the extra 1: 800 - 10 - 1 = 789.
  EXPECT_EQ(title.ui.m_btnClose->geometry().right(), 800 - 10 - 1);

  // The separator is drawn only while the settings button shows.
  EXPECT_EQ(pixel(&title, 800 - 79, 10).rgb(), QColor(0, 0, 0).rgb());
  title.setBtnSetHidden();
  EXPECT_NE(pixel(&title, 800 - 79, 10).rgb(), QColor(0, 0, 0).rgb());
}

TEST(ImageWidget, StretchesItsPictureAndDragsOnlyWhenAllowed) {
  ResourceFolder res;
  QImageWidget w;
  w.resize(300, 200);
  // With false the widget keeps its 300 x 200 size and the 100 x 50 picture is stretched; the
  // sample in the far corner would miss a picture painted at its own size.
  EXPECT_TRUE(w.SetImageBackgroud(writeSolid(res.image("face.png"), 100, 50, QColor(9, 99, 199)), false));
  EXPECT_EQ(w.size(), QSize(300, 200));
  EXPECT_EQ(pixel(&w, 299, 199).rgb(), QColor(9, 99, 199).rgb());
  // With true the widget takes the picture's size. A missing file has none, so the widget shrinks
  // to 0 x 0, and the call still returns true.
  EXPECT_TRUE(w.SetImageBackgroud(res.image("missing.png"), true));
  EXPECT_EQ(w.size(), QSize(0, 0));

  QImageWidget top;
  top.setGeometry(100, 100, 50, 50);
  for (bool grab : {false, true}) {
    top.SetGrabEnable(grab);
    mouse(&top, QEvent::MouseButtonPress, QPoint(5, 5));
    const QPointF l(20, 20);
    // The global point is deliberately unrelated to the local one. The expected position equals
    // it, so the move must come from the global coordinates.
    QMouseEvent move(QEvent::MouseMove, l, l, QPointF(321, 222), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&top, &move);
    // Ends the press, so the second round starts with one of its own.
    mouse(&top, QEvent::MouseButtonRelease, QPoint(20, 20));
    EXPECT_EQ(top.pos(), grab ? QPoint(321, 222) : QPoint(100, 100)) << grab;
  }
}

// The focus leaving a hidden button moves on without scrolling the area;
// Tab still brings the focus into view.
TEST(SteadyScrollArea, ScrollsOnlyForTheUsersOwnFocusMoves) {
  SteadyScrollArea area;
  area.setWidgetResizable(true);
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  std::vector<QPushButton*> buttons;
  for (int i = 0; i < 12; ++i) {
    buttons.push_back(new QPushButton(QString::number(i), column));
    // Twelve buttons of 40 pixels need at least 480, far more than the 150-pixel area, so there is
    // something to scroll.
    buttons.back()->setFixedHeight(40);
    layout->addWidget(buttons.back());
  }
  area.setWidget(column);
  area.resize(200, 150);
  area.show();
  QApplication::setActiveWindow(&area);
  // Qt reports a focus widget only for the active window, so the focus checks below depend on this
  // wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
  QScrollBar* bar = area.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Maps the widget into the viewport's coordinates and asks for the whole of it, so a button cut
  // off at the edge does not count as in view.
  const auto inView = [&](QWidget* w) {
    const QRect r(w->mapTo(area.viewport(), QPoint(0, 0)), w->size());
    return area.viewport()->rect().contains(r);
  };
  // Finds the lowest button that is entirely visible. The one after it is cut off or out of sight,
  // so bringing that one into view would have to move the bar.
  QPushButton* last = nullptr;
  for (QPushButton* b : buttons)
    if (inView(b)) last = b;
  ASSERT_NE(last, nullptr);
  const size_t lastIndex = std::find(buttons.begin(), buttons.end(), last) - buttons.begin();
  // The next button is used below, so it has to exist.
  ASSERT_LT(lastIndex + 1, buttons.size());

  last->setFocus(Qt::MouseFocusReason);
  // Hiding the focused button makes Qt pass the focus to the next one in the tab order. The user
  // did not ask for that, so the bar must stay at 0 although the new focus is not fully in view.
  last->hide();
  EXPECT_EQ(QApplication::focusWidget(), buttons[lastIndex + 1]);
  EXPECT_EQ(bar->value(), 0);

  // Tab is the user's own move: the focus goes one further, and this time the area must scroll
  // until that button is entirely in view.
  QTest::keyClick(buttons[lastIndex + 1], Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), buttons[lastIndex + 2]);
  EXPECT_TRUE(inView(buttons[lastIndex + 2]));
  EXPECT_GT(bar->value(), 0);
}
