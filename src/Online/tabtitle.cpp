#include "tabtitle.h"

namespace tabtitle {

QString shorten(const QString& title, const std::function<bool(const QString&)>& fits) {
  if (fits(title)) return title;
  const QString dots = QStringLiteral("...");
  // Drop one more character each round; the loop ends with the title.
  for (int keep = title.size() - 1; keep > 0; --keep) {
    // Never cut a surrogate pair in half.
    int cut = keep;
    if (title.at(cut - 1).isHighSurrogate()) --cut;
    if (cut <= 0) break;
    const QString candidate = title.left(cut) + dots;
    if (fits(candidate)) return candidate;
  }
  return fits(dots) ? dots : QString();
}

}  // namespace tabtitle
