// Picture buttons and other frame-strip controls: which frame an event
// sequence leaves on screen, and what it does to the cursor.
#include <gtest/gtest.h>

#include <QEvent>
#include <memory>
#include <string>
#include <vector>

#include "common/mouseimagewidget.h"
#include "common/qimagebutton.h"
#include "common/qsliderctrlbtn.h"
#include "common/qtextimagebutton.h"
#include "common/timagestatewidget.h"
#include "widget_test_support.h"

using namespace widgettest;

namespace {

// Steps a test case can list as data. Disable and Enable switch the widget's enabled state; the
// others are pointer input.
enum Ev { Enter, Leave, PressL, ReleaseL, PressR, ReleaseR, Disable, Enable };

void apply(QWidget* w, Ev ev) {
  switch (ev) {
    case Enter: enter(w); break;
    case Leave: leave(w); break;
    case PressL: press(w); break;
    case ReleaseL: release(w); break;
    case PressR: press(w, Qt::RightButton); break;
    case ReleaseR: release(w, Qt::RightButton); break;
    case Disable: w->setEnabled(false); break;
    case Enable: w->setEnabled(true); break;
  }
}

// What a widget did to its own cursor, as far as the tests tell it apart.
enum class CursorIs { Untouched, Hand, Arrow };

CursorIs cursorOf(QWidget* w) {
  // A widget that set no cursor also reports an arrow by default. Qt raises this attribute in
  // setCursor, so it separates an arrow chosen by the widget from one it never touched.
  if (!w->testAttribute(Qt::WA_SetCursor)) return CursorIs::Untouched;
  if (w->cursor().shape() == Qt::PointingHandCursor) return CursorIs::Hand;
  if (w->cursor().shape() == Qt::ArrowCursor) return CursorIs::Arrow;
  return CursorIs::Untouched;
}

// The events run in order on a fresh widget; frame and cursor are what must hold after the last of
// them.
struct SequenceCase {
  const char* name;
  std::vector<Ev> events;
  int frame;
  CursorIs cursor;
};

// Rules shared by both button classes, with frame 0 normal, 1 hover, 2 pressed and 3 disabled. A
// release goes back to 0 even with the pointer still inside, leaving sets the arrow even on a
// disabled button, and disabling a hovered button keeps the hand.
const std::vector<SequenceCase>& buttonCases() {
  static const std::vector<SequenceCase> cases = {
      {"untouched", {}, 0, CursorIs::Untouched},
      {"hover", {Enter}, 1, CursorIs::Hand},
      {"hover then leave", {Enter, Leave}, 0, CursorIs::Arrow},
      {"pressed", {Enter, PressL}, 2, CursorIs::Hand},
      {"click returns to normal, not hover", {Enter, PressL, ReleaseL}, 0, CursorIs::Hand},
      {"re-entering after a click", {Enter, PressL, ReleaseL, Leave, Enter}, 1, CursorIs::Hand},
      {"right button changes nothing", {Enter, PressR, ReleaseR}, 1, CursorIs::Hand},
      {"leaving while held keeps pressed", {Enter, PressL, Leave}, 2, CursorIs::Arrow},
      {"release outside after leaving", {Enter, PressL, Leave, ReleaseL}, 0, CursorIs::Arrow},
      {"disabled", {Disable}, 3, CursorIs::Untouched},
      {"disabled ignores enter", {Disable, Enter}, 3, CursorIs::Untouched},
      {"disabled ignores a click", {Disable, Enter, PressL, ReleaseL}, 3, CursorIs::Untouched},
      {"disabled leave sets arrow", {Disable, Enter, Leave}, 3, CursorIs::Arrow},
      {"enabled again shows normal", {Disable, Enable}, 0, CursorIs::Untouched},
      {"disabled while hovered", {Enter, Disable}, 3, CursorIs::Hand},
  };
  return cases;
}

}  // namespace

// Runs the whole table on both classes, with a new button for each case so that no state carries
// over from the one before.
TEST(ImageButton, EventSequencesSelectFrameAndCursor) {
  ResourceFolder res;
  // The numbers are the size of one frame, not of the whole strip: the button is expected to come
  // out 100 x 30.
  const QString strip = writeStrip(res.image("strip.png"), 100, 30);
  for (const SequenceCase& c : buttonCases()) {
    for (int kind = 0; kind < 2; ++kind) {
      SCOPED_TRACE(std::string(c.name) + (kind ? " (text button)" : " (image button)"));
      std::unique_ptr<QPushButton> button;
      if (kind == 0) {
        auto* b = new QImageButton;
        ASSERT_TRUE(b->setBtnImage(strip));
        button.reset(b);
      } else {
        auto* b = new QTextImageButton;
        b->setBtnImageAndText(strip, QString());
        button.reset(b);
      }
      EXPECT_EQ(button->size(), QSize(100, 30));
      for (Ev ev : c.events) apply(button.get(), ev);
      EXPECT_EQ(frameShown(button.get()), c.frame);
      // The whole button shows one frame: the offset is a whole frame width.
      EXPECT_EQ(frameAt(button.get(), 0, 0), c.frame);
      // The far corner of the 100 x 30 face: together with (0, 0) it catches a strip drawn at a
      // wrong offset, where a neighbouring frame would show at one side.
      EXPECT_EQ(frameAt(button.get(), 99, 29), c.frame);
      EXPECT_EQ(cursorOf(button.get()), c.cursor);
    }
  }
}

// The flag governs only the hand on entering. The hover frame still appears, and leaving still
// sets the arrow.
TEST(ImageButton, ClearedCursorFlagKeepsCursorOnEnterButLeaveSetsArrow) {
  ResourceFolder res;
  QImageButton b;
  b.setBtnImage(writeStrip(res.image("strip.png"), 20, 10));
  b.setCanCursorChaneg(false);
  enter(&b);
  EXPECT_EQ(frameShown(&b), 1);
  EXPECT_EQ(cursorOf(&b), CursorIs::Untouched);
  leave(&b);
  EXPECT_EQ(cursorOf(&b), CursorIs::Arrow);
}

// A failed load drops the old picture but leaves the size alone, so the button keeps its place
// while showing nothing; frameShown gives -1 for that.
TEST(ImageButton, MissingPictureKeepsSizeAndPaintsNothing) {
  ResourceFolder res;
  QImageButton b;
  ASSERT_TRUE(b.setBtnImage(writeStrip(res.image("strip.png"), 40, 20)));
  EXPECT_FALSE(b.setBtnImage(res.image("missing.png")));
  EXPECT_EQ(b.size(), QSize(40, 20));
  EXPECT_EQ(frameShown(&b), -1);
  // A new strip replaces the old one and resizes the button.
  ASSERT_TRUE(b.setBtnImage(writeStrip(res.image("wide.png"), 60, 25)));
  EXPECT_EQ(b.size(), QSize(60, 25));
  EXPECT_EQ(frameShown(&b), 0);
}

TEST(ImageButton, WithoutPictureNothingIsPainted) {
  QImageButton b;
  b.resize(30, 20);
  EXPECT_EQ(frameShown(&b), -1);
}

namespace {
// Bounding box of the near-white caption pixels on the red normal frame.
QRect captionBox(QWidget* w) {
  const QImage face = w->grab().toImage();
  QRect box;
  for (int y = 0; y < face.height(); ++y)
    for (int x = 0; x < face.width(); ++x) {
      const QColor c = face.pixelColor(x, y);
      // The red face passes the first test too, so green and blue do the separating. Over pure
      // red, a half-covered edge pixel of a white glyph is about (255, 128, 128) and counts; one
      // covered by 40 percent has 102 there and does not.
      if (c.red() > 200 && c.green() > 120 && c.blue() > 120) box |= QRect(x, y, 1, 1);
    }
  // Stays a null rectangle when no pixel matched, which is how the callers recognise a missing
  // caption.
  return box;
}
}  // namespace

TEST(TextImageButton, CaptionIsWhiteCentredAndFollowsTextPosition) {
  ResourceFolder res;
  const QString strip = writeStrip(res.image("tab.png"), 100, 30);
  QTextImageButton b;
  b.setText("12");
  b.resize(100, 30);
  EXPECT_EQ(frameShown(&b), -1) << "nothing is drawn before the strip is set";

  b.setBtnImageAndText(strip, "12");
  const QRect centred = captionBox(&b);
  ASSERT_FALSE(centred.isNull());
  // The box surrounds the inked pixels, which need not sit exactly in the middle of the text's
  // layout box, hence the tolerance.
  EXPECT_NEAR(centred.center().x(), 50, 2);
  EXPECT_NEAR(centred.center().y(), 15, 2);

  b.setTextPOS(10, 0);
  // Built from two inclusive corners: x 10 to 99, so 90 pixels wide.
  EXPECT_EQ(b.textRect(), QRect(QPoint(10, 0), QPoint(99, 29)));
  const QRect moved = captionBox(&b);
  // The caption is centred in what remains of the button. Its left edge moved by 10 and its right
  // edge stayed, so the middle moves by half of that, 5.
  EXPECT_NEAR(moved.center().x() - centred.center().x(), 5, 1);

  b.setText("0");
  EXPECT_EQ(b.text(), QString("0"));
  b.setShowText(false);
  EXPECT_TRUE(captionBox(&b).isNull());
}

// Differs from QImageButton, where a missing picture returns false and keeps the size: here the
// call returns true and the button shrinks to nothing.
TEST(TextImageButton, MissingStripGivesEmptyButton) {
  ResourceFolder res;
  QTextImageButton b;
  EXPECT_TRUE(b.setBtnImageAndText(res.image("missing.png"), "x"));
  EXPECT_EQ(b.size(), QSize(0, 0));
}

// The knob shares the frame rules of the buttons but not their cursor rules: it keeps the hand
// when the pointer leaves during a press, and takes the hand even while disabled.
TEST(SliderKnob, StatesFollowItsOwnRules) {
  ResourceFolder res;
  const QString strip = writeStrip(res.image("knob.png"), 10, 10);
  struct Case {
    const char* name;
    std::vector<Ev> events;
    int frame;
    CursorIs cursor;
  } cases[] = {
      {"hover", {Enter}, 1, CursorIs::Hand},
      {"pressed", {Enter, PressL}, 2, CursorIs::Hand},
      {"released", {Enter, PressL, ReleaseL}, 0, CursorIs::Hand},
      {"held while leaving", {Enter, PressL, Leave}, 2, CursorIs::Hand},
      {"disabled still gets the hand", {Disable, Enter}, 3, CursorIs::Hand},
      {"enabled again", {Disable, Enable}, 0, CursorIs::Untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSliderCtrlBtn knob;
    knob.setBtnImage(strip);
    EXPECT_EQ(knob.size(), QSize(10, 10));
    for (Ev ev : c.events) apply(&knob, ev);
    EXPECT_EQ(frameShown(&knob), c.frame);
    EXPECT_EQ(cursorOf(&knob), c.cursor);
  }
}

TEST(SliderKnob, ReportsMovesOnlyWhilePressed) {
  ResourceFolder res;
  QSliderCtrlBtn knob;
  knob.setBtnImage(writeStrip(res.image("knob.png"), 10, 10));
  int moves = 0;
  int offset = -1;
  QObject::connect(&knob, &QSliderCtrlBtn::mouseMove, [&](QMouseEvent*, int x) {
    ++moves;
    offset = x;
  });
  // No button is down yet, so this move must not be reported.
  mouse(&knob, QEvent::MouseMove, QPoint(3, 3));
  EXPECT_EQ(moves, 0);
  mouse(&knob, QEvent::MouseButtonPress, QPoint(4, 5));
  mouse(&knob, QEvent::MouseMove, QPoint(8, 5), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(moves, 1);
  // The press was at x 4 and the move at x 8, so a 4 here proves that the signal carries the press
  // position and not the current one.
  EXPECT_EQ(offset, 4) << "the press position inside the knob";
}

TEST(ThreeStateWidget, PressedFrameStaysUntilTheOwnerResetsIt) {
  ResourceFolder res;
  TImageStateWidget w;
  ASSERT_TRUE(w.setWidgetImage(writeStrip(res.image("state.png"), 20, 10)));
  EXPECT_FALSE(w.setWidgetImage(res.image("missing.png")));
  // The failed load above may have cost the widget its picture, so the strip is set again before
  // frames are checked.
  ASSERT_TRUE(w.setWidgetImage(writeStrip(res.image("state.png"), 20, 10)));
  w.resize(40, 20);
  int presses = 0, releases = 0, enters = 0, leaves = 0;
  QObject::connect(&w, &TImageStateWidget::emitPressEvent, [&] { ++presses; });
  QObject::connect(&w, &TImageStateWidget::emitReleseEvent, [&] { ++releases; });
  QObject::connect(&w, &TImageStateWidget::emitEnterEvent, [&] { ++enters; });
  QObject::connect(&w, &TImageStateWidget::emitLeaveEvent, [&] { ++leaves; });

  enter(&w);
  EXPECT_EQ(frameShown(&w), 1);
  press(&w);
  release(&w);
  leave(&w);
  enter(&w);
  // The release, the leave and the second enter all left the pressed frame in place, though each
  // still sent its signal, as the counts below show.
  EXPECT_EQ(frameShown(&w), 2);
  EXPECT_EQ(w.widgetState(), 2);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(enters, 2);
  EXPECT_EQ(leaves, 1);

  // Only states 0 to 2 exist here; a refused value must leave the current state as it was.
  EXPECT_FALSE(w.setWidgetState(3));
  EXPECT_EQ(w.widgetState(), 2);
  EXPECT_TRUE(w.setWidgetState(0));
  EXPECT_EQ(frameShown(&w), 0);
}

TEST(Thumbnail, LayoutsStatesAndRelease) {
  ResourceFolder res;
  const QString frame = writeSolid(res.image("frame.png"), 81, 61, QColor(0, 0, 0));
  const QString states = writeStrip(res.image("play.png"), 55, 55);
  // Twice as wide as high: it keeps that shape in its box, black above and below.
  QImage video(16, 8, QImage::Format_ARGB32);
  video.fill(QColor(255, 0, 255));

  MouseImageWidget w;
  w.setAllImage(frame, &video, states);
  // The size comes from the frame picture. In the 59 x 51 box the 16 x 8 video is limited by its
  // width: 59 * 8 / 16 gives 29 rows, and (51 - 29) / 2 = 11 below the box's top at 5 gives y 16.
  EXPECT_EQ(w.size(), QSize(81, 61));
  // The 59 x 51 box inset at (11, 5) shows it 59 x 29 from y 16, left of
  // the 55 x 55 symbol at (13, 3).
  EXPECT_EQ(pixel(&w, 12, 20).rgb(), QColor(255, 0, 255).rgb()) << "thumbnail inset (11, 5), in its shape";
  EXPECT_EQ(pixel(&w, 12, 6).rgb(), QColor(0, 0, 0).rgb()) << "black above a wide thumbnail";
  // Outside the box, so this is the frame picture itself.
  EXPECT_EQ(pixel(&w, 5, 2).rgb(), QColor(0, 0, 0).rgb());

  w.setMAX(false);
  // The small form has a fixed size of its own; the pictures need not be set again.
  EXPECT_EQ(w.size(), QSize(52, 36));
  // The 40 x 30 box at (6, 3) shows it 40 x 20 from y 8.
  EXPECT_EQ(pixel(&w, 7, 15).rgb(), QColor(255, 0, 255).rgb());
  EXPECT_EQ(pixel(&w, 7, 4).rgb(), QColor(0, 0, 0).rgb());
  EXPECT_EQ(pixel(&w, 5, 2).rgb(), QColor(0, 0, 0).rgb());
  // The 31 x 31 symbol at (10, 2) shows the normal frame.
  EXPECT_EQ(frameAt(&w, 11, 3), 0);
  // The symbol ends at (40, 32), so this point and (11, 3) lie near its opposite corners and show
  // that a single frame fills it.
  EXPECT_EQ(frameAt(&w, 38, 30), 0);

  int released = 0;
  QObject::connect(&w, &MouseImageWidget::emitMouseRelease, [&] { ++released; });
  enter(&w);
  // (25, 17) is the middle of the symbol: 10 + 15 and 2 + 15.
  EXPECT_EQ(frameAt(&w, 25, 17), 1);
  EXPECT_EQ(cursorOf(&w), CursorIs::Hand);
  press(&w);
  EXPECT_EQ(frameAt(&w, 25, 17), 2);
  release(&w);
  EXPECT_EQ(frameAt(&w, 25, 17), 1) << "the pointer is still over it";
  EXPECT_EQ(released, 1);
  press(&w);
  leave(&w);
  // Leaving during a press drops the pressed frame at once, whereas the picture buttons keep it
  // until the release.
  EXPECT_EQ(frameAt(&w, 25, 17), 0);
  EXPECT_EQ(cursorOf(&w), CursorIs::Arrow);
}

// The widget paints a lent image without owning it, but owns the one it loads from a file.
// Swapping between the two must free only its own.
TEST(Thumbnail, OwnVideoImageIsReplacedWithoutTouchingALentOne) {
  ResourceFolder res;
  const QString file = writeSolid(res.image("thumb.png"), 8, 8, QColor(0, 255, 255));
  auto lent = std::make_unique<QImage>(8, 8, QImage::Format_ARGB32);
  lent->fill(Qt::red);
  {
    // The inner scope destroys the widget before the lent image is read for the last time.
    MouseImageWidget w;
    w.setAllImage(writeSolid(res.image("bg.png"), 81, 61, Qt::black), lent.get(), QString());
    w.setVideoImage(file);  // the widget's own image from now on
    EXPECT_EQ(pixel(&w, 40, 30).rgb(), QColor(0, 255, 255).rgb());
    // Loading again makes the widget replace an image of its own, not the lent one.
    w.setVideoImage(file);
    w.setAllImage(res.image("bg.png"), lent.get(), QString());
    // Red shows that the lent image took the place of the loaded one.
    EXPECT_EQ(pixel(&w, 40, 30).rgb(), QColor(255, 0, 0).rgb());
  }
  // The lent image is still the caller's (ASan reports a double free otherwise).
  EXPECT_EQ(lent->pixelColor(0, 0).rgb(), QColor(255, 0, 0).rgb());
}
