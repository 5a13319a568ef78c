/*
 * Turns titles and formats into file names and hands out paths from one process-wide set of
 * reservations. A name is cleaned first; candidates are then tested and the free one recorded
 * under a single lock, so concurrent callers cannot both get it. A path stays taken until release
 * is called for it.
 */
#include "downloadnaming.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include "downloadingdownthread.h"

namespace downloadnaming {
namespace {

// Not recursive: code holding this lock must not call reserve, release or isReserved, which take
// it themselves.
QMutex& reservationLock() {
  static QMutex mutex;
  return mutex;
}

QSet<QString>& reservations() {
  static QSet<QString> paths;
  return paths;
}

// Compares by text alone: "a//b/../c" and "a/c" match, while a difference in letter case makes
// another path.
QString key(const QString& path) { return QDir::cleanPath(path); }

bool forbidden(QChar c) {
  const ushort u = c.unicode();
  if (u < 0x20 || u == 0x7f) return true;
  if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return true;
  static const QString kBad = QStringLiteral("\\/:*\"<>|$`'");
  return kBad.contains(c);
}

// A surrogate pair is copied whole, without the forbidden test; a lone half is dropped, as it has
// no UTF-8 form.
QString strip(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out += c;
      out += text.at(++i);
      continue;
    }
    if (c.isSurrogate() || forbidden(c)) continue;
    out += c;
  }
  return out;
}

// Cuts `text` to at most `bytes` UTF-8 bytes at a character boundary.
QString capBytes(const QString& text, int bytes) {
  if (text.toUtf8().size() <= bytes) return text;
  QString out;
  int used = 0;
  for (int i = 0; i < text.size(); ++i) {
    const int width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const int size = text.mid(i, width).toUtf8().size();
    // Stops at the first character that does not fit, so the result is a prefix: "ééé" cut to 5
    // bytes keeps two letters, 4 bytes.
    if (used + size > bytes) break;
    out += text.mid(i, width);
    used += size;
    i += width - 1;
  }
  return out;
}

// The caller must hold the lock, since the shared set is read here.
bool taken(const QString& path) {
  if (QFile::exists(path) || reservations().contains(key(path))) return true;
  // Part files left by an earlier download of the same name would be resumed.
  return QFile::exists(DownloadingDownThread::partFilePath(path, 0)) ||
         QFile::exists(DownloadingDownThread::layoutFilePath(path));
}

}  // namespace

QString cleanTitle(const QString& title) {
  QString out = strip(title);
  while (!out.isEmpty() && (out.at(0) == QLatin1Char('.') || out.at(0).isSpace())) out.remove(0, 1);
  // Room for "(n)" and the extension within the cap.
  out = capBytes(out, kMaxNameBytes - 24).trimmed();
  if (out.isEmpty()) out = QStringLiteral("video");
  return out;
}

QString cleanExtension(const QString& format) {
  QString out = strip(format);
  out.remove(QLatin1Char('.'));
  out = out.trimmed();
  return capBytes(out, 16);
}

QString joinPath(const QString& folder, const QString& name) {
  QString path = QStringLiteral("%1/%2").arg(folder, name);
  while (path.contains(QLatin1String("//"))) path.replace(QLatin1String("//"), QLatin1String("/"));
  return path;
}

Target reserveTarget(const QString& folder, const QString& title, const QString& extension) {
  const QString name = cleanTitle(title);
  const QString ext = cleanExtension(extension);
  auto fileName = [&](const QString& base) { return ext.isEmpty() ? base : base + '.' + ext; };
  QMutexLocker lock(&reservationLock());
  Target target{joinPath(folder, fileName(name)), fileName(name)};
  // With clip.mp4 on disk and clip(1).mp4 reserved, the result is clip(2).mp4.
  for (int n = 1; taken(target.path); ++n) {
    const QString numbered = QStringLiteral("%1(%2)").arg(name).arg(n);
    target = Target{joinPath(folder, fileName(numbered)), fileName(numbered)};
  }
  reservations().insert(key(target.path));
  return target;
}

QString reserveSegment(const QString& folder, int* tempIndex, const QString& extension) {
  const QString ext = cleanExtension(extension);
  QMutexLocker lock(&reservationLock());
  QString path;
  do {
    // The index advances past taken names too: from 3, with KXtemp3 taken, the result is KXtemp4
    // and the index ends at 5.
    const QString name = QStringLiteral("KXtemp%1").arg((*tempIndex)++);
    path = joinPath(folder, ext.isEmpty() ? name : name + '.' + ext);
  } while (taken(path));
  reservations().insert(key(path));
  return path;
}

// Looks at the set alone, not the disk, because a restored row's files may already exist.
bool reserve(const QString& path) {
  QMutexLocker lock(&reservationLock());
  if (reservations().contains(key(path))) return false;
  reservations().insert(key(path));
  return true;
}

// A path not in the set is ignored, so a row may release an output that is also its only segment
// twice.
void release(const QString& path) {
  QMutexLocker lock(&reservationLock());
  reservations().remove(key(path));
}

void release(const QStringList& paths) {
  for (const QString& path : paths) release(path);
}

bool isReserved(const QString& path) {
  QMutexLocker lock(&reservationLock());
  return reservations().contains(key(path));
}

}  // namespace downloadnaming
