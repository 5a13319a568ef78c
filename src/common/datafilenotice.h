#pragma once
// What the user is told about a data file the program cannot read or write.
#include <QString>

namespace datafilenotice {

// A list file could not be written; `reason` says why.
QString listNotSaved(const QString& path, const QString& reason);

// At start: a data file cannot be read and could not be moved aside either.
QString cannotUse(const QString& path, const QString& reason);

}  // namespace datafilenotice
