#pragma once
// The main window's own moving and resizing: which border band lies under
// the pointer, what a drag on it makes of the window's geometry, and whether
// a press in the top band moves the window. Pure functions of rectangles and
// points, so they are tested without a window.
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

// The zone under the pointer: 0 none, then the borders and corners clockwise
// from the left border.
enum CursorAndState : int {
  CursorNone = 0,
  CursorLeft = 1,
  CursorTopLeft = 2,
  CursorTop = 3,
  CursorTopRight = 4,
  CursorRight = 5,
  CursorBottomRight = 6,
  CursorBottom = 7,
  CursorBottomLeft = 8,
};
Q_DECLARE_METATYPE(CursorAndState)

namespace windowframe {

// Pixels inside the border pixel that still belong to a border band (each
// band is five pixels wide).
constexpr int kBand = 4;
// A press at most this far below the window's top moves the window.
constexpr int kDragBandHeight = 92;

struct Zone {
  CursorAndState state = CursorNone;
  // Distance, measured inward, between the grabbed border and the pointer.
  int edgeOffsetX = 0;
  int edgeOffsetY = 0;
};

// The zone of the global point p over a window whose geometry is g (right
// and bottom inclusive). Offsets the zone does not use keep the values of
// `previous`, as does everything outside every band.
Zone zoneAt(const QRect& g, const QPoint& p, const Zone& previous);

Qt::CursorShape cursorFor(CursorAndState state);

// The geometry after dragging the grabbed zone to p. A left, top or right
// border moves only while the size across stays above the minimum; the
// bottom always follows (the window's own minimum size bounds it). *valid is
// false, and g comes back unchanged, for a state that names no border.
QRect resized(const QRect& g, const QPoint& p, const Zone& zone, const QSize& minimum,
              bool* valid = nullptr);

// Whether a press at dragOffset from the window's top-left moves the window.
inline bool pressMovesWindow(const QPoint& dragOffset) { return dragOffset.y() <= kDragBandHeight; }

// Where the window's top-left goes while dragged: under the pointer, less
// the offset of the press.
inline QPoint dragTarget(const QPoint& p, const QPoint& dragOffset) { return p - dragOffset; }

}  // namespace windowframe
