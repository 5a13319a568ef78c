// The range arithmetic and the answer checks, as tables.
#include <gtest/gtest.h>

#include "Download/downloading/downloadranges.h"

using namespace downloadranges;

namespace {

// Checks downloadranges against tables: how a length is cut into parts, which Range header a part
// sends, how a Content-Range answer is read and how long a retry waits. With p = length / 5
// rounded down, part 0 holds p + 1 bytes, parts 1 to 3 hold p each and part 4 takes the rest.
// Headers, first bytes and lengths must agree on this cut, or joined parts would overlap or leave
// gaps.
TEST(DownloadRanges, HeadersForFreshAndResumedParts) {
  struct Case {
    qint64 length;
    int part;
    qint64 onDisk;
    const char* header;
    qint64 expected;
  };
  // For 1000 bytes p is 200, so part 3 starts at 3 * 200 + 1 = 601, and 20 bytes on disk move only
  // the start, to 621. The expected length is the whole part's, whatever is on disk.
  const Case cases[] = {
      {1000, 0, 0, "bytes=0-200", 201},     {1000, 1, 0, "bytes=201-400", 200},
      {1000, 2, 0, "bytes=401-600", 200},   {1000, 3, 0, "bytes=601-800", 200},
      {1000, 4, 0, "bytes=801-", 199},      {1000, 0, 50, "bytes=50-200", 201},
      {1000, 3, 20, "bytes=621-800", 200},  {1000, 0, 120, "bytes=120-200", 201},
      {1000, 2, 30, "bytes=431-600", 200},  {1001, 4, 0, "bytes=801-", 200},
      {1003, 4, 0, "bytes=801-", 202},      {5, 0, 0, "bytes=0-1", 2},
      {5, 4, 0, "bytes=5-", 0},             {9, 4, 0, "bytes=5-", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " part " << c.part << " on disk " << c.onDisk);
    EXPECT_EQ(rangeHeader(partSize(c.length), c.part, c.onDisk), QByteArray(c.header));
    EXPECT_EQ(expectedPartLength(c.length, c.part), c.expected);
  }
}

TEST(DownloadRanges, PartsCoverTheFileExactlyOnce) {
  // With 5 bytes the last part is empty. 4294967301 is 2^32 + 5, which 32-bit arithmetic would cut
  // down to 5.
  for (qint64 length : {5LL, 6LL, 9LL, 10LL, 999LL, 1000LL, 1001LL, 1003LL, 5LL << 20, 4294967301LL}) {
    const qint64 p = partSize(length);
    qint64 next = 0;
    for (int k = 0; k < kPartCount; ++k) {
      EXPECT_EQ(partFirstByte(p, k), next) << length << " part " << k;
      next += expectedPartLength(length, k);
    }
    EXPECT_EQ(next, length);
  }
}

TEST(DownloadRanges, ContentRangeParsing) {
  struct Case {
    const char* value;
    bool valid;
    qint64 first, last, total;
  };
  const Case cases[] = {
      {"bytes 0-200/1000", true, 0, 200, 1000},
      {"bytes 801-999/1000", true, 801, 999, 1000},
      {"bytes 5-9/*", true, 5, 9, -1},
      {"BYTES 1-2/3", true, 1, 2, 3},
      {"bytes 9-5/1000", false, 0, 0, 0},
      {"bytes 0-1000/1000", false, 0, 0, 0},
      {"bytes */1000", false, 0, 0, 0},
      {"items 0-1/2", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"bytes 0-1/2, bytes 3-4/5", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ContentRange range = parseContentRange(c.value);
    EXPECT_EQ(range.valid, c.valid) << c.value;
    if (!c.valid) continue;
    EXPECT_EQ(range.first, c.first) << c.value;
    EXPECT_EQ(range.last, c.last) << c.value;
    EXPECT_EQ(range.total, c.total) << c.value;
  }
}

TEST(DownloadRanges, RetryDelaysBackOffAndHonourRetryAfter) {
  const QDateTime now = QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0), Qt::UTC);
  struct Case {
    int failures;
    const char* retryAfter;
    int expected;
  };
  // The wait doubles from 500: a 7th failure would give 500 * 64 = 32000 and is held at 30000.
  // Retry-After counts only when longer, so 1 second loses to 2000 ms after 3 failures, and it has
  // its own cap of 120000.
  const Case cases[] = {
      {0, "", 0},          {1, "", 500},        {2, "", 1000},      {3, "", 2000},
      {7, "", 30000},      {40, "", 30000},     {1, "3", 3000},     {3, "1", 2000},
      {1, "9999", 120000}, {1, "junk", 500},    {1, "-4", 500},
      {1, "Sat, 12 Dec 2026 10:00:20 GMT", 20000},
      {1, "Sat, 12 Dec 2026 09:00:00 GMT", 500},
  };
  for (const Case& c : cases)
    EXPECT_EQ(retryDelayMs(c.failures, c.retryAfter, now, 500, 30000, 120000), c.expected)
        << c.failures << " " << c.retryAfter;
}

}  // namespace
