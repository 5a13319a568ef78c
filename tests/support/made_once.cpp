#include "made_once.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "ffprobe_json.h"

namespace testsupport {

namespace {

QString sharedFolder() {
  QString dir = qEnvironmentVariable("REELWARDEN_MADE_DIR");
#ifdef REELWARDEN_MADE_DIR
  if (dir.isEmpty()) dir = QStringLiteral(REELWARDEN_MADE_DIR);
#endif
  if (dir.isEmpty() || !QDir().mkpath(dir)) return {};
  return dir;
}

// Who a file is: a package upgrade or a rebuild replaces it, which changes
// its inode, size or time.
QString fileIdentity(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return path + QStringLiteral(" missing");
  return QStringLiteral("%1 %2:%3 %4 %5.%6")
      .arg(path)
      .arg(qulonglong(info.st_dev))
      .arg(qulonglong(info.st_ino))
      .arg(qlonglong(info.st_size))
      .arg(qlonglong(info.st_mtim.tv_sec))
      .arg(qlonglong(info.st_mtim.tv_nsec));
}

// The shared libraries the loader picks for `program` (libx264 and the
// others the libav* libraries load included), by path. Which files these
// are depends on the environment and the loader's cache, so the answer is
// kept per program, LD_LIBRARY_PATH and cache.
QStringList loadedLibraries(const QString& program) {
  static std::mutex guard;
  static QHash<QString, QStringList> known;
  const QString key = fileIdentity(program) + QLatin1Char('\n') + qEnvironmentVariable("LD_LIBRARY_PATH") +
                      QLatin1Char('\n') + fileIdentity(QStringLiteral("/etc/ld.so.cache"));
  std::lock_guard<std::mutex> lock(guard);
  const auto found = known.constFind(key);
  if (found != known.constEnd()) return *found;
  QByteArray out;
  QStringList libraries;
  if (runProgram(QStringLiteral("ldd"), {program}, &out) == 0) {
    // "\tlibavcodec.so.59 => /lib/x86_64-linux-gnu/libavcodec.so.59 (0x...)"
    for (const QByteArray& line : out.split('\n')) {
      const int arrow = line.indexOf("=> /");
      if (arrow < 0) continue;
      const int end = line.indexOf(" (", arrow);
      libraries << QString::fromLocal8Bit(line.mid(arrow + 3, end < 0 ? -1 : end - arrow - 3).trimmed());
    }
  } else {
    // Without the loader's word every library counts as unknown, so
    // nothing made here is taken for what another library set made.
    libraries << QStringLiteral("(ldd failed)");
  }
  known.insert(key, libraries);
  return libraries;
}

// What decides the bytes ffmpeg writes beyond its arguments: the program,
// the file of every library it loads, and the versions it reports. Files are
// looked at on every call (a library replaced under a running test counts);
// "ffmpeg -version" runs once per set of files.
QString ffmpegStamp() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  QString files = fileIdentity(program);
  for (const QString& library : loadedLibraries(program)) files += QLatin1Char('\n') + fileIdentity(library);
  static std::mutex guard;
  static QHash<QString, QString> versions;
  std::lock_guard<std::mutex> lock(guard);
  auto found = versions.find(files);
  if (found == versions.end()) {
    QByteArray out;
    if (runProgram(QStringLiteral("ffmpeg"), {QStringLiteral("-version")}, &out) != 0) out = "(no version)";
    found = versions.insert(files, QString::fromLocal8Bit(out));
  }
  return files + QLatin1Char('\n') + *found;
}

QByteArray contentHash(const QString& path) {
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha1);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return {};
  return hash.result().toHex();
}

// An exclusive lock on a file, held while it lives.
class FileLock {
 public:
  explicit FileLock(const QString& path) : m_fd(::open(QFile::encodeName(path).constData(), O_CREAT | O_RDWR, 0644)) {
    if (m_fd >= 0) {
      while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing drops the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return m_fd >= 0; }

 private:
  int m_fd;
};

bool copyTo(const QString& from, const QString& to) {
  QFile::remove(to);
  if (!QFile::copy(from, to)) return false;
  // The shared file is never written; the copy is the caller's to change.
  QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner);
  return true;
}

}  // namespace

bool madeOnce(const QString& path, const QString& recipe, const std::function<bool(const QString& to)>& make) {
  const QString dir = sharedFolder();
  if (dir.isEmpty()) return make(path);
  const QString name = QFileInfo(path).fileName();
  const QString key = QString::fromLatin1(
      QCryptographicHash::hash((name + QLatin1Char('\n') + recipe).toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
  // The key tells files apart; of a long name only the start is kept, and
  // the extension, by which ffmpeg picks the container.
  const QString shown =
      name.size() <= 100 ? name : name.left(60) + QLatin1Char('.') + QFileInfo(name).suffix().left(20);
  const QString shared = dir + QLatin1Char('/') + key + QLatin1Char('-') + shown;
  FileLock lock(dir + QLatin1Char('/') + key + QStringLiteral(".lock"));
  if (!lock.held()) return make(path);
  if (!QFileInfo::exists(shared)) {
    // Made under another name and then renamed: a process that dies while
    // making leaves no file that looks whole.
    const QString making = dir + QLatin1Char('/') + key + QStringLiteral("-making-") + shown;
    QFile::remove(making);
    if (!make(making)) {
      QFile::remove(making);
      return false;
    }
    QFile::setPermissions(making, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!QFile::rename(making, shared)) {
      QFile::remove(making);
      return false;
    }
  }
  return copyTo(shared, path);
}

bool ffmpegOnce(const QString& path, const QStringList& args) {
  QString recipe = ffmpegStamp();
  for (const QString& arg : args) {
    recipe += QLatin1Char('\n');
    const QFileInfo input(arg);
    recipe += input.isFile() ? QStringLiteral("file:") + QString::fromLatin1(contentHash(arg)) : arg;
  }
  return madeOnce(path, recipe, [&](const QString& to) {
    QStringList all{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    all << args << to;
    QByteArray err;
    if (runProgram(QStringLiteral("ffmpeg"), all, nullptr, &err) != 0) {
      qWarning("ffmpeg failed: %s", err.constData());
      QFile::remove(to);
      return false;
    }
    return true;
  });
}

QString ffmpegMadeIn(const QString& folder, const QString& name, const QStringList& args) {
  static std::mutex guard;
  static QHash<QString, QStringList> madeWith;  // path -> the arguments that made it
  std::lock_guard<std::mutex> lock(guard);
  QString path = folder + QLatin1Char('/') + name;
  const auto first = madeWith.constFind(path);
  if (first != madeWith.constEnd() && *first != args) {
    // Another recipe under a name already taken: a folder of its own, so
    // that neither caller is handed the other's file.
    const QString own = folder + QStringLiteral("/by-arguments-") +
                        QString::fromLatin1(QCryptographicHash::hash(args.join(QChar(0)).toUtf8(),
                                                                     QCryptographicHash::Sha1)
                                                .toHex()
                                                .left(12));
    QDir().mkpath(own);
    path = own + QLatin1Char('/') + name;
  }
  const auto made = madeWith.constFind(path);
  if (made != madeWith.constEnd() && *made == args && QFileInfo::exists(path)) return path;
  if (!ffmpegOnce(path, args)) return QString();
  madeWith.insert(path, args);
  return path;
}

}  // namespace testsupport
