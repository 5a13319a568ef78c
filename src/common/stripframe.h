#pragma once
// Shared rules of the four-frame picture strips.
#include <QRect>

namespace stripframe {

// Button states; each selects the frame of the same index.
enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

// Source rectangle of the strip drawn at (0, 0) for a button of width w in
// state s: from s * w to the strip's right edge, so the button clips it to
// frame s. State 0, an unknown state or a zero width draw the whole strip.
inline QRect sourceFor(int state, int w, int stripWidth, int stripHeight) {
  if (state < 1 || state > 3 || w <= 0) return QRect(0, 0, stripWidth, stripHeight);
  return QRect(state * w, 0, stripWidth - state * w, stripHeight);
}

}  // namespace stripframe
