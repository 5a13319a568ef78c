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

bool seedFromShipped(const QString& name) { return restoreFromShipped(folder() + "/" + name); }

bool restoreFromShipped(const QString& target) {
  if (QFile::exists(target)) return true;
  const QString source = shippedPath(QFileInfo(target).fileName());
  if (!QFile::exists(source) || !QFile::copy(source, target)) return false;
  // The shipped copy may be read-only; the user's copy must not be.
  QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
  return true;
}

QString writablePath(const QString& name) {
  seedFromShipped(name);
  return folder() + "/" + name;
}

}  // namespace appdata
