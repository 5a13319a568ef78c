/*
 * Turns sizes, times in microseconds and pointer positions into the numbers the player page needs,
 * keeping no state between calls. Both texture layouts go through textureSide() and layoutFor(),
 * both time texts through clockText(), and edgeAt() yields the edge number that dragEdge()
 * expects.
 */
#include "playerrules.h"

#include <algorithm>
#include <cmath>

namespace player {

int textureSide(int v) {
  // Doubling from 1 takes 1080 to 2048; the bound of 1 << 30 stops the shift before it overflows
  // int.
  int side = 1;
  while (side < v && side < (1 << 30)) side <<= 1;
  return std::max(side, 128);
}

namespace {

TextureLayout layoutFor(int width, int height, int powerWidth, int powerHeight) {
  TextureLayout t;
  t.powerWidth = powerWidth;
  t.powerHeight = powerHeight;
  t.widthScale = static_cast<float>(width) / static_cast<float>(powerWidth);
  t.heightScale = static_cast<float>(height) / static_cast<float>(powerHeight);
  return t;
}

}  // namespace

// A BGRA pixel takes 4 bytes: 1920x1080 with stride 7680 goes into 2048x2048, scales 0.9375 and
// about 0.527.
TextureLayout bgraTextureLayout(int width, int height, int stride) {
  return layoutFor(width, height, textureSide(stride / 4), textureSide(height));
}

TextureLayout yuvTextureLayout(int width, int height, const int strides[3]) {
  // A chroma row holds half the luma's pixels, so strides 720, 384, 384 need 768 and give 1024.
  const int lumaWidth = std::max(2 * std::max(strides[1], strides[2]), strides[0]);
  return layoutFor(width, height, textureSide(lumaWidth), textureSide(height));
}

// A 1920x1080 video in 800x800 keeps width 800, takes height 1080 * 800 / 1920 = 450 and starts at
// y 175. The products are made in 64 bits because two int sides can overflow.
QRect fitPicture(int videoW, int videoH, int areaW, int areaH) {
  if (videoW < 1 || videoH < 1 || areaW < 1 || areaH < 1) return QRect();
  const double videoRatio = static_cast<double>(videoW) / videoH;
  const double areaRatio = static_cast<double>(areaW) / areaH;
  int w = areaW;
  int h = areaH;
  // Equal ratios fill the whole area, as the nearest wider or taller ratio would.
  if (static_cast<float>(videoRatio) > static_cast<float>(areaRatio))
    h = static_cast<int>(static_cast<double>(static_cast<int64_t>(videoH) * areaW) / videoW);
  else if (static_cast<float>(areaRatio) > static_cast<float>(videoRatio))
    w = static_cast<int>(static_cast<double>(static_cast<int64_t>(videoW) * areaH) / videoH);
  return QRect((areaW - w) / 2, (areaH - h) / 2, w, h);
}

// Times are unsigned, so the comparison comes first: 3 s minus the step would wrap to a huge
// value.
uint64_t backTarget(uint64_t time) { return time > kStepTime ? time - kStepTime : 0; }

uint64_t fastTarget(uint64_t time, uint64_t duration) {
  const uint64_t last = duration > kEndMargin ? duration - kEndMargin : 0;
  return std::min(time + kStepTime, last);
}

uint64_t fractionTarget(uint64_t duration, double fraction) {
  if (!(fraction > 0)) return 0;  // NaN too
  if (fraction >= 1) return duration;
  return static_cast<uint64_t>(static_cast<double>(duration) * fraction);
}

// Both values drop to whole milliseconds, so a duration under 1000 counts as 0 and is not divided
// by; a position past the end gives 1.
double progressFraction(uint64_t time, uint64_t duration) {
  const uint64_t d = duration / 1000;
  if (d == 0) return 0;
  return std::min(1.0, static_cast<double>(time / 1000) / static_cast<double>(d));
}

namespace {

// Minutes wrap at 60 even without hours, so callers must ask for hours from 3600 s on: 3725 s
// gives 01:02:05 with them, 02:05 without.
QString clockText(uint64_t microseconds, bool hours) {
  const uint64_t s = microseconds / 1000000;
  const QString mm = QString("%1").arg((s / 60) % 60, 2, 10, QChar('0'));
  const QString ss = QString("%1").arg(s % 60, 2, 10, QChar('0'));
  if (!hours) return mm + ":" + ss;
  return QString("%1").arg(s / 3600, 2, 10, QChar('0')) + ":" + mm + ":" + ss;
}

}  // namespace

QString timeLabelText(uint64_t time, uint64_t duration) {
  if (duration < 1000) return QString();
  const bool hours = duration / 1000000 > 3599;
  return clockText(time, hours) + " / " + clockText(duration, hours);
}

QString lengthText(uint64_t duration) { return clockText(duration, duration / 1000000 >= 3600); }

bool isSnapshotFormat(const QString& format) {
  return format == "jpg" || format == "png" || format == "bmp";
}

QString snapshotFileName(const QDateTime& when, const QString& format) {
  return when.toString("dd-MM-yyyy hh-mm-ss.zzz") + "_corvane." + (isSnapshotFormat(format) ? format : "jpg");
}

int edgeAt(const QPoint& p, const QRect& w) {
  const int x = p.x(), y = p.y();
  // The far edges lie one past QRect's own right() and bottom(). dragEdge() uses the same sums, so
  // its differences are exact widths and heights.
  const int x1 = w.left(), y1 = w.top(), x2 = w.left() + w.width(), y2 = w.top() + w.height();
  const bool left = x >= x1 && x <= x1 + 2, right = x >= x2 - 2 && x <= x2;
  const bool top = y >= y1 && y <= y1 + 2, bottom = y >= y2 - 2 && y <= y2;
  if (left && y > y1 + 2 && y < y2 - 4) return 1;
  if (left && top) return 2;
  if (top && x > x1 + 2 && x < x2 - 2) return 3;
  if (right && top) return 4;
  if (right && y > y1 + 2 && y < y2 - 4) return 5;
  if (right && bottom) return 6;
  if (bottom && x > x1 + 2 && x < x2 - 2) return 7;
  if (left && bottom) return 8;
  return 0;
}

QRect dragEdge(int edge, const QRect& window, const QPoint& pointer, const QPoint& offset, const QSize& minimum,
               const QSize& limit) {
  int x1 = window.left(), y1 = window.top(), x2 = window.left() + window.width(), y2 = window.top() + window.height();
  const bool moveLeft = edge == 1 || edge == 2 || edge == 8;
  const bool moveRight = edge == 4 || edge == 5 || edge == 6;
  const bool moveTop = edge == 2 || edge == 3 || edge == 4;
  const bool moveBottom = edge == 6 || edge == 7 || edge == 8;
  // An offset is the distance from the pointer out to the grabbed edge: for edge 5 of a window at
  // x 100, pointer x 598 and offset 2 give width 500.
  if (moveLeft) x1 = pointer.x() - offset.x();
  if (moveRight) x2 = pointer.x() + offset.x();
  if (moveTop) y1 = pointer.y() - offset.y();
  if (moveBottom) y2 = pointer.y() + offset.y();
  const int w = x2 - x1, h = y2 - y1;
  // Dragging the bottom-left corner is limited by the minimum width only.
  const bool widthOk = w > minimum.width() && (edge == 8 || w < limit.width());
  const bool heightOk = h > minimum.height() && h < limit.height();
  // A refused size keeps the old position too; otherwise a left or top drag would push the window
  // along.
  if (!widthOk || !heightOk) return window;
  return QRect(x1, y1, w, h);
}

// The negated test also sends NaN to 0, before a cast that is undefined for it.
int volumePercent(double fraction) {
  if (!(fraction > 0)) return 0;
  if (fraction >= 1) return 100;
  return static_cast<int>(fraction * 100);
}

}  // namespace player
