#pragma once
// The analysis and joining worker of one download row. A run either hands
// the row's page address to the site plug-in (with retries and the login
// callback) and reports the result, or joins the downloaded segment files
// into the output file. Runs happen on a thread of their own; everything the
// row sees (signals, the login request) happens on the row's thread.
//
// Connect the signals with the default connection type: they are emitted on
// the thread that owns the worker (a blocking-queued connection from there
// to an object of the same thread would wait for itself for ever). While showLoginDlg() is being handled the
// analysis waits; the handler answers with setNamePwd() (an unanswered
// request is answered when the handler returns, with whatever was set last).
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "ostrelle.h"
#include "qutilthread.h"

typedef tagVideoInfo VideoInfo;
struct AnalysisLogin;

// The login callback handed to InternetGetVideoUrl: asks the row for a name
// and a password and stores them as malloc'd UTF-8 strings. `ctx` is the
// context the worker passed with the call.
int callBack(char** user, char** pwd, void* ctx);

class DownloadingAnalyThread : public QObject, public QUtilThread {
  Q_OBJECT

 public:
  explicit DownloadingAnalyThread(QObject* parent = nullptr);
  ~DownloadingAnalyThread() override;

  void setUrl(QString url) { m_Url = url; }
  void setDll_IOstrelle(IOstrelle* table) { m_pPlugins = table; }
  void setNamePwd(QString name, QString pwd);
  QString getUserName() const { return m_UserName; }
  QString getPwd() const { return m_Pwd; }
  void sendSignal() { emit showLoginDlg(); }
  // As QUtilThread::start. When no thread can be made the row still hears of
  // a failed run: emitAnalysisOK(nullptr, -1, {}, table) or emitCombinFinish(-1).
  bool start();
  // Joins `files` (at least one) into `out` on the worker's thread.
  void combineFiles(QString out, QStringList files);
  // Runs long file work (the join of a transfer's parts) on the worker's
  // thread and hands its result to `done` on the worker's own thread; an
  // abandoned run never calls `done`.
  void runFileWork(std::function<QString()> work, std::function<void(QString)> done);

  // Plug-in calls made by the analysis, serialised across all workers of the
  // process (the plug-in keeps the state of a call in process-wide variables).
  static constexpr int kMaxTries = 5;

  // Name of the list file of a concatenating join: "<out without its last
  // extension>.tmp", or "...(n).tmp" with the first n whose name is free.
  static QString listFileFor(const QString& out);
  // One line of that list file for `path`: "file '<path>'\r\n" with the path
  // as it stands; the plug-in escapes its quotes for ffmpeg.
  static QByteArray listLine(const QString& path);

 signals:
  void showLoginDlg();
  void emitAnalysisOK(VideoInfo* info, int state, QList<unsigned long> size, IOstrelle* plugins);
  void emitCombinFinish(int state);

 protected:
  std::function<void()> makeRun(const std::shared_ptr<Run>& run) override;
  // A login request still open while the row waits for the run (the wait can
  // only be from inside the row's own login handler) is refused.
  void releaseWaitingRun() override;
  // A run still waiting for the plug-in while another row's run holds it
  // (that run may wait for its login dialog, open further down the caller's
  // stack) is abandoned rather than waited for.
  bool abandonHeldUpRun(Run& run) override;

 private:
  friend struct AnalysisLogin;
  std::function<void()> analysisRun(const std::shared_ptr<Run>& run);
  std::function<void()> joinRun(const std::shared_ptr<Run>& run);
  void onLoginRequest(const std::shared_ptr<AnalysisLogin>& login);
  void answerLogin(const QString& name, const QString& pwd);

  QString m_Url;
  QList<unsigned long> m_SizeList;
  VideoInfo* m_pVideoInfo = nullptr;
  IOstrelle* m_pPlugins = nullptr;
  bool m_bCombine = false;
  QString m_OutFile;
  QString m_SecondFile;
  QString m_ListFile;
  QStringList m_FileList;
  QString m_UserName;
  QString m_Pwd;
  int m_nFormat = -1;

  std::function<QString()> m_fileWork;
  std::function<void(QString)> m_fileWorkDone;

  std::shared_ptr<AnalysisLogin> m_pendingLogin;  // the request showLoginDlg is about
};
