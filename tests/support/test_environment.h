#pragma once
// Per-process isolation for tests: every test process gets its own temporary
// HOME and XDG folders, so no two tests ever share a settings or list file.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at folders
// inside a fresh temporary directory. Call before the Q*Application exists.
void isolateUserFolders();

// The temporary root made by isolateUserFolders() (empty before the call).
QString isolatedRoot();

// Folder with the media files the fixture step made with the ffmpeg program.
QString fixtureDir();
QString fixturePath(const QString& name);

// While it lives, the process works in a fresh empty folder: a test that
// checks nothing is written "where the program runs" looks there, and no
// earlier run's leftovers can mislead it.
class ScopedWorkingFolder {
 public:
  ScopedWorkingFolder();
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
  // What has appeared in the folder, by name.
  QStringList entries() const;

 private:
  QString m_previous;
  std::unique_ptr<QTemporaryDir> m_dir;
};

}  // namespace testsupport
