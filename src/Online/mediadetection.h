#pragma once
// Finding the video on the video site's watch pages. The walks follow the
// fixed chain of elements those pages are built from; they run on any tree
// of elements through a small traits class (the web engine's elements in the
// browser page, DOM elements in the tests).
#include <QDomElement>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QUrl>
#include <optional>

namespace mediadetection {

// The text that marks the video site in an address (any case, anywhere).
constexpr const char* kSiteMarker = "youtube";
// Hover-tip geometry: its size, and how it stands above the player.
constexpr int kTipWidth = 200;
constexpr int kTipHeight = 31;
constexpr int kTipLeftOfRight = 320;  // hover point: player's right edge less this
constexpr int kTipShiftX = 149;       // the tip itself: hover point less these
constexpr int kTipShiftY = 31;

bool isVideoSiteAddress(const QString& address);

// The box nothing can be over: the player rectangle before and between searches.
inline QRect emptyPlayerRect() { return QRect(QPoint(-1, -1), QPoint(-2, -2)); }

// Where the download tip goes for the pointer at `cursor` (view coordinates)
// over a player box in document coordinates, scrolled by (sx, sy); nothing
// when the pointer is not over the player or the band of the tip above it.
std::optional<QPoint> tipPoint(const QRect& player, const QPoint& cursor, int sx, int sy);

// The media page address a detected link stands for, resolved against the
// page it was found on; empty unless it is an http or https address.
QString downloadableAddress(const QString& href, const QUrl& page);

// How the walks see an element. Specialised for each element type.
template <class E>
struct ElementTraits;

template <>
struct ElementTraits<QDomElement> {
  static bool isNull(const QDomElement& e) { return e.isNull(); }
  static QDomElement firstChild(const QDomElement& e) { return e.firstChildElement(); }
  static QDomElement nextSibling(const QDomElement& e) { return e.nextSiblingElement(); }
  static QDomElement parent(const QDomElement& e) { return e.parentNode().toElement(); }
  static QString tagName(const QDomElement& e) { return e.tagName(); }
  static QString attribute(const QDomElement& e, const QString& name) { return e.attribute(name); }
};

namespace detail {

template <class E>
E firstWithId(E e, const QString& id) {
  using T = ElementTraits<E>;
  for (; !T::isNull(e); e = T::nextSibling(e))
    if (T::attribute(e, QStringLiteral("id")) == id) return e;
  return e;
}

template <class E>
bool startsWith(const E& e, const QString& attribute, const char* prefix) {
  return ElementTraits<E>::attribute(e, attribute).startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// The element with id "page-container": html > body > #body-container > #page-container.
template <class E>
E pageContainer(const E& document) {
  using T = ElementTraits<E>;
  if (T::isNull(document)) return document;
  const E head = T::firstChild(document);
  if (T::isNull(head)) return head;
  const E body = T::nextSibling(head);
  if (T::isNull(body)) return body;
  const E bodyContainer = firstWithId(T::firstChild(body), QStringLiteral("body-container"));
  if (T::isNull(bodyContainer)) return bodyContainer;
  return firstWithId(T::firstChild(bodyContainer), QStringLiteral("page-container"));
}

// Among the page container's first child's children, the first with `id`.
template <class E>
E inPage(const E& document, const QString& id) {
  using T = ElementTraits<E>;
  const E container = pageContainer(document);
  if (T::isNull(container)) return container;
  const E first = T::firstChild(container);
  if (T::isNull(first)) return first;
  return firstWithId(T::firstChild(first), id);
}

}  // namespace detail

// The leaf test: a link element with itemprop "url" directly under a div
// whose id begins "watch7-content" (prefixes, any case), with an href. True
// with *href set on a match. An element with children is not tested itself:
// its children are, in order, and the search ends with it whatever they gave.
template <class E>
bool analyUrl(const E& e, QString* href) {
  using T = ElementTraits<E>;
  E child = T::firstChild(e);
  if (!T::isNull(child)) {
    for (; !T::isNull(child); child = T::nextSibling(child))
      if (analyUrl(child, href)) return true;
    return true;
  }
  const E parent = T::parent(e);
  if (T::isNull(parent)) return false;
  if (!T::tagName(parent).startsWith(QLatin1String("div"), Qt::CaseInsensitive)) return false;
  if (!detail::startsWith(parent, QStringLiteral("id"), "watch7-content")) return false;
  if (!T::tagName(e).startsWith(QLatin1String("link"), Qt::CaseInsensitive)) return false;
  if (!detail::startsWith(e, QStringLiteral("itemprop"), "url")) return false;
  const QString found = T::attribute(e, QStringLiteral("href"));
  if (found.isEmpty()) return false;
  *href = found;
  return true;
}

// The media link of a watch page (its "href" as written), or empty.
template <class E>
QString findMediaLink(const E& document) {
  using T = ElementTraits<E>;
  const E content = detail::inPage(document, QStringLiteral("content"));
  if (T::isNull(content)) return QString();
  QString href;
  analyUrl(content, &href);
  return href;
}

// The player's container: the first child of #player with id
// "player-mole-container" that holds an element with id "player-api".
template <class E>
E findPlayerBox(const E& document) {
  using T = ElementTraits<E>;
  const E player = detail::inPage(document, QStringLiteral("player"));
  if (T::isNull(player)) return player;
  for (E c = T::firstChild(player); !T::isNull(c); c = T::nextSibling(c)) {
    if (T::attribute(c, QStringLiteral("id")) != QLatin1String("player-mole-container")) continue;
    if (!T::isNull(detail::firstWithId(T::firstChild(c), QStringLiteral("player-api")))) return c;
  }
  return E();
}

}  // namespace mediadetection
