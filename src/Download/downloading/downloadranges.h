#pragma once
// The arithmetic of a five-range transfer: where each part starts, how long
// it is, what a part asks the server for, whether an answer's Content-Range
// is the one asked for, and how long to wait before asking again.
#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

namespace downloadranges {

constexpr int kPartCount = 5;

// P: the length divided by five, truncating.
qint64 partSize(qint64 length);

// The offset in the file of the first byte of part k (0 for part 0,
// k*P + 1 for the others).
qint64 partFirstByte(qint64 partSize, int k);

// The number of bytes that make part k complete: P + 1 for part 0, P for
// parts 1 to 3, length - 4P - 1 for the last part (0 for a length of 5).
qint64 expectedPartLength(qint64 length, int k);

// The Range value part k asks for with `onDisk` bytes already in its file:
// "bytes=first-last", open at the end for the last part.
QByteArray rangeHeader(qint64 partSize, int k, qint64 onDisk);

// The last byte a request of part k covers; -1 for the open-ended last part.
qint64 partLastByte(qint64 partSize, int k);

// A parsed "Content-Range: bytes first-last/total" value. `total` is -1 for
// "/*"; `valid` is false for anything that is not one satisfied byte range.
struct ContentRange {
  bool valid = false;
  qint64 first = 0;
  qint64 last = 0;
  qint64 total = -1;
};
ContentRange parseContentRange(const QByteArray& value);

// How long to wait before re-requesting after the `failures`-th consecutive
// failure of a part: doubling from `firstMs`, capped at `maxMs`; a
// Retry-After value (delay in seconds or an HTTP date) that asks for longer
// wins, capped at `maxRetryAfterMs`.
int retryDelayMs(int failures, const QByteArray& retryAfter, const QDateTime& nowUtc,
                 int firstMs, int maxMs, int maxRetryAfterMs);

}  // namespace downloadranges
