#pragma once
// The rows of the downloaded or the converted list and the list file that
// keeps them across runs. The list held here is what the file should say:
// every change writes it whole. A write that fails is told once per run,
// the rows stay here, and the next change and the end of the run write the
// whole list again, so nothing shown is lost once the folder is writable.
#include <QObject>
#include <QString>
#include <QVector>

#include "medialistfile.h"

class Prompter;

class MediaList : public QObject {
 public:
  using Item = MediaListFile::Item;

  explicit MediaList(const MediaListFile& file, QObject* parent = nullptr);

  // Where failures are told; null tells nobody.
  void setPrompter(Prompter* prompter);

  const MediaListFile& file() const { return m_file; }
  // What the file should hold, in order: the rows shown, and the items of
  // rows that "Clear invalid files" took off the page (the file keeps those
  // until the next start drops them).
  const QVector<Item>& items() const { return m_items; }
  // A write failed and the file does not hold the list as it stands.
  bool unsaved() const { return m_unsaved; }

  // Reads the file at start; the rows to show. A file that can neither be
  // read nor be moved aside is told, and the run leaves it alone.
  QVector<Item> load();
  void add(const Item& item);
  // The first item with exactly this path goes.
  void remove(const QString& filepath);
  // Every item goes, and the file with them.
  void clear();
  // The first item of oldPath takes newPath (appended when there is none).
  void rename(const QString& oldPath, const QString& newPath);
  // At the end of the run: the whole list, when an earlier write failed.
  void saveAtExit();

 private:
  void write();
  void failed(const QString& reason);

  MediaListFile m_file;
  QVector<Item> m_items;
  Prompter* m_prompter = nullptr;
  bool m_unsaved = false;
  bool m_told = false;
  // The file could not be read at start: writing the list here would put
  // only this run's rows over whatever it holds.
  bool m_leftAlone = false;
};
