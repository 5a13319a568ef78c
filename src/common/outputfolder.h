#pragma once
// The folders new files are written into (downloads, conversions,
// snapshots). A folder setting can be empty or relative after a hand-edited
// settings file; writing there would put files at the root or in whatever
// folder the program was started from, so every writer checks first.
#include <QString>

namespace outputfolder {

// Makes sure `folder` can take new files: an absolute path to a folder that
// exists or is created now. `what` names the folder for the user
// ("download", "conversion", "snapshot"); on failure *message says why.
bool prepare(const QString& folder, const QString& what, QString* message);

}  // namespace outputfolder
