// The frame's zones, cursors and drags, as tables over a window rectangle.
#include <gtest/gtest.h>

#include "mainwindow/windowframe.h"

using namespace windowframe;

namespace {
// L=100, T=50, R=999, B=699 (width and height 900 x 650).
const QRect kWindow(100, 50, 900, 650);
const QSize kMinimum(835, 647);
}  // namespace

TEST(WindowFrame, ZoneUnderThePointer) {
  struct Case {
    int x, y;
    CursorAndState state;
    int offsetX, offsetY;  // -1: keeps the previous value (77)
  } cases[] = {
      // Left border, its band five pixels wide, the rows between the corners.
      {100, 300, CursorLeft, 0, -1},
      {104, 300, CursorLeft, 4, -1},
      {105, 300, CursorNone, -1, -1},
      {99, 300, CursorNone, -1, -1},
      {100, 55, CursorLeft, 0, -1},  // first row below the corner
      // Corners: the corner pixel and four pixels in from both borders.
      {100, 50, CursorTopLeft, 0, 0},
      {104, 54, CursorTopLeft, 4, 4},
      {999, 50, CursorTopRight, 0, 0},
      {995, 54, CursorTopRight, 4, 4},
      {999, 699, CursorBottomRight, 0, 0},
      {995, 695, CursorBottomRight, 4, 4},
      {100, 699, CursorBottomLeft, 0, 0},
      {104, 695, CursorBottomLeft, 4, 4},
      // Borders.
      {500, 50, CursorTop, -1, 0},
      {500, 54, CursorTop, -1, 4},
      {500, 55, CursorNone, -1, -1},
      {999, 300, CursorRight, 0, -1},
      {995, 300, CursorRight, 4, -1},
      {994, 300, CursorNone, -1, -1},
      {500, 699, CursorBottom, -1, 0},
      {500, 695, CursorBottom, -1, 4},
      {500, 694, CursorNone, -1, -1},
      {105, 50, CursorTop, -1, 0},  // first column right of the corner
      // Inside, and outside the window.
      {500, 300, CursorNone, -1, -1},
      {1000, 300, CursorNone, -1, -1},
      {500, 49, CursorNone, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Zone previous;
    previous.edgeOffsetX = 77;
    previous.edgeOffsetY = 77;
    const Zone z = zoneAt(kWindow, QPoint(c.x, c.y), previous);
    EXPECT_EQ(z.state, c.state);
    EXPECT_EQ(z.edgeOffsetX, c.offsetX < 0 ? 77 : c.offsetX);
    EXPECT_EQ(z.edgeOffsetY, c.offsetY < 0 ? 77 : c.offsetY);
  }
}

TEST(WindowFrame, CursorShapes) {
  struct Case {
    CursorAndState state;
    Qt::CursorShape shape;
  } cases[] = {
      {CursorNone, Qt::ArrowCursor},          {CursorLeft, Qt::SizeHorCursor},
      {CursorTopLeft, Qt::SizeFDiagCursor},   {CursorTop, Qt::SizeVerCursor},
      {CursorTopRight, Qt::SizeBDiagCursor},  {CursorRight, Qt::SizeHorCursor},
      {CursorBottomRight, Qt::SizeFDiagCursor}, {CursorBottom, Qt::SizeVerCursor},
      {CursorBottomLeft, Qt::SizeBDiagCursor},
  };
  for (const Case& c : cases) EXPECT_EQ(cursorFor(c.state), c.shape) << c.state;
}

TEST(WindowFrame, DraggingABorder) {
  struct Case {
    const char* name;
    CursorAndState state;
    int offX, offY;
    int x, y;
    QRect expected;
  } cases[] = {
      // Left border right by 60: width 900-60 = 840 > 835 is allowed.
      {"left inwards", CursorLeft, 2, 0, 162, 300, QRect(QPoint(160, 50), QPoint(999, 699))},
      // 999 - 164 = 835 is not above the minimum: the left stays, the right too.
      {"left to the minimum", CursorLeft, 0, 0, 164, 300, kWindow},
      {"left outwards", CursorLeft, 3, 0, 53, 300, QRect(QPoint(50, 50), QPoint(999, 699))},
      // The top keeps the grab distance, as the left border does.
      {"top outwards", CursorTop, 0, 3, 500, 23, QRect(QPoint(100, 20), QPoint(999, 699))},
      {"top past the minimum", CursorTop, 0, 0, 500, 52, kWindow},
      {"top just above the minimum", CursorTop, 0, 0, 500, 51, QRect(QPoint(100, 51), QPoint(999, 699))},
      {"right outwards", CursorRight, 1, 0, 1100, 300, QRect(QPoint(100, 50), QPoint(1101, 699))},
      {"right to the minimum", CursorRight, 0, 0, 935, 300, kWindow},
      {"right just above the minimum", CursorRight, 0, 0, 936, 300, QRect(QPoint(100, 50), QPoint(936, 699))},
      // The bottom always follows; the window's own minimum bounds it later.
      {"bottom inwards", CursorBottom, 0, 2, 500, 300, QRect(QPoint(100, 50), QPoint(999, 302))},
      {"bottom-right inwards", CursorBottomRight, 0, 0, 600, 400, QRect(QPoint(100, 50), QPoint(999, 400))},
      // A corner whose one border is refused still follows with the other.
      {"top-left, left refused", CursorTopLeft, 0, 0, 200, 20, QRect(QPoint(100, 20), QPoint(999, 699))},
      {"top-right both", CursorTopRight, 0, 0, 1020, 40, QRect(QPoint(100, 40), QPoint(1020, 699))},
      {"bottom-left both", CursorBottomLeft, 0, 0, 90, 720, QRect(QPoint(90, 50), QPoint(999, 720))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zone z;
    z.state = c.state;
    z.edgeOffsetX = c.offX;
    z.edgeOffsetY = c.offY;
    bool valid = false;
    EXPECT_EQ(resized(kWindow, QPoint(c.x, c.y), z, kMinimum, &valid), c.expected);
    EXPECT_TRUE(valid);
  }
}

TEST(WindowFrame, NoZoneLeavesTheGeometryAlone) {
  for (int state : {0, 9, -1}) {
    Zone z;
    z.state = static_cast<CursorAndState>(state);
    bool valid = true;
    EXPECT_EQ(resized(kWindow, QPoint(10, 10), z, kMinimum, &valid), kWindow);
    EXPECT_FALSE(valid);
  }
}

TEST(WindowFrame, OnlyThePressesInTheTopBandMoveTheWindow) {
  struct Case {
    int y;
    bool moves;
  } cases[] = {{0, true}, {55, true}, {92, true}, {93, false}, {400, false}};
  for (const Case& c : cases) EXPECT_EQ(pressMovesWindow(QPoint(300, c.y)), c.moves) << c.y;
  EXPECT_EQ(dragTarget(QPoint(500, 400), QPoint(20, 30)), QPoint(480, 370));
}
