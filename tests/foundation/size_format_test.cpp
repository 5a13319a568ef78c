// Resource path and byte-size text.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "common/qianyutil.h"

TEST(SizeToString, UnitsAndInclusiveBounds) {
  const struct {
    unsigned long long bytes;
    const char* text;
  } cases[] = {
      {0, "0.00B"},
      {1, "1.00B"},
      {1024, "1024.00B"},
      {1025, "1.00KB"},
      {1536, "1.50KB"},
      {1048576, "1024.00KB"},
      {1048577, "1.00MB"},
      {1073741824, "1024.00MB"},
      {1073741825, "1.00GB"},
      {5368709120ULL, "5.00GB"},
      {18446744073709551615ULL, "17179869184.00GB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QIAnyUtil::size2String(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(ResourcePath, IsTheExecutableFolderAndStable) {
  const QString first = QIAnyUtil::getResourcePath();
  EXPECT_EQ(first, QCoreApplication::applicationDirPath());
  EXPECT_FALSE(first.endsWith('/'));
  EXPECT_EQ(QIAnyUtil::getResourcePath(), first);
  EXPECT_TRUE(QIAnyUtil::Update().isEmpty());
  EXPECT_EQ(QIAnyUtil::Instance(), QIAnyUtil::Instance());
}
