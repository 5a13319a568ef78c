/*
 * Turns the cause of a failed download into one sentence for the user, with the folder or the
 * network's words filled in; nothing is kept between calls.
 */
#include "failurecause.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace failurecause {

QString cannotWrite(const QString& folder, int errorNumber) {
  switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("No room left in %1").arg(folder);
    case EACCES:
    case EPERM:
    case EROFS:
      return QStringLiteral("The folder %1 cannot be written").arg(folder);
    case 0:
      return QStringLiteral("A file in %1 could not be written").arg(folder);
    default:
      // Both values go in with one arg() call, so a folder whose name contains "%2" is not filled
      // in a second time.
      return QStringLiteral("A file in %1 could not be written: %2").arg(folder, qt_error_string(errorNumber));
  }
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
  // The file need not exist: "/home/a/v.mp4" simply gives "/home/a".
  return QDir::toNativeSeparators(QFileInfo(filePath).absolutePath());
}

}  // namespace failurecause
