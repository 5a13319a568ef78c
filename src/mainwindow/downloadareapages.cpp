#include "downloadareapages.h"

namespace downloadarea {

const char kDownloading[] = "Downloading";
const char kDownloaded[] = "Downloaded";
const char kConverted[] = "Converted";

Page pageFor(const QString& selectedTab, int rowCount) {
  if (selectedTab.isEmpty() || rowCount == 0) return Page::Empty;
  if (selectedTab == QLatin1String(kDownloading)) return Page::Downloading;
  if (selectedTab == QLatin1String(kDownloaded)) return Page::Downloaded;
  if (selectedTab == QLatin1String(kConverted)) return Page::Converted;
  // A name the header never gives: nothing fits, show the empty picture.
  return Page::Empty;
}

}  // namespace downloadarea
