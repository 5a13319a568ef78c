#include "mediadetection.h"

#include "addresscompletion.h"

namespace mediadetection {

bool isVideoSiteAddress(const QString& address) {
  return address.contains(QLatin1String(kSiteMarker), Qt::CaseInsensitive);
}

std::optional<QPoint> tipPoint(const QRect& player, const QPoint& cursor, int sx, int sy) {
  // The band of the tip's height above the player counts as well, so the
  // pointer can travel onto the tip without it going away.
  const bool over = player.top() - sy - kTipHeight <= cursor.y() && cursor.y() <= player.bottom() - sy &&
                    player.left() - sx <= cursor.x() && cursor.x() <= player.right() - sx;
  if (!over) return std::nullopt;
  return QPoint(player.right() - sx - kTipLeftOfRight, player.top() - sy);
}

QString downloadableAddress(const QString& href, const QUrl& page) {
  const QString trimmed = href.trimmed();
  if (trimmed.isEmpty()) return QString();
  const QUrl resolved = page.resolved(QUrl(trimmed));
  const QString address = resolved.toString();
  return addresscompletion::isWebAddress(address) ? address : QString();
}

}  // namespace mediadetection
