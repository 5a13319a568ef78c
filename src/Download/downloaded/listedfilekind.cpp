/*
 * Decides from a path's stat mode whether it names a regular file, and words the reason when it
 * does not.
 */
#include "listedfilekind.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace listedfile {

namespace {
// stat does not open the file, so checking a named pipe cannot block waiting for a writer.
bool statOf(const QString& path, struct stat* st) {
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), st) == 0;
}

// What the path names, for the user: "a named pipe", ...
QString nameOfKind(mode_t mode) {
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISFIFO(mode)) return QStringLiteral("a named pipe");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
  return QString();
}
}  // namespace

// An empty result means yes. A named pipe at /tmp/p with "added" gives "/tmp/p cannot be added: it
// is a named pipe, not a regular file."
QString refusal(const QString& path, const QString& done) {
  struct stat st {};
  const QString shown = QDir::toNativeSeparators(path);
  if (!statOf(path, &st)) return goneText(path, done);
  if (S_ISREG(st.st_mode)) return QString();
  const QString kind = nameOfKind(st.st_mode);
  if (kind.isEmpty()) return QStringLiteral("%1 cannot be %2: it is not a regular file.").arg(shown, done);
  // One arg() call fills all the places in a single pass, so a path that itself contains "%2" is
  // left intact.
  return QStringLiteral("%1 cannot be %2: it is %3, not a regular file.").arg(shown, done, kind);
}

QString goneText(const QString& path, const QString& done) {
  return QStringLiteral("%1 cannot be %2: the file is no longer there.").arg(QDir::toNativeSeparators(path), done);
}

}  // namespace listedfile
