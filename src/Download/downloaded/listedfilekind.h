#pragma once
// What a listed path names. The lists play, convert and take in regular
// files only: a named pipe, a folder or a device is no media file, and the
// user is told what the path names instead of that something failed.
#include <QString>

namespace listedfile {

enum class Kind { Regular, Missing, Other };

// Follows symbolic links: a link to a regular file is a regular file.
Kind kindOf(const QString& path);

// Why `path` cannot be `done` ("played", "converted", "added"): the file is
// no longer there, or what it is instead of a regular file. Empty for a
// regular file.
QString refusal(const QString& path, const QString& done);

}  // namespace listedfile
