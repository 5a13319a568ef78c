#pragma once
// Reading and writing the application's XML files: whole documents, UTF-8,
// indentation 4, atomic replacement, and a damaged file moved aside instead
// of being lost.
#include <QDomDocument>
#include <QIODevice>
#include <QString>

#include <functional>

namespace xmlfile {

enum class LoadResult {
  Loaded,      // parsed into the document
  Missing,     // no such file
  Unreadable,  // cannot be read (see unreadableReason) and could not be moved aside
  Damaged,     // could not be read or did not parse; it now lies at damagedPathFor(path)
};

// Deeper than this no file of ours is ever nested (they use three or four
// levels); a deeper one is treated as damaged.
constexpr int kMaxDepth = 64;

// Parses the whole file (no namespace processing). A file that does not
// parse, or is nested deeper than kMaxDepth, is renamed aside so that a
// fresh one can take its place; so is one that cannot be read at all (a
// folder or a pipe where the file belongs, a file the user may not read).
LoadResult load(const QString& path, QDomDocument* document, QString* movedTo = nullptr);

// Why an existing path cannot be read as a file, in words for the user
// ("it is a folder", the system's reason); empty when it can be.
QString unreadableReason(const QString& path);

// How save() writes the XML declaration.
enum class Declaration {
  Utf8,    // a fresh UTF-8 declaration, whatever the document holds
  AsRead,  // the document's own declaration (none when it has none); one
           // that names another encoding is made to name UTF-8, since the
           // text is written as UTF-8 either way
};

// Replaces the file with the document (UTF-8, indent 4), all or nothing. A
// file that exists but is not writable is left as it is. Logs
// "error::ParserXML->writeOperateXml->file.open\n" when it cannot write,
// and says why in `error`.
bool save(const QString& path, const QDomDocument& document,
          Declaration declaration = Declaration::Utf8, QString* error = nullptr);

// Like load(); a file that parses but lacks what the program writes into it
// is set aside as damaged as well. `problem` says what is wrong with a
// parsed document (for the log), empty when nothing is.
LoadResult loadShaped(const QString& path, QDomDocument* document,
                      const std::function<QString(const QDomDocument&)>& problem,
                      QString* movedTo = nullptr);

// A list file whose root element must be named rootTag: like load(), and a
// file that parses but has another root is set aside as damaged as well.
LoadResult loadWithRoot(const QString& path, const QString& rootTag, QDomDocument* document,
                        QString* movedTo = nullptr);

// A fresh document: the UTF-8 declaration and an empty root element.
QDomDocument emptyDocument(const QString& rootTag);

// A list document about to change, from what its load gave: a missing or
// damaged file (or one with an empty root) starts a fresh one. False, with
// the reason in *error, when the file exists but cannot be read: it is then
// left alone.
bool openForChange(LoadResult loaded, const QString& path, const QString& rootTag, QDomDocument* document,
                   QString* error);

// True when the root element has at least one child element; otherwise logs
// "XML_________error!" (the user is not told).
bool hasChildElement(const QDomDocument& document);

// Renames the file to damagedPathFor(path): Damaged, or Unreadable when the
// rename fails. For a file that parses but lacks what the program writes.
LoadResult setAside(const QString& path, QString* movedTo = nullptr);

// True when the device's XML opens more than `limit` elements inside one
// another. Reads the device from its current position.
bool nestedDeeperThan(QIODevice* device, int limit);

// Where load() moves a damaged file: "<path>.damaged", or "<path>.damaged.N"
// when earlier damaged copies are already there.
QString damagedPathFor(const QString& path);

}  // namespace xmlfile
