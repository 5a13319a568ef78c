#pragma once
// What a listed path names. The lists play, convert and take in regular
// files only: a named pipe, a folder or a device is no media file, and the
// user is told what the path names instead of that something failed.
#include <QString>

namespace listedfile {

// Why `path` cannot be `done` ("played", "converted", "added"): the file is
// no longer there, or what it is instead of a regular file. Empty for a
// regular file; symbolic links are followed, so a link to a regular file is
// one.
QString refusal(const QString& path, const QString& done);
// The refusal of a path that names nothing (any more).
QString goneText(const QString& path, const QString& done);

}  // namespace listedfile
