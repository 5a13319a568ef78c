#pragma once
// One download: a page address from analysis through the transfer of each
// segment and the joining to a finished file. Owns its analysis worker and
// its transfer; the row widget shows it and forwards the user's buttons.
// Every change of state goes through setState, which logs and emits.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "downloadinganalythread.h"
#include "downloadingdownthread.h"
#include "progressstate.h"
#include "resourceditem.h"

class Prompter;

class DownloadTask : public QObject {
  Q_OBJECT

 public:
  explicit DownloadTask(QObject* parent = nullptr);
  ~DownloadTask() override;

  // Who answers messages, the resource choice and the login (not owned;
  // default: the silent prompter).
  void setPrompter(Prompter* prompter);
  void setDownloadPolicy(const DownloadPolicy& policy);

  // A new address: analysis starts.
  void setURL(QString url);
  // Restored, never analysed: failed, Refresh analyses.
  void InitTaskUrl(QString url);
  // Restored after analysis: paused (failed when total is 0), resumes from
  // the files on disk.
  void InitAnylisisUrl(int resIndex, QString url, QStringList urlList, QStringList pathList,
                       QString fileName, quint64 received, quint64 total);

  void OnBtnPause();
  void OnBtnStart();
  void OnBtnRefresh();
  void setPause() { OnBtnPause(); }
  void setStart() { OnBtnStart(); }
  // The row's own delete button: only asks the list (emitDelete).
  void OnBtnDelete();
  // Stops everything for good after the user confirmed; with removeFiles
  // the part files, segment files and the unfinished output go too.
  void discard(bool removeFiles);
  void startDownload(QString path, QString url);
  // Program exit: analysis cancelled, transfer paused. Always true.
  bool MainWindowExit();

  bool IsPause() const { return m_state == StateAnalysisPaused || m_state == StateDownloadPaused; }
  bool IsStarting() const { return m_state == StateAnalysing || m_state == StateDownloading; }
  QProgressState getProgressState() const { return m_state; }
  QString getURL() const { return m_url; }
  QString getFileName() const { return m_videoPath; }
  QStringList getPathList() const { return m_pathList; }
  QStringList getAnylisisUrl() const { return m_urlList; }
  quint64 getTotalSize() const { return m_totalSize; }
  quint64 getReviceFileSize() const;
  int resourceIndex() const { return m_resIndex; }
  int currentIndex() const { return m_curIndex; }
  bool analysisFailed() const { return m_bAnalysisFailed; }
  bool downloadRestart() const { return m_bDownloadRestart; }

  // What the row shows.
  QString title() const { return m_title; }
  QString downInfo() const { return m_downInfo; }
  float percent() const { return m_percent; }
  bool joining() const;
  // Why the row failed, in words for the user; empty when it is not failed
  // or the cause is not known (a row restored failed).
  QString failReason() const { return m_failReason; }

  // Bytes of the download that lie on disk: finished segments, then the
  // current segment's part files.
  qint64 bytesOnDisk(int upToSegment) const;
  // A segment is complete when its file holds data and no part file of a
  // transfer is left beside it.
  static bool segmentComplete(const QString& path);

 signals:
  void stateChanged(int state);
  void progressChanged();
  void titleChanged(QString title);
  void emitDowningOK(QString filePath);
  void emitDelete();

 public slots:
  void AnalysisOK(VideoInfo* info, int state, QList<unsigned long> sizeList, IOstrelle* plugins);
  void OnShow();
  void combinOK(int result);
  void downOK(int result);
  void UpdateSize(qint64 size);

 private:
  void setState(QProgressState state);
  // The row fails for `reason`.
  void setFailed(const QString& reason);
  void setDownInfo(const QString& text);
  void ensureWorker();
  void runAnalysis();
  // The analysis ends in failure; `message` is shown (under `title`), and
  // the row gives it as its reason, or `reason` when there is no message.
  void failAnalysis(IOstrelle* plugins, VideoInfo** info, const QString& message = QString(),
                    const QString& title = QString(), const QString& reason = QString());
  bool takeFreshAddresses(VideoInfo* info);
  void joinSegments();
  void releaseNames();
  Prompter* prompter() const;

  int m_resIndex = -1;
  QString m_url;
  QString m_videoPath;
  QProgressState m_state = StateWaiting;
  bool m_bAnalysisFailed = false;
  bool m_bDownloadRestart = false;
  std::unique_ptr<DownloadingAnalyThread> m_analyThread;
  std::unique_ptr<DownloadingDownThread> m_downThread;
  quint64 m_totalSize = 0;
  qint64 m_baseSize = 0;
  QStringList m_pathList;
  QStringList m_urlList;
  QString m_curPath;
  QString m_curUrl;
  qint64 m_lastSize = 0;
  QString m_userName;
  QString m_password;
  int m_curIndex = 0;
  QString m_title;
  int m_tempIndex = 1;
  QList<ResourcedItem*> m_resList;
  QString m_downInfo;
  QString m_failReason;
  float m_percent = 0;
  // Every segment was on disk when the row was restored: Start joins.
  bool m_segmentsDone = false;
  // The media address was refused on a resume: the page is analysed again
  // for fresh addresses of the same files (once per failure).
  bool m_refreshingAddress = false;
  bool m_addressRefreshed = false;
  Prompter* m_prompter = nullptr;
  DownloadPolicy m_policy;
  bool m_havePolicy = false;
};
