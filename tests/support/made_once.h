#pragma once
// Files that take a while to make (encoded by the ffmpeg program) are made
// once for all the test processes of a build tree and shared: the first
// process that asks makes the file under a lock, every later one gets a copy
// of it. A file is known by its name and by everything that made it, so a
// changed recipe, input or ffmpeg makes a new one; the folder
// (<build>/tests/made, or $REELWARDEN_MADE_DIR) can be deleted at any time.
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

// Puts at `path` the file "ffmpeg -nostdin -hide_banner -loglevel error -y
// <args> <path>" makes. Arguments that name files count by their contents.
// False (and no file) when ffmpeg fails.
bool ffmpegOnce(const QString& path, const QStringList& args);

// The general form: `make(to)` writes the file at `to`, a path with the same
// file name as `path`'s; `recipe` names everything the file depends on.
bool madeOnce(const QString& path, const QString& recipe, const std::function<bool(const QString& to)>& make);

}  // namespace testsupport
