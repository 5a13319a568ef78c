#pragma once
// The downloads in progress, in order of arrival: adds without duplicates,
// deletes with confirmation, pause and resume of all, the hand-over of a
// finished file, and the unfinished-download file at start and exit. Every
// change writes the whole list to the file; a write that fails is told once
// per run, and the next change or the exit writes everything again.
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "downloadtask.h"
#include "downloadtaskfile.h"

class Prompter;

class DownloadTaskList : public QObject {
  Q_OBJECT

 public:
  explicit DownloadTaskList(QObject* parent = nullptr);
  DownloadTaskList(const QString& filePath, QObject* parent);
  ~DownloadTaskList() override;

  void setPrompter(Prompter* prompter);
  // Where the list's messages go; never null.
  Prompter* prompter() const;
  void setDownloadPolicy(const DownloadPolicy& policy);

  // The addresses in pasted text: one per non-empty line, trimmed; a line
  // that is not an http or https address goes to `rejected`.
  static QStringList addressesIn(const QString& text, QStringList* rejected = nullptr);

  // A new address (trimmed): refused with a message when a row has it
  // already; otherwise a row that starts its analysis, recorded in the file.
  DownloadTask* add(const QString& url);
  // At start: one row per item of the file. A file that can neither be read
  // nor be moved aside is told, and the run leaves it alone.
  void load();
  // At exit: every row stopped and written into its item.
  void saveAtExit();

  // Asks before a deletion when the settings say so: kind 1 a row's own
  // delete button, 2 the menu "Delete", 3 "Delete ALL". True to delete.
  bool confirmDelete(int kind);
  // Deletions, once confirmed. A task no longer in the list (it finished
  // meanwhile, or none was given) removes nothing; the count is still told.
  void removeOwn(DownloadTask* task);       // the row's own button: its files go too
  void removeSelected(DownloadTask* task);  // menu "Delete": files stay
  void removeAll();                         // menu "Delete ALL": files stay
  // A task's download finished into `path`: the file is handed on, the row
  // and its item go.
  void finish(DownloadTask* task, const QString& path);

  void pauseAll();
  void resumeAll();

  const QList<DownloadTask*>& tasks() const { return m_tasks; }
  int count() const { return m_tasks.size(); }
  bool contains(const DownloadTask* task) const;
  DownloadTask* find(const QString& url) const;
  DownloadTaskFile& file() { return m_file; }

 signals:
  void taskAdded(DownloadTask* task);
  // The task is out of the list; it is deleted later (never inside its own signal).
  void taskRemoved(DownloadTask* task);
  void emitDowningCount(int count);
  void emitChangeShowWindow();
  void emitOkBarInfo(QString filePath, QString pageUrl);

 private:
  DownloadTask* makeTask();
  void removeTask(DownloadTask* task);
  void reportCount(bool alwaysShowWindow);
  // The row's addresses, files and sizes in the file as they stand now.
  void record(DownloadTask* task);
  // Every row in the file: a row whose state was written before (or came
  // from a full item) with that state as it stands now, any other as its
  // address only.
  void write();
  void failed(const QString& reason);

  DownloadTaskFile m_file;
  QList<DownloadTask*> m_tasks;
  Prompter* m_prompter = nullptr;
  DownloadPolicy m_policy;
  bool m_havePolicy = false;
  bool m_loading = false;  // rows being restored from the file are not written back
  QSet<const DownloadTask*> m_recorded;  // rows whose item is full
  bool m_told = false;
  // The file could not be read at start: writing the rows there would put
  // only this run's downloads over whatever it holds.
  bool m_leftAlone = false;
};
