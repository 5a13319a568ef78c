/*
 * Turns pointer positions into window geometry in two steps: zoneAt classifies a point against the
 * border bands and records how far inside the border it was, and resized uses that record to
 * compute the new rectangle. Nothing is stored here, so the caller has to keep the Zone between
 * the calls.
 */
#include "windowframe.h"

namespace windowframe {

Zone zoneAt(const QRect& g, const QPoint& p, const Zone& previous) {
  // right() and bottom() are the last pixels inside: for a window at x 100 that is 400 wide, R is
  // 499 and the right band covers x 495 to 499.
  const int L = g.left(), T = g.top(), R = g.right(), B = g.bottom();
  const int x = p.x(), y = p.y();
  const bool leftBand = L <= x && x <= L + kBand;
  const bool rightBand = R - kBand <= x && x <= R;
  const bool topBand = T <= y && y <= T + kBand;
  const bool bottomBand = B - kBand <= y && y <= B;
  const bool betweenRows = T + kBand < y && y < B - kBand;
  const bool betweenColumns = L + kBand < x && x < R - kBand;

  Zone z = previous;
  if (leftBand && betweenRows) {
    z.state = CursorLeft;
    z.edgeOffsetX = x - L;
  } else if (leftBand && topBand) {
    z.state = CursorTopLeft;
    z.edgeOffsetX = x - L;
    z.edgeOffsetY = y - T;
  } else if (topBand && betweenColumns) {
    z.state = CursorTop;
    z.edgeOffsetY = y - T;
  } else if (rightBand && topBand) {
    z.state = CursorTopRight;
    z.edgeOffsetX = R - x;
    z.edgeOffsetY = y - T;
  } else if (rightBand && betweenRows) {
    z.state = CursorRight;
    z.edgeOffsetX = R - x;
  } else if (rightBand && bottomBand) {
    z.state = CursorBottomRight;
    z.edgeOffsetX = R - x;
    z.edgeOffsetY = B - y;
  } else if (bottomBand && betweenColumns) {
    z.state = CursorBottom;
    z.edgeOffsetY = B - y;
  } else if (leftBand && bottomBand) {
    z.state = CursorBottomLeft;
    z.edgeOffsetX = x - L;
    z.edgeOffsetY = B - y;
  } else {
    z.state = CursorNone;
  }
  return z;
}

Qt::CursorShape cursorFor(CursorAndState state) {
  switch (state) {
    case CursorLeft:
    case CursorRight: return Qt::SizeHorCursor;
    case CursorTop:
    case CursorBottom: return Qt::SizeVerCursor;
    case CursorTopLeft:
    case CursorBottomRight: return Qt::SizeFDiagCursor;
    case CursorTopRight:
    case CursorBottomLeft: return Qt::SizeBDiagCursor;
    case CursorNone: break;
  }
  return Qt::ArrowCursor;
}

QRect resized(const QRect& g, const QPoint& p, const Zone& zone, const QSize& minimum, bool* valid) {
  const int s = zone.state;
  if (s < CursorLeft || s > CursorBottomLeft) {
    if (valid) *valid = false;
    return g;
  }
  if (valid) *valid = true;
  QRect r = g;
  const bool left = s == CursorLeft || s == CursorTopLeft || s == CursorBottomLeft;
  const bool top = s == CursorTopLeft || s == CursorTop || s == CursorTopRight;
  const bool right = s == CursorTopRight || s == CursorRight || s == CursorBottomRight;
  const bool bottom = s == CursorBottomRight || s == CursorBottom || s == CursorBottomLeft;
  if (left) {
    // The offset keeps the border from jumping to the pointer: grabbed at x 103 with the left edge
    // at 100 it is 3, so a drag to x 90 puts the edge at 87.
    const int newLeft = p.x() - zone.edgeOffsetX;
    // right() minus left is the width less one, so with a minimum of 300 the narrowest accepted
    // width is 302. A refused edge stays where g has it, while the other edge of a corner may
    // still move.
    if (g.right() - newLeft > minimum.width()) r.setLeft(newLeft);
  }
  if (top) {
    const int newTop = p.y() - zone.edgeOffsetY;
    if (g.bottom() - newTop > minimum.height()) r.setTop(newTop);
  }
  if (right) {
    // Offsets are measured inward, so for the right and bottom edges they are added.
    const int newRight = p.x() + zone.edgeOffsetX;
    if (newRight - g.left() > minimum.width()) r.setRight(newRight);
  }
  if (bottom) r.setBottom(p.y() + zone.edgeOffsetY);
  return r;
}

}  // namespace windowframe
