#pragma once
// Files that take a while to make (encoded by the ffmpeg program) are made
// once for all the test processes of a build tree and shared: the first
// process that asks makes the file under a lock, every later one gets a copy
// of it. A file is known by its name and by everything that made it, so a
// changed recipe, input, ffmpeg or library of ffmpeg makes a new one; the folder
// (<build>/tests/made, or $REELWARDEN_MADE_DIR) can be deleted at any time.
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

// Puts at `path` the file "ffmpeg -nostdin -hide_banner -loglevel error -y
// <args> <path>" makes. Arguments that name files count by their contents.
// False (and no file) when ffmpeg fails.
bool ffmpegOnce(const QString& path, const QStringList& args);

// The file named `name` that ffmpegOnce makes from `args`, in `folder`;
// empty when ffmpeg fails. Asked again with the same arguments, the file
// already there is handed back as it is. Asked with other arguments than an
// earlier call for the same name, another file is made, in a folder of its
// own: a name is never answered with a file other arguments made.
QString ffmpegMadeIn(const QString& folder, const QString& name, const QStringList& args);

// The general form: `make(to)` writes the file at `to`, a path with the same
// file name as `path`'s; `recipe` names everything the file depends on.
bool madeOnce(const QString& path, const QString& recipe, const std::function<bool(const QString& to)>& make);

}  // namespace testsupport
