#include "addresscompletion.h"

#include <QRegularExpression>
#include <QUrl>

namespace addresscompletion {

namespace {

bool hasWebScheme(const QString& t) {
  return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

}  // namespace

bool isWebAddress(const QString& address) {
  if (!hasWebScheme(address)) return false;
  const QUrl url(address);  // tolerant: non-ASCII hosts and paths are fine
  return url.isValid() && !url.host().isEmpty();
}

QString complete(const QString& typed) {
  const QString t = typed.trimmed();
  if (t.size() < 3) return QString();
  // A phrase with blanks inside is something to search for, not an address.
  static const QRegularExpression blank(QStringLiteral("\\s"));
  if (t.contains(blank)) return QString();

  QString address;
  if (t.startsWith(QLatin1String("//www"), Qt::CaseInsensitive))
    address = QStringLiteral("http:") + t;
  else if (t.startsWith(QLatin1String("www"), Qt::CaseInsensitive))
    address = QStringLiteral("http://") + t;
  else if (t.startsWith(QLatin1Char('.')))
    address = QStringLiteral("http://www") + t;
  else if (hasWebScheme(t))
    address = t;
  else {
    // Only a leading "http://" or "https://" counts as a scheme. A text that
    // merely holds "http" further on ("site.com/http-guide", "myhttpsite.com")
    // has none, and sent as typed it would not load at all: it gets
    // "http://" like any other bare host.
    // "ftp://", "file://", "javascript:..." are not pages of this browser; a
    // host with a port ("localhost:8080/x") is, so only "scheme://" counts.
    static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(//|[^0-9])"));
    if (t.contains(otherScheme)) return QString();
    address = QStringLiteral("http://") + t;
  }
  return isWebAddress(address) ? address : QString();
}

}  // namespace addresscompletion
