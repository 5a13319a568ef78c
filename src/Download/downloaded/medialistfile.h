#pragma once
// A list file of media files ("downlaodedlist.xml", "convertedlist.xml"):
// a "List" element holding one empty "item" element per row, with the
// attribute "filepath" and, in the downloaded list, "url". Elements of other
// names are kept as they are. Every change rewrites the file atomically; a
// file that does not parse is set aside, never deleted.
#include <QString>
#include <QVector>

class MediaListFile {
 public:
  struct Item {
    QString filepath;
    QString url;
  };

  // withUrl: items carry the "url" attribute as well.
  MediaListFile(const QString& path, bool withUrl);

  static QString downloadedListPath();  // per-user data folder + "/downlaodedlist.xml"
  static QString convertedListPath();   // per-user data folder + "/convertedlist.xml"

  const QString& path() const { return m_path; }

  // The items whose file exists, in file order. Items of missing files are
  // dropped from the file; a file without any item is removed.
  QVector<Item> load() const;
  // Appends an item (a file that does not exist yet is created).
  bool add(const Item& item) const;
  // Removes the first item with exactly this path; true when one was removed.
  bool removeFirst(const QString& filepath) const;
  // Removes the whole file.
  bool removeAll() const;
  // The first item of oldPath takes newPath (keeping its url); appended when
  // there is none.
  bool replacePath(const QString& oldPath, const QString& newPath, const QString& url) const;

 private:
  QString m_path;
  bool m_withUrl;
};
