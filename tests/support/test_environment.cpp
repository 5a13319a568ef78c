/*
 * Points HOME and the XDG folders at a temporary root held in one function static, and finds
 * fixtures and working folders for tests. isolateUserFolders() must run before code that looks
 * those folders up; until then isolatedRoot() is empty.
 */
#include "test_environment.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace testsupport {
namespace {
std::unique_ptr<QTemporaryDir>& rootDir() {
  static std::unique_ptr<QTemporaryDir> dir;
  return dir;
}
void setFolder(const char* var, const QString& path) {
  QDir().mkpath(path);
  setenv(var, QDir::toNativeSeparators(path).toLocal8Bit().constData(), 1);
}
}  // namespace

// A second call makes a new root and deletes the earlier one with its contents.
void isolateUserFolders() {
  auto& dir = rootDir();
  dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/reelwarden-test-XXXXXX");
  const QString root = dir->path();
  setFolder("HOME", root + "/home");
  setFolder("XDG_DATA_HOME", root + "/home/.local/share");
  setFolder("XDG_CONFIG_HOME", root + "/home/.config");
  setFolder("XDG_CACHE_HOME", root + "/home/.cache");
}

QString isolatedRoot() { return rootDir() ? rootDir()->path() : QString(); }

QString fixtureDir() {
#ifdef REELWARDEN_FIXTURE_DIR
  return QStringLiteral(REELWARDEN_FIXTURE_DIR);
#else
  return QString::fromLocal8Bit(qgetenv("REELWARDEN_FIXTURE_DIR"));
#endif
}

QString fixturePath(const QString& name) { return fixtureDir() + "/" + name; }

ScopedWorkingFolder::ScopedWorkingFolder()
    : m_previous(QDir::currentPath()), m_dir(std::make_unique<QTemporaryDir>()) {
  QDir::setCurrent(m_dir->path());
}

// The body runs before m_dir is destroyed, so the process has left the folder when it is deleted.
ScopedWorkingFolder::~ScopedWorkingFolder() { QDir::setCurrent(m_previous); }

QStringList ScopedWorkingFolder::entries() const {
  return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

}  // namespace testsupport
