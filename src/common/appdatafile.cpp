/*
 * Resolves data files to the per-user folder and fills that folder from the shipped copies on
 * demand. writablePath goes through seedFromShipped to restoreFromShipped, which does the one real
 * copy and leaves a file that already exists as it is.
 */
#include "appdatafile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "qianyutil.h"

namespace appdata {

QString folder() {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(path);
  return path;
}

QString shippedPath(const QString& name) { return QIAnyUtil::getResourcePath() + "/" + name; }

bool seedFromShipped(const QString& name, QString* error) {
  return restoreFromShipped(folder() + "/" + name, error);
}

bool restoreFromShipped(const QString& target, QString* error) {
  if (QFile::exists(target)) return true;
  QFile source(shippedPath(QFileInfo(target).fileName()));
  if (!source.exists()) {
    if (error) *error = QStringLiteral("the program's own copy is missing");
    return false;
  }
  if (!source.copy(target)) {
    if (error) *error = source.errorString();
    return false;
  }
  // The shipped copy may be read-only; the user's copy must not be.
  QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
  return true;
}

QString writablePath(const QString& name) {
  // A failed seeding is ignored here, so the returned path may name a file that does not exist.
  seedFromShipped(name);
  return folder() + "/" + name;
}

}  // namespace appdata
