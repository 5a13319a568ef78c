#pragma once
// Shortening a tab's title to its text box.
#include <QString>
#include <functional>

namespace tabtitle {

// The title as it fits: whole when `fits` accepts it, else the longest
// start of it followed by "..." that fits, else "..." alone, else empty.
// Asks `fits` at most once per character of the title, plus twice.
QString shorten(const QString& title, const std::function<bool(const QString&)>& fits);

}  // namespace tabtitle
