/*
 * Chooses free names for converted files, checks and carries out renames within one folder, and
 * keeps the record of paths in use. A rename passes through checkNewName first and then the tests
 * for a missing and a busy file, so the disk is touched only once every refusal is ruled out. The
 * busy record and the player's check are shared by all callers and hold no lock, so calls must not
 * overlap between threads.
 */
#include "mediafilenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace mediafiles {

namespace {
// One pass turns "///" into "//", so the replacement repeats until no pair is left.
QString collapseSlashes(QString path) {
  while (path.contains("//")) path.replace("//", "/");
  return path;
}

// Names on the file systems we run on hold at most 255 bytes, and the
// converter writes "<name>.part" first: a long base is cut (never inside a
// character) so the whole name fits.
constexpr int kMaxNameBytes = 255;
constexpr int kPartSuffixBytes = 5;  // ".part"

// The room is counted in UTF-8 bytes: with "_corvane.mp4" (12 bytes) the base may take 255 - 5 -
// 12 = 238.
QString fittingBase(QString base, const QString& ending) {
  const int room = kMaxNameBytes - kPartSuffixBytes - ending.toUtf8().size();
  while (!base.isEmpty() && base.toUtf8().size() > room) {
    base.chop(1);
    // Chopping removes one UTF-16 unit; when that was a low surrogate, its high half has to go
    // too.
    if (!base.isEmpty() && base.at(base.size() - 1).isHighSurrogate()) base.chop(1);
  }
  return base;
}

QHash<QString, int>& busyPaths() {
  static QHash<QString, int> paths;
  return paths;
}

std::function<bool(const QString&)>& playingCheck() {
  static std::function<bool(const QString&)> check;
  return check;
}
}  // namespace

QString convertedPath(const QString& folder, const QString& sourcePath, const QString& extension,
                      const std::function<bool(const QString&)>& taken) {
  const QString fileName = sourcePath.mid(sourcePath.lastIndexOf('/') + 1);
  const int dot = fileName.lastIndexOf('.');
  // Only the last extension goes: "a.tar.gz" gives "a.tar", and a name without a dot stays whole.
  const QString base = dot < 0 ? fileName : fileName.left(dot);
  const auto candidateFor = [&](const QString& ending) {
    return collapseSlashes(folder + "/" + fittingBase(base, ending) + ending);
  };
  QString candidate = candidateFor("_corvane." + extension);
  // The base is fitted anew for each ending, since "_corvane10." is longer than "_corvane.". The
  // loop ends only when `taken` answers false.
  for (int n = 1; taken(candidate); ++n) candidate = candidateFor(QString("_corvane%1.%2").arg(n).arg(extension));
  return candidate;
}

void acquireBusy(const QString& path) { ++busyPaths()[QFileInfo(path).absoluteFilePath()]; }

void releaseBusy(const QString& path) {
  auto it = busyPaths().find(QFileInfo(path).absoluteFilePath());
  if (it == busyPaths().end()) return;
  // Entries go at zero, so isBusy needs only to look for the key; a release without an acquire
  // changes nothing.
  if (--it.value() <= 0) busyPaths().erase(it);
}

bool isBusy(const QString& path) {
  if (busyPaths().contains(QFileInfo(path).absoluteFilePath())) return true;
  return playingCheck() && playingCheck()(path);
}

void setPlayingCheck(std::function<bool(const QString&)> check) { playingCheck() = std::move(check); }

RenameResult checkNewName(const QString& oldPath, const QString& newName) {
  if (newName.trimmed().isEmpty()) return RenameResult::Empty;
  if (newName.contains('/') || newName.contains(QChar(0)) || newName == "." || newName == "..")
    return RenameResult::BadName;
  const QString folder = oldPath.left(oldPath.lastIndexOf('/') + 1);
  // Asked before the existence test, which would otherwise find the file itself and answer Exists.
  if (folder + newName == oldPath) return RenameResult::Unchanged;
  // exists() follows links and is false for a dangling one, so a link holding the name is asked
  // for separately.
  if (QFileInfo::exists(folder + newName) || QFileInfo(folder + newName).isSymLink())
    return RenameResult::Exists;
  return RenameResult::Renamed;
}

RenameResult renameFile(const QString& oldPath, const QString& newName, QString* newPath) {
  const RenameResult check = checkNewName(oldPath, newName);
  // Renamed from the check means only that the name may be used; nothing has moved yet.
  if (check != RenameResult::Renamed) return check;
  if (!QFileInfo::exists(oldPath)) return RenameResult::Missing;
  if (isBusy(oldPath)) return RenameResult::Busy;
  const QString target = oldPath.left(oldPath.lastIndexOf('/') + 1) + newName;
  // QFile::rename never replaces an existing file.
  if (!QFile::rename(oldPath, target)) return RenameResult::Failed;
  if (newPath) *newPath = target;
  return RenameResult::Renamed;
}

QString renameMessage(RenameResult result) {
  switch (result) {
    case RenameResult::Renamed:
    case RenameResult::Unchanged:
      return QString();
    case RenameResult::Empty:
      return QStringLiteral("The name cannot be empty.");
    case RenameResult::BadName:
      return QStringLiteral("The name cannot contain \"/\".");
    case RenameResult::Exists:
      return QStringLiteral("A file of that name already exists.");
    case RenameResult::Busy:
      return QStringLiteral("The file is being converted or played and cannot be renamed now.");
    case RenameResult::Missing:
      return QStringLiteral("The file no longer exists.");
    case RenameResult::Failed:
      return QStringLiteral("The file could not be renamed.");
  }
  return QString();
}

}  // namespace mediafiles
