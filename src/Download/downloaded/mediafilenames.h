#pragma once
// Naming of converted files, in-place renames of listed files, and the
// record of files that may not be renamed right now (being converted or
// played).
#include <QString>
#include <functional>

namespace mediafiles {

// The folder's converted name for a source: folder + "/" + base +
// "_corvane." + extension, then base + "_corvane1.", "_corvane2.", ... while
// `taken` says the candidate is in use. The base is the source's file name
// cut before its last '.', shortened where needed so that the name with
// ".part" added still fits in 255 bytes; doubled slashes are collapsed.
QString convertedPath(const QString& folder, const QString& sourcePath, const QString& extension,
                      const std::function<bool(const QString&)>& taken);

// A file counts as busy while a conversion reads or writes it, or while the
// player has it open. Calls nest: each acquire needs its release.
void acquireBusy(const QString& path);
void releaseBusy(const QString& path);
bool isBusy(const QString& path);
// The player tells through this whether it is playing a path (none: never).
void setPlayingCheck(std::function<bool(const QString&)> check);

enum class RenameResult { Renamed, Unchanged, Empty, BadName, Exists, Busy, Missing, Failed };

// Checks a new file name (not a path) for a file in its folder: not empty, no
// path separator or NUL, not "." or "..", no file of that name already.
RenameResult checkNewName(const QString& oldPath, const QString& newName);

// Renames oldPath to newName in the same folder after checkNewName and the
// busy check; fills *newPath on success.
RenameResult renameFile(const QString& oldPath, const QString& newName, QString* newPath);

// What the user is told when a rename is refused (empty for Renamed/Unchanged).
QString renameMessage(RenameResult result);

}  // namespace mediafiles
