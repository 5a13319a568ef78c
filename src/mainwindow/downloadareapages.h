#pragma once
// Which page the download area shows under its header: the selected list,
// or the empty-list picture when that list has no rows or no tab is selected.
#include <QString>

namespace downloadarea {

// The centre container's pages, in the order they sit in its layout.
enum class Page { Empty = 0, Downloading = 1, Downloaded = 2, Converted = 3 };
constexpr int kPageCount = 4;

// The object names of the header's list tabs; the empty string stands for
// no tab selected.
extern const char kDownloading[];
extern const char kDownloaded[];
extern const char kConverted[];

// The page for the selected tab's name (compared exactly) and its row count.
Page pageFor(const QString& selectedTab, int rowCount);

}  // namespace downloadarea
