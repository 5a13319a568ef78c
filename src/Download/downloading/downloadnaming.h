#pragma once
// Names of what a download writes: the output file from the page title and
// the plug-in's format, and the temporary segment files of a split video.
// Names handed out stay reserved while their row lives, so two rows never
// write the same file, even before either file exists.
#include <QString>
#include <QStringList>

namespace downloadnaming {

// Longest file name made from a title, in UTF-8 bytes.
constexpr int kMaxNameBytes = 200;

// The title as a file name: control characters, path separators, the
// characters \ / : * " < > | $ ` ' and leading dots and blanks removed,
// cut to kMaxNameBytes (never inside a character), never empty.
QString cleanTitle(const QString& title);
// The plug-in's format as an extension: cleaned like a title, without dots,
// at most 16 bytes; may be empty.
QString cleanExtension(const QString& format);

struct Target {
  QString path;   // folder + "/" + name
  QString title;  // the name shown in the row: "t.ext" or "t(n).ext"
};

// The first free output path "<folder>/<title>.<ext>", then "<title>(n).<ext>"
// for n = 1, 2, ...: free means no file, no part files and no reservation.
// The path is reserved before it is returned. `title` and `extension` are
// cleaned here.
Target reserveTarget(const QString& folder, const QString& title, const QString& extension);

// The next free segment file "<folder>/KXtemp<n>.<ext>", counting from
// *tempIndex (which ends one past the number used); reserved before return.
QString reserveSegment(const QString& folder, int* tempIndex, const QString& extension);

// Marks paths as taken by a living row (a restored row takes its own paths
// back); false for a path that another row holds already.
bool reserve(const QString& path);
void release(const QString& path);
void release(const QStringList& paths);
bool isReserved(const QString& path);

// "<folder>/<name>" with "//" written once.
QString joinPath(const QString& folder, const QString& name);

}  // namespace downloadnaming
