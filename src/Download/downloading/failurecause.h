#pragma once
// Why a download gave up, in a few words for the user: the fail mark of the
// row shows it when hovered, so that the user learns what to fix.
#include <QString>

namespace failurecause {

// A file in `folder` could not be made or written; `errorNumber` is the
// system's error of the call that failed (errno), 0 when none is known.
// A full disk, or a folder the user may not write, is told as such.
QString cannotWrite(const QString& folder, int errorNumber);
// A part already downloaded into `folder` was gone or shorter than fetched.
QString partMissing(const QString& folder);
// The server refused the media address (401, 403, 404, 410).
QString addressRefused();
// A request failed and the user chose not to try again; the network's words.
QString transferFailed(const QString& networkError);
// The file on the server changed at every new start.
QString remoteKeptChanging();

// The folder of a file, as the user reads it.
QString folderOf(const QString& filePath);

}  // namespace failurecause
