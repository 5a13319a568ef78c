// The walk that finds the media link and the player box on the video site's
// watch pages, run on DOM trees; the hover geometry; the address handed on.
#include <gtest/gtest.h>

#include <QDomDocument>

#include "Online/mediadetection.h"

using namespace mediadetection;

namespace {

// A watch page whose "content" element holds `content` and whose "player"
// element holds `player`; `bodyContainerId` and `pageContainerId` let a case
// break the chain.
QString page(const QString& content, const QString& player = QString(),
             const QString& bodyContainerId = "body-container", const QString& pageContainerId = "page-container") {
  // The four-argument arg() fills all the places in one pass, so a percent sign inside the content
  // or player text is not expanded again. The extra siblings (masthead, other, guide) stand before
  // the wanted elements, so a walk that merely took the first child at each level would fail.
  return QStringLiteral(
             "<html><head><title>t</title></head><body>"
             "<div id='masthead'/>"
             "<div id='%3'><div id='other'/><div id='%4'><div id='page'>"
             "<div id='guide'/><div id='player'>%2</div><div id='content'>%1</div>"
             "</div></div></div></body></html>")
      .arg(content, player, bodyContainerId, pageContainerId);
}

// The text goes through an XML parser, so the pages must be well formed: every tag closed, with
// opening and closing names in the same case. The check is an EXPECT because a fatal ASSERT cannot
// be used in a function that returns a value.
QDomElement parse(const QString& html, QDomDocument* doc) {
  QString error;
  EXPECT_TRUE(doc->setContent(html, &error)) << error.toStdString();
  return doc->documentElement();
}

const char* const kLink = "<div id='watch7-content'><link itemprop='url' href='http://127.0.0.1/watch?v=abc'/></div>";

// Most refused cases carry a non-empty href, so an empty result proves that the link was rejected
// and not merely without an address. The container ids must match exactly, while the
// watch7-content id and the itemprop match as prefixes in any case. The search goes down the first
// branch of the content only: a good link in the second div is not found.
TEST(MediaDetection, FindsTheLinkOfAWatchPageAndNothingElsewhere) {
  const struct {
    const char* name;
    QString html;
    const char* expected;
  } cases[] = {
      {"plain", page(kLink), "http://127.0.0.1/watch?v=abc"},
      {"upper-case tags", page("<DIV id='watch7-content'><LINK itemprop='url' href='h1'/></DIV>"), "h1"},
      {"prefixes any case", page("<div id='WATCH7-content-x'><link itemprop='URLs' href='h2'/></div>"), "h2"},
      {"no href, next leaf found",
       page("<div id='watch7-content'><link itemprop='url'/><link itemprop='url' href=''/>"
            "<link itemprop='url' href='h3'/></div>"),
       "h3"},
      {"other leaves first",
       page("<div id='watch7-content'><meta itemprop='name'/><span/><link itemprop='url' href='h4'/></div>"), "h4"},
      {"id not a prefix", page("<div id='x-watch7-content'><link itemprop='url' href='h'/></div>"), ""},
      {"parent not a div", page("<span id='watch7-content'><link itemprop='url' href='h'/></span>"), ""},
      {"not a link", page("<div id='watch7-content'><meta itemprop='url' href='h'/></div>"), ""},
      {"itemprop other", page("<div id='watch7-content'><link itemprop='name' href='h'/></div>"), ""},
      {"link in the second branch only",
       page(QStringLiteral("<div id='first'><span/></div>") + kLink), ""},
      {"ids compared exactly", page(kLink, QString(), "Body-container"), ""},
      {"no page container", page(kLink, QString(), "body-container", "page"), ""},
      {"empty content", page(""), ""},
  };
  for (const auto& c : cases) {
    QDomDocument doc;
    const QDomElement root = parse(c.html, &doc);
    // QString treats null and empty as equal, so an expected "" accepts either form of "nothing
    // found".
    EXPECT_EQ(findMediaLink(root), QString::fromUtf8(c.expected)) << c.name;
  }
}

// Both walks must accept a null element, which is what an unparsed document would hand them, as
// well as a root without a body.
TEST(MediaDetection, AMissingBodyOrDocumentGivesNothing) {
  QDomDocument doc;
  EXPECT_EQ(findMediaLink(parse("<html><head/></html>", &doc)), QString());
  EXPECT_EQ(findMediaLink(QDomElement()), QString());
  EXPECT_TRUE(findPlayerBox(QDomElement()).isNull());
}

// The attribute n tells three boxes with the same id apart. Box 1 lacks the player-api child, box
// 2 has it as its second child, and box 3 would match too, so "2" shows that all children are
// looked at and the first match wins.
TEST(MediaDetection, PlayerBoxIsTheContainerHoldingThePlayerApi) {
  const QString player = QStringLiteral(
      "<div id='player-mole-container' n='1'><div id='other'/></div>"
      "<div id='player-mole-container' n='2'><div id='x'/><div id='player-api'/></div>"
      "<div id='player-mole-container' n='3'><div id='player-api'/></div>");
  QDomDocument doc;
  const QDomElement box = findPlayerBox(parse(page(kLink, player), &doc));
  ASSERT_FALSE(box.isNull());
  EXPECT_EQ(box.attribute("n"), "2");

  QDomDocument none;
  EXPECT_TRUE(findPlayerBox(parse(page(kLink, "<div id='player-mole-container'/>"), &none)).isNull());
  QDomDocument missing;
  EXPECT_TRUE(findPlayerBox(parse(page(kLink), &missing)).isNull());
}

// The marker counts in the path, the query or the host, but only as one unbroken word: "/you/tube"
// does not match.
TEST(MediaDetection, TheSiteIsKnownByItsMarkerAnywhereInAnyCase) {
  EXPECT_TRUE(isVideoSiteAddress("http://127.0.0.1:99/youtube/watch"));
  EXPECT_TRUE(isVideoSiteAddress("http://127.0.0.1/x?from=YouTube"));
  EXPECT_TRUE(isVideoSiteAddress("https://www.YOUTUBE.com/"));
  EXPECT_FALSE(isVideoSiteAddress("http://127.0.0.1/you/tube"));
  EXPECT_FALSE(isVideoSiteAddress(""));
}

// The hover zone reaches 31 pixels above the player and includes its right and bottom edges: with
// the top at 50, y = 19 shows the tip and y = 18 does not. Scrolling moves the box the other way:
// with sx = 60 it spans x from 40 to 679, so 50 is inside and 680 is outside.
TEST(MediaDetection, TipStandsAboveThePlayerWhileThePointerIsOverIt) {
  // Player at (100, 50) size 640 x 360: right 739, bottom 409.
  const QRect player(100, 50, 640, 360);
  const struct {
    QPoint cursor;
    int sx, sy;
    bool shown;
  } cases[] = {
      {{100, 50}, 0, 0, true},   {{739, 409}, 0, 0, true},  {{740, 200}, 0, 0, false},
      {{400, 410}, 0, 0, false}, {{400, 19}, 0, 0, true},   {{400, 18}, 0, 0, false},
      {{99, 200}, 0, 0, false},  {{400, 0}, 0, 30, true},   {{400, 380}, 0, 30, false},
      {{50, 200}, 60, 0, true},  {{680, 200}, 60, 0, false},
  };
  for (const auto& c : cases) {
    const auto at = tipPoint(player, c.cursor, c.sx, c.sy);
    EXPECT_EQ(at.has_value(), c.shown) << c.cursor.x() << "," << c.cursor.y() << " scrolled " << c.sx << "," << c.sy;
    if (at) {
      // Unscrolled this is (419, 50); scrolled by 60 across it is (359, 50), and by 30 down (419,
      // 20).
      EXPECT_EQ(*at, QPoint(739 - c.sx - 320, 50 - c.sy));
    }
  }
  // Nothing is ever over the empty box.
  for (const QPoint p : {QPoint(-1, -1), QPoint(-2, -2), QPoint(0, 0), QPoint(-1, -20)})
    EXPECT_FALSE(tipPoint(emptyPlayerRect(), p, 0, 0).has_value());
}

// Relative addresses are resolved against the page: "/watch?v=2" takes its host and port,
// "//other.host/v" only its scheme. The empty href must give nothing, although resolving an empty
// reference would yield the page's own address.
TEST(MediaDetection, OnlyWebAddressesAreHandedOn) {
  const QUrl base("http://127.0.0.1:8000/youtube/watch?v=1");
  const struct {
    const char* href;
    const char* expected;
  } cases[] = {
      {"http://127.0.0.1:8000/watch?v=abc", "http://127.0.0.1:8000/watch?v=abc"},
      {"https://site.com/v", "https://site.com/v"},
      {"/watch?v=2", "http://127.0.0.1:8000/watch?v=2"},
      {"//other.host/v", "http://other.host/v"},
      {"  http://127.0.0.1/x  ", "http://127.0.0.1/x"},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"ftp://site.com/v", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(downloadableAddress(c.href, base), QString(c.expected)) << c.href;
}

}  // namespace
