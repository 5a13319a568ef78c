#include "made_once.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// What a package upgrade of ffmpeg changes: its program file.
QString ffmpegStamp() {
  static const QString stamp = [] {
    const QFileInfo program(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")));
    return program.filePath() + QLatin1Char(' ') + QString::number(program.size()) + QLatin1Char(' ') +
           QString::number(program.lastModified().toMSecsSinceEpoch());
  }();
  return stamp;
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

}  // namespace testsupport
