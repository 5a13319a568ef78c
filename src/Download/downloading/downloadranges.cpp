/*
 * Computes the byte ranges of a transfer split in five, parses the server's range reply and spaces
 * out retries. Nothing is kept between calls. The offsets and expectedPartLength must agree, or
 * the parts would overlap or leave gaps.
 */
#include "downloadranges.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace downloadranges {

qint64 partSize(qint64 length) { return length > 0 ? length / kPartCount : 0; }

// Part 0 runs from 0 to P inclusive, which shifts the later starts by one. For length 103, P is
// 20: 0-20, 21-40, 41-60, 61-80, then 81 to the end, 22 bytes.
qint64 partFirstByte(qint64 p, int k) { return k == 0 ? 0 : qint64(k) * p + 1; }

qint64 partLastByte(qint64 p, int k) { return k == kPartCount - 1 ? -1 : qint64(k + 1) * p; }

qint64 expectedPartLength(qint64 length, int k) {
  const qint64 p = partSize(length);
  if (k == 0) return p + 1;
  if (k < kPartCount - 1) return p;
  return std::max<qint64>(0, length - 4 * p - 1);
}

// onDisk must be below the part's length: with P 20 and part 1 complete, this would give
// "bytes=41-40".
QByteArray rangeHeader(qint64 p, int k, qint64 onDisk) {
  QByteArray value = "bytes=" + QByteArray::number(partFirstByte(p, k) + onDisk) + "-";
  const qint64 last = partLastByte(p, k);
  if (last >= 0) value += QByteArray::number(last);
  return value;
}

ContentRange parseContentRange(const QByteArray& value) {
  static const QRegularExpression re(
      QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  ContentRange range;
  const auto match = re.match(QString::fromLatin1(value));
  if (!match.hasMatch()) return range;
  range.first = match.captured(1).toLongLong();
  range.last = match.captured(2).toLongLong();
  range.total = match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong();
  range.valid = range.first <= range.last && (range.total < 0 || range.last < range.total);
  return range;
}

namespace {

// Retry-After in milliseconds, -1 when absent or unreadable.
qint64 retryAfterMs(const QByteArray& value, const QDateTime& nowUtc) {
  const QByteArray text = value.trimmed();
  if (text.isEmpty()) return -1;
  bool ok = false;
  const qint64 seconds = text.toLongLong(&ok);
  // Capped before the multiplication, so the milliseconds fit an int.
  if (ok) return seconds < 0 ? -1 : std::min<qint64>(seconds, std::numeric_limits<int>::max() / 1000) * 1000;
  // The preferred HTTP date form, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
  QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(text),
                                           QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
  if (!when.isValid()) return -1;
  // GMT was matched as plain text, so the time is relabelled as UTC, not shifted.
  when.setTimeSpec(Qt::UTC);
  return std::max<qint64>(0, nowUtc.msecsTo(when));
}

}  // namespace

int retryDelayMs(int failures, const QByteArray& retryAfter, const QDateTime& nowUtc,
                 int firstMs, int maxMs, int maxRetryAfterMs) {
  qint64 delay = 0;
  if (failures > 0) {
    delay = firstMs;
    // Stops once maxMs is reached, so many failures cannot overflow. From 1000 with a cap of 5000,
    // the fourth failure gives 8000, cut to 5000.
    for (int i = 1; i < failures && delay < maxMs; ++i) delay *= 2;
    delay = std::min<qint64>(delay, maxMs);
  }
  const qint64 asked = retryAfterMs(retryAfter, nowUtc);
  if (asked > delay) delay = std::min<qint64>(asked, maxRetryAfterMs);
  return int(std::max<qint64>(0, delay));
}

}  // namespace downloadranges
