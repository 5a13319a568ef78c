/*
 * Checks a folder setting for being empty, relative or impossible to create, in that order, and
 * words the message for the first that applies.
 */
#include "outputfolder.h"

#include <QDir>
#include <QFileInfo>

namespace outputfolder {

bool prepare(const QString& folder, const QString& what, QString* message) {
  QString why;
  if (folder.trimmed().isEmpty()) {
    why = QStringLiteral("No %1 folder is set. Please choose one in Preferences.").arg(what);
  } else if (QDir::isRelativePath(folder)) {
    why = QStringLiteral("The %1 folder \"%2\" is not a full path. Please choose a folder in Preferences.")
              .arg(what, folder);
  } else {
    const QFileInfo info(folder);
    // An existing path that is no folder fails without mkpath being tried. The second isDir() uses
    // a fresh QFileInfo because info may have cached its earlier answer.
    if (info.isDir() || (!info.exists() && QDir().mkpath(folder) && QFileInfo(folder).isDir())) return true;
    why = QStringLiteral("The %1 folder \"%2\" cannot be created. Please choose another folder in Preferences.")
              .arg(what, folder);
  }
  if (message) *message = why;
  return false;
}

}  // namespace outputfolder
