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
  // dropped from the file; a file without any item is removed. A file that
  // cannot be read is moved aside; when even that fails, `problem` says why
  // and the list starts empty.
  QVector<Item> load(QString* problem = nullptr) const;
  // The changes below return true when the file holds them; false when the
  // file could not be read or written, with the reason in `error`.
  // Appends an item (a file that does not exist yet is created).
  bool add(const Item& item, QString* error = nullptr) const;
  // Removes the first item with exactly this path; false too when there is none.
  bool removeFirst(const QString& filepath, QString* error = nullptr) const;
  // Removes the whole file.
  bool removeAll(QString* error = nullptr) const;
  // The first item of oldPath takes newPath (keeping its url); appended when
  // there is none.
  bool replacePath(const QString& oldPath, const QString& newPath, const QString& url,
                   QString* error = nullptr) const;
  // Makes the file hold exactly these items, in this order; its elements of
  // other names stay. A damaged file is set aside and a new one written.
  bool writeAll(const QVector<Item>& items, QString* error = nullptr) const;

 private:
  QString m_path;
  bool m_withUrl;
};
