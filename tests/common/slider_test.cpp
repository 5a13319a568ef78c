// The painted slider: value to position, clicks, bar drags and knob drags at
// and around both ends, and what it paints.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/qsliderctrl.h"
#include "common/qsliderctrlbtn.h"
#include "widget_test_support.h"

using namespace widgettest;

namespace {

// A 200 x 10 track (bar 200 x 20) with, optionally, a 10 x 10 knob.
struct SliderFixture {
  // Declared before the slider, so the resource path already points to the private folder when the
  // slider is built, and the folder is removed after the slider is gone.
  ResourceFolder res;
  qSliderCtrl slider;
  // With the default width the knob can travel 200 - 10 = 190 pixels, the divisor behind the
  // fractions the tests expect. A trackWidth of 10 leaves no travel at all.
  SliderFixture(bool knob, int trackWidth = 200) {
    slider.setBottomImage(writeSolid(res.image("track.png"), trackWidth, 10, QColor(0, 0, 255)));
    slider.setTopImage(writeSolid(res.image("fill.png"), trackWidth, 10, QColor(255, 0, 0)));
    if (knob) slider.setBtnImage(writeStrip(res.image("knob.png"), 10, 10));
  }
  int ox() { return slider.mapToGlobal(QPoint(0, 0)).x(); }
  // Sends a move with the left button held but no press before it. localX may lie outside the bar,
  // as it does when a real drag leaves the widget; both positions are built from the same point so
  // that they agree.
  void moveOnBar(int localX) {
    const QPointF l(localX, 10);
    QMouseEvent e(QEvent::MouseMove, l, l, QPointF(slider.mapToGlobal(QPoint(localX, 10))), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &e);
  }
  // Moves the pointer, held on the knob, to the bar's local x.
  void moveKnobTo(int localX) {
    QSliderCtrlBtn* knob = slider.knob();
    const QPoint global = slider.mapToGlobal(QPoint(localX, 10));
    // The knob moves during a drag, so its local coordinate is worked out anew from the fixed
    // global point. With the knob at 47, a pointer at bar x 8 is local x -39.
    const QPointF l(knob->mapFromGlobal(global));
    QMouseEvent e(QEvent::MouseMove, l, l, QPointF(global), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(knob, &e);
  }
};

// The signal's first argument is the fraction. The spy must hold at least one emission, because
// last() on an empty list is not allowed.
double lastFraction(const QSignalSpy& spy) { return spy.last().at(0).toDouble(); }

}  // namespace

// setValue maps the range onto the full bar width and truncates: 42.9 of 100 on 200 pixels is
// 85.8, so 85. The knob is centred on that position, 5 pixels further left at 80, but does not go
// below 0. At 100 it stands at 195, half of it past the bar's end.
TEST(Slider, ValueToPosition) {
  struct Case {
    float value;
    float stored;
    int pos;
    int knobX;
  } cases[] = {
      {150, 100, 200, 195},  // above the range: full, the knob half outside
      {100, 100, 200, 195},
      {-5, 0, 0, 0},
      {0, 0, 0, 0},
      {50, 50, 100, 95},
      {42.9f, 42.9f, 85, 80},
      {std::numeric_limits<float>::infinity(), 100, 200, 195},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},  // a share of an unknown total
  };
  SliderFixture f(true);
  // The pixel columns in the table hold only for this bar width, so a wrong size stops the test
  // here.
  ASSERT_EQ(f.slider.size(), QSize(200, 20));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    f.slider.setValue(c.value);
    EXPECT_FLOAT_EQ(f.slider.getValue(), c.stored);
    EXPECT_EQ(f.slider.position(), c.pos);
    EXPECT_EQ(f.slider.knob()->x(), c.knobX);
  }
}

// A click centres the knob under the pointer: x 100 gives position 95, and 95 / 190 is 0.5. The
// accepted range is 5 to 195, where the knob still fits entirely on the bar; 4 and 196 are ignored
// rather than pinned.
TEST(Slider, ClickWithinHalfAKnobOfAnEndDoesNothing) {
  struct Case {
    int x;
    bool emits;
    int pos;
    double fraction;
  } cases[] = {{4, false, 0, 0}, {5, true, 0, 0.0}, {100, true, 95, 0.5}, {195, true, 190, 1.0},
               {196, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // A fresh slider for each case, so no position or pressed state carries over.
    SliderFixture f(true);
    QSignalSpy spy(&f.slider, &qSliderCtrl::sendProgressValue);
    mouse(&f.slider, QEvent::MouseButtonPress, QPoint(c.x, 10), Qt::RightButton);  // any button
    ASSERT_EQ(spy.count(), c.emits ? 1 : 0);
    // For ignored clicks the pos and fraction columns are only fillers.
    if (!c.emits) continue;
    EXPECT_DOUBLE_EQ(lastFraction(spy), c.fraction);
    EXPECT_EQ(f.slider.position(), c.pos);
    // After a click the position is the knob's left edge, so both numbers agree. After setValue
    // they differ: value 50 gives position 100 with the knob at 95.
    EXPECT_EQ(f.slider.knob()->x(), c.pos);
    // The knob's state is 2 while the button is held and goes back to 0 on release, although both
    // events go to the bar and not to the knob.
    EXPECT_EQ(f.slider.knob()->state(), 2);
    mouse(&f.slider, QEvent::MouseButtonRelease, QPoint(c.x, 10));
    EXPECT_EQ(f.slider.knob()->state(), 0);
  }
}

// Unlike a click, a drag past an end is pinned: the pointer is limited to 5..195 and half a knob
// is taken off. So 4 gives 0 and 196 gives 190, where a click at either place does nothing.
TEST(Slider, DragOnTheBarPinsAtBothEnds) {
  struct Case {
    int x;
    int pos;
  } cases[] = {{-20, 0}, {4, 0}, {5, 0}, {105, 100}, {195, 190}, {196, 190}, {300, 190}};
  SliderFixture f(true);
  QSignalSpy spy(&f.slider, &qSliderCtrl::sendProgressValue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const int before = spy.count();
    f.moveOnBar(c.x);
    // The first three cases all end at position 0, so this also shows that a move which changes
    // nothing still emits.
    ASSERT_EQ(spy.count(), before + 1) << "a drag always reports";
    EXPECT_EQ(f.slider.position(), c.pos);
    EXPECT_EQ(f.slider.knob()->x(), c.pos);
    EXPECT_DOUBLE_EQ(lastFraction(spy), c.pos / 190.0);
  }
}

// The knob keeps the 3 pixels between its left edge and the press point: pointer 50 gives 47, and
// 193 gives 190. At the low end it snaps: pointer 8 gives 5, but pointer 7, which would give 4,
// gives 0. The cases share one press and run in order, each starting from where the last left the
// knob.
TEST(Slider, DraggingTheKnobKeepsThePressPointAndStopsAtTheEnds) {
  SliderFixture f(true);
  QSignalSpy spy(&f.slider, &qSliderCtrl::sendProgressValue);
  // Press 3 pixels inside the knob, which sits at 0.
  mouse(f.slider.knob(), QEvent::MouseButtonPress, QPoint(3, 5));
  struct Case {
    int pointerX;  // bar coordinates
    int pos;
  } cases[] = {{50, 47}, {8, 5}, {7, 0}, {-30, 0}, {193, 190}, {194, 190}, {400, 190}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointerX);
    const int before = spy.count();
    f.moveKnobTo(c.pointerX);
    ASSERT_EQ(spy.count(), before + 1);
    EXPECT_EQ(f.slider.position(), c.pos);
    EXPECT_EQ(f.slider.knob()->x(), c.pos);
    EXPECT_DOUBLE_EQ(lastFraction(spy), c.pos / 190.0);
  }
}

TEST(Slider, PullDisabledIgnoresClicksDragsAndKeepsTheCursor) {
  SliderFixture f(true);
  f.slider.setEnabledPull(false);
  // setValue still works with pulling off and puts the position at 100. The pointer events below
  // aim elsewhere, so one that got through would move it.
  f.slider.setValue(50);
  QSignalSpy spy(&f.slider, &qSliderCtrl::sendProgressValue);
  mouse(&f.slider, QEvent::MouseButtonPress, QPoint(150, 10));
  f.moveOnBar(20);
  mouse(f.slider.knob(), QEvent::MouseButtonPress, QPoint(3, 5));
  f.moveKnobTo(120);
  enter(&f.slider);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(f.slider.position(), 100);
  // Qt sets this attribute once a widget is given a cursor of its own, so false means that
  // entering did not assign one.
  EXPECT_FALSE(f.slider.testAttribute(Qt::WA_SetCursor));
}

TEST(Slider, HiddenKnobShowsOnlyWhileThePointerIsOver) {
  SliderFixture f(true);
  // isVisible() is false for a child of a window that is not shown, so without this the check
  // after entering could not pass.
  f.slider.show();
  f.slider.setBtnHide();
  EXPECT_FALSE(f.slider.knob()->isVisible());
  enter(&f.slider);
  EXPECT_TRUE(f.slider.knob()->isVisible());
  EXPECT_EQ(f.slider.cursor().shape(), Qt::PointingHandCursor);
  leave(&f.slider);
  EXPECT_FALSE(f.slider.knob()->isVisible());
}

// Value 50 fills 100 of the 200 pixels. The samples at 98 and 102 bracket that edge with 2 pixels
// to spare, and the ones at 40 and 190 lie well inside the fill and the bare track.
TEST(Slider, FillBandIsPaintedToThePosition) {
  for (bool circle : {false, true}) {
    SCOPED_TRACE(circle ? "rounded ends" : "plain");
    SliderFixture f(false);
    f.slider.setCircle(circle);
    f.slider.setCircleLenght(7);
    f.slider.setValue(50);
    EXPECT_EQ(pixel(&f.slider, 40, 10).rgb(), QColor(255, 0, 0).rgb());
    EXPECT_EQ(pixel(&f.slider, 98, 10).rgb(), QColor(255, 0, 0).rgb());
    EXPECT_EQ(pixel(&f.slider, 102, 10).rgb(), QColor(0, 0, 255).rgb());
    EXPECT_EQ(pixel(&f.slider, 190, 10).rgb(), QColor(0, 0, 255).rgb());
    // At 0 no fill may remain, with rounded ends either.
    f.slider.setValue(0);
    EXPECT_EQ(pixel(&f.slider, 40, 10).rgb(), QColor(0, 0, 255).rgb());
  }
}

// With a 10-pixel knob on a 10-pixel bar the travel is 0, and the reported fraction is defined as
// 0. For the empty range 5..5, a value that reaches the maximum counts as full, position 200, and
// one below it as 0.
TEST(Slider, KnobAsWideAsTheBarAndEmptyRangeStayFinite) {
  // Regression: the reported fraction divided by the travel, and setValue by
  // the range, without looking for zero.
  SliderFixture f(true, 10);
  ASSERT_EQ(f.slider.width(), 10);
  QSignalSpy spy(&f.slider, &qSliderCtrl::sendProgressValue);
  f.moveOnBar(50);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(std::isfinite(lastFraction(spy)));
  EXPECT_DOUBLE_EQ(lastFraction(spy), 0.0);

  SliderFixture g(false);
  g.slider.setValueRange(5, 5);
  g.slider.setValue(5);
  EXPECT_EQ(g.slider.position(), 200);
  g.slider.setValue(4);
  EXPECT_EQ(g.slider.position(), 0);
}

TEST(Slider, WithoutPicturesOnlyTheTruncatedPercentageIsPainted) {
  // Builds a new slider for each picture, so two results can differ only through the two
  // arguments.
  auto face = [](bool showValue, float value) {
    qSliderCtrl slider;
    slider.setWidth(200);
    slider.setShowValue(showValue);
    slider.setValue(value);
    return slider.grab().toImage();
  };
  const QImage blank = face(false, 0);
  EXPECT_EQ(face(false, 42.9f), blank) << "no picture, no text: nothing is painted";
  const QImage truncated = face(true, 42.9f);
  EXPECT_NE(truncated, blank) << "the percentage is written";
  EXPECT_EQ(truncated, face(true, 42.0f)) << "42.9 reads as 42";
  // Shows that neighbouring percentages do look different; without it the equality above would
  // also hold if the text never changed.
  EXPECT_NE(truncated, face(true, 43.0f));
}

TEST(Slider, ThePercentageStaysReadableOverTheFillAndOverTheTrack) {
  // A dark fill over a light track, as the rows' progress bars have them:
  // the text must stand out from whatever lies under it.
  const QColor fill(20, 60, 80), track(225, 235, 238);
  // At 100 the fill lies under the text everywhere, at 0 the track does, so each background is
  // tested alone.
  for (float value : {100.0f, 0.0f}) {
    SCOPED_TRACE(value);
    ResourceFolder res;
    qSliderCtrl slider;
    slider.setBottomImage(writeSolid(res.image("track.png"), 200, 14, track));
    slider.setTopImage(writeSolid(res.image("fill.png"), 200, 14, fill));
    slider.setValue(value);
    // Taken before the text is switched on. Pixels that differ between the two pictures are
    // therefore the text.
    const QImage bare = slider.grab().toImage();
    slider.setShowValue(true);
    const QImage written = slider.grab().toImage();
    const QColor under = value > 0 ? fill : track;
    // The maximum is used because the smoothed edges of letters blend into the background. The
    // fill's lightness is 50 and the track's about 231, so a step of 120 needs text of at least
    // 170 on the fill and of about 111 or less on the track; one mid-grey cannot satisfy both.
    int strongest = 0;  // the largest step in lightness from what lies under the text
    for (int y = 0; y < written.height(); ++y)
      for (int x = 0; x < written.width(); ++x)
        if (written.pixel(x, y) != bare.pixel(x, y) && bare.pixel(x, y) == under.rgb())
          strongest = std::max(strongest, std::abs(written.pixelColor(x, y).lightness() - under.lightness()));
    EXPECT_GE(strongest, 120) << "text hardly differs from what lies under it";
  }
}
