// Tab titles shortened to their box, and the return to the home page.
#include <gtest/gtest.h>


#include "Online/homepageguard.h"
#include "Online/tabtitle.h"

namespace {

TEST(TabTitle, ShortensToTheLongestStartThatFits) {
  const struct {
    const char* title;
    int room;  // characters that fit
    const char* expected;
  } cases[] = {
      {"Short", 10, "Short"},
      {"A long page title", 10, "A long ..."},
      {"A long page title", 17, "A long page title"},
      {"A long page title", 16, "A long page t..."},
      {"Title", 4, "T..."},
      {"Title", 3, "..."},
      {"Title", 2, ""},
      {"Title", 0, ""},
      {"", 0, ""},
      {"", 5, ""},
  };
  for (const auto& c : cases) {
    int asked = 0;
    const QString got = tabtitle::shorten(QString::fromUtf8(c.title), [&](const QString& s) {
      ++asked;
      return s.size() <= c.room;
    });
    EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.title << " in " << c.room;
    // The shortening ends: at most once per character, plus the whole and the dots.
    EXPECT_LE(asked, int(strlen(c.title)) + 2) << c.title;
  }
}

TEST(TabTitle, NothingFitsEndsWithAnEmptyText) {
  int asked = 0;
  const QString title(5000, QLatin1Char('x'));
  EXPECT_EQ(tabtitle::shorten(title, [&](const QString&) { return ++asked, false; }), QString());
  EXPECT_LE(asked, 5002);
}

TEST(TabTitle, NeverCutsACharacterInHalf) {
  const QString title = QString::fromUtf8("ab\xF0\x9F\x8E\xAC\xF0\x9F\x8E\xAC");  // two film emoji
  for (int room = 0; room <= title.size(); ++room) {
    const QString got = tabtitle::shorten(title, [&](const QString& s) { return s.size() <= room; });
    for (int i = 0; i < got.size(); ++i)
      if (got.at(i).isHighSurrogate()) {
        EXPECT_TRUE(i + 1 < got.size() && got.at(i + 1).isLowSurrogate()) << room;
      }
  }
}

const QString kHome = "http://127.0.0.1:1/youtube/";

TEST(HomePageGuard, ReturnsOncePerRequestAndNeverAfterAnotherLoad) {
  HomePageGuard guard;
  // The site sends the home page elsewhere: one return, then no more.
  guard.loading(kHome, kHome);
  EXPECT_TRUE(guard.requested());
  EXPECT_TRUE(guard.titleChanged("http://127.0.0.1:1/elsewhere", kHome));
  guard.loading(kHome, kHome, /*forced=*/true);
  EXPECT_FALSE(guard.titleChanged("http://127.0.0.1:1/elsewhere", kHome));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(guard.titleChanged("http://127.0.0.1:1/elsewhere", kHome));

  // The person asks for the home page again: one more return.
  guard.loading(kHome, kHome);
  EXPECT_TRUE(guard.titleChanged("http://127.0.0.1:1/elsewhere", kHome));

  // Landing at home clears the request.
  guard.loading(kHome, kHome);
  EXPECT_FALSE(guard.titleChanged(kHome, kHome));
  EXPECT_FALSE(guard.requested());
  EXPECT_FALSE(guard.titleChanged("http://127.0.0.1:1/elsewhere", kHome));

  // Another address loaded meanwhile is never pulled back.
  guard.loading(kHome, kHome);
  guard.loading("http://127.0.0.1:1/mine", kHome);
  EXPECT_FALSE(guard.titleChanged("http://127.0.0.1:1/mine", kHome));

  // Without a home page nothing ever returns.
  HomePageGuard none;
  none.loading("", "");
  EXPECT_FALSE(none.titleChanged("http://127.0.0.1:1/x", ""));
}

}  // namespace
