#pragma once
// The player page's arithmetic: texture sizes, fitting the picture into the
// view, seek targets, the time label and snapshot names. Pure functions.
#include <QDateTime>
#include <QRect>
#include <QString>
#include <cstdint>

namespace player {

// The texture a picture is uploaded into: power-of-two sides of at least
// 128, and the part of it the picture covers.
struct TextureLayout {
  int powerWidth = 0;
  int powerHeight = 0;
  float widthScale = 1.0f;
  float heightScale = 1.0f;
};

// Smallest power of two >= v (v < 1 counts as 1), then at least 128.
int textureSide(int v);
// BGRA rows are uploaded whole, padding included: the width comes from the stride.
TextureLayout bgraTextureLayout(int width, int height, int stride);
// Planar YUV 4:2:0: the luma plane's width covers both chroma strides twice over.
TextureLayout yuvTextureLayout(int width, int height, const int strides[3]);

// Where the picture goes inside a view of areaW x areaH: as large as fits at
// the video's aspect ratio, centred. Null rectangle when any size is below 1.
QRect fitPicture(int videoW, int videoH, int areaW, int areaH);

constexpr uint64_t kStepTime = 5000000;  // back and fast, microseconds
constexpr uint64_t kEndMargin = 1000000;  // fast stops this far before the end

// Back: five seconds earlier, not before the start.
uint64_t backTarget(uint64_t time);
// Fast: five seconds later, at most a second before the end (the start when
// the media is shorter than that margin).
uint64_t fastTarget(uint64_t time, uint64_t duration);
// A slider fraction (clamped to 0..1) of the duration.
uint64_t fractionTarget(uint64_t duration, double fraction);
// The slider's fraction for a position; 0 when the duration is 0.
double progressFraction(uint64_t time, uint64_t duration);
// "mm:ss / mm:ss", or "hh:mm:ss / hh:mm:ss" when the duration reaches an
// hour; empty when the duration is below a millisecond.
QString timeLabelText(uint64_t time, uint64_t duration);

// A play-list row's length: "mm:ss" below an hour, "hh:mm:ss" from an hour on.
QString lengthText(uint64_t duration);

// Picture formats a snapshot may be saved in.
bool isSnapshotFormat(const QString& format);
// "dd-MM-yyyy hh-mm-ss.zzz_corvane." followed by the format ("jpg" when the
// format is not one of ours), so the name says what the file holds.
QString snapshotFileName(const QDateTime& when, const QString& format);

// Which window edge the pointer is on (global positions): 0 none, 1 left,
// 2 top-left, 3 top, 4 top-right, 5 right, 6 bottom-right, 7 bottom,
// 8 bottom-left; each edge is three pixels wide.
int edgeAt(const QPoint& pointer, const QRect& window);
// The window after dragging edge `edge` to `pointer`, the pointer keeping
// `offset` from the grabbed edge(s); the old geometry when the new size would
// leave (minimum, limit) in either direction.
QRect dragEdge(int edge, const QRect& window, const QPoint& pointer, const QPoint& offset, const QSize& minimum,
               const QSize& limit);

// Volume percentage of a slider fraction, truncated, 0..100.
int volumePercent(double fraction);

}  // namespace player
