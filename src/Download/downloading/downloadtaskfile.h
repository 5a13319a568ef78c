#pragma once
// "downloadtasklist.xml": the downloads that have not finished. Every
// accepted address is recorded at once as a bare item; at exit each row
// writes its analysis result and progress into its item; at start every
// item becomes a row again. Writes are atomic, a damaged file is set aside
// (never deleted), and elements this program does not know are kept.
#include <QList>
#include <QString>
#include <QStringList>

class DownloadTaskFile {
 public:
  // One item of the file.
  struct Item {
    QString url;
    int position = 0;  // among all child elements of the root
    bool full = false; // has children (written at an exit)
    QStringList anylisis;
    QStringList paths;
    QString fileName;
    quint64 received = 0;
    quint64 total = 0;
  };

  // The file in the per-user data folder.
  DownloadTaskFile();
  explicit DownloadTaskFile(const QString& path);

  QString path() const { return m_path; }

  // The changes below return true when the file holds them; false when it
  // could not be read or written, with the reason in `error`.
  // Appends a bare item for `url`. A damaged file is set aside first and a
  // new one started. False when nothing could be written.
  bool add(const QString& url, QString* error = nullptr);
  // The items that become rows, in file order (items whose address has more
  // than two characters). Rewrites nothing. A file that cannot be read is
  // moved aside; when even that fails, `problem` says why.
  QList<Item> load(QString* problem = nullptr) const;
  // Replaces the known children of the first item of `item.url` (received is
  // capped at total). False when the file or the item is not there.
  bool update(const Item& item, QString* error = nullptr);
  // Removes the first item of `url`.
  bool remove(const QString& url, QString* error = nullptr);
  // Deletes the whole file ("Delete ALL").
  bool removeAll(QString* error = nullptr);
  // Makes the file hold exactly these items, in this order: a full item
  // with its addresses, paths, name and sizes, a bare one with its address
  // only. The elements of an item already there for the address are reused
  // (what this program does not know inside them stays), and so are the
  // root's other elements. A damaged file is set aside and a new one written.
  bool writeAll(const QList<Item>& items, QString* error = nullptr);

 private:
  QString m_path;
};
