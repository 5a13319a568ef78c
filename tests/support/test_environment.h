#pragma once
// Per-process isolation for tests: every test process gets its own temporary
// HOME and XDG folders, so no two tests ever share a settings or list file.
#include <QString>

namespace testsupport {

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at folders
// inside a fresh temporary directory. Call before the Q*Application exists.
void isolateUserFolders();

// The temporary root made by isolateUserFolders() (empty before the call).
QString isolatedRoot();

// Folder with the media files the fixture step made with the ffmpeg program.
QString fixtureDir();
QString fixturePath(const QString& name);

}  // namespace testsupport
