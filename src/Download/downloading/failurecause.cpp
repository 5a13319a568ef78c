#include "failurecause.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <initializer_list>

namespace failurecause {

namespace {
bool isOneOf(const QString& reason, std::initializer_list<int> errorNumbers) {
  for (int number : errorNumbers)
    if (reason == qt_error_string(number)) return true;
  return false;
}
}  // namespace

QString cannotWrite(const QString& folder, const QString& systemReason) {
  if (isOneOf(systemReason, {ENOSPC, EDQUOT})) return QStringLiteral("No room left in %1").arg(folder);
  if (isOneOf(systemReason, {EACCES, EPERM, EROFS}))
    return QStringLiteral("The folder %1 cannot be written").arg(folder);
  if (systemReason.isEmpty()) return QStringLiteral("A file in %1 could not be written").arg(folder);
  return QStringLiteral("A file in %1 could not be written: %2").arg(folder, systemReason);
}

QString cannotWrite(const QString& folder, int errorNumber) {
  return cannotWrite(folder, errorNumber ? qt_error_string(errorNumber) : QString());
}

QString partMissing(const QString& folder) {
  return QStringLiteral("A part of the download in %1 was missing or cut short").arg(folder);
}

QString addressRefused() { return QStringLiteral("The server refused the address"); }

QString transferFailed(const QString& networkError) {
  return QStringLiteral("The download failed: %1").arg(networkError);
}

QString remoteKeptChanging() { return QStringLiteral("The file on the server kept changing"); }

QString folderOf(const QString& filePath) {
  return QDir::toNativeSeparators(QFileInfo(filePath).absolutePath());
}

}  // namespace failurecause
