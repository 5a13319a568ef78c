#pragma once
// One media file fetched over HTTP in five byte ranges into the part files
// "<target>_0" to "<target>_4", resumed from what they hold, and joined into
// the target. Not a thread: a QObject on the main thread driven by its own
// network access and a once-a-second progress timer.
//
// The outcome of a run reaches the owner once through emitDownOK: 1 when the
// target holds the whole remote file and the part files are gone, -1 when the
// run gave up (nothing more is emitted for that run afterwards).
//
// Only an answer that starts exactly where the part asked and stays inside
// its range is stored (a server that sends less of a range is asked for the
// rest). A server without a usable length, or one that ignores or garbles
// ranges, is read as one stream into part 0. The remote length is kept
// beside the parts, so a file that changed between runs is fetched anew
// rather than spliced. The join writes a temporary file, syncs it and
// renames it over the target before any part is removed. While five ranges
// arrive, each stored byte also goes to its place in that temporary file,
// so the join copies only what earlier runs left in the parts; the parts
// stay the record a later run resumes from.
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <unistd.h>

#include <array>
#include <functional>
#include <memory>

#include "common/processmemory.h"
#include "silencewatch.h"

class Prompter;
class QAuthenticator;
class QFile;
class QNetworkReply;
class QTimer;

// Time-outs and waits of a transfer.
struct DownloadPolicy {
  // A request that receives nothing this long is given up and asked again;
  // counted in the transfer's own ticks, and doubled for a part each time
  // its request timed out (SilenceWatch), so a busy machine does not cut
  // short a wait the server would have answered.
  int transferTimeoutMs = 30000;
  int firstRetryDelayMs = 500;    // wait before the first re-request of a part; doubles
  int maxRetryDelayMs = 30000;
  int maxRetryAfterMs = 120000;   // a server's Retry-After is honoured up to this
  // Re-requests of a run made without asking. A part's re-requests stop
  // counting once it stores bytes again: a cut connection that was resumed
  // does not build up towards the question, however slow the machine.
  int silentRetries = 10;
  int maxRestarts = 3;            // fresh starts of a run after the remote file changed
  // Makes the joined file durable before it is renamed over the target: 0
  // on success, as fsync. A seam for tests that need a sync to fail.
  int (*syncFile)(int fd) = ::fsync;
};

class DownloadingDownThread : public QObject {
  Q_OBJECT

 public:
  explicit DownloadingDownThread(QObject* parent = nullptr);
  // The manager argument is not used: every object has its own network access.
  DownloadingDownThread(QNetworkAccessManager* manager, QObject* parent);
  ~DownloadingDownThread() override;

  // Starts or resumes the transfer of `url` into `filePath`. Returns at once;
  // the length is asked for asynchronously.
  void StartDownload(QString filePath, QString url);
  // Stops the run and keeps the part files for a later StartDownload.
  void PauseDownload();
  // Stops the run and removes the part files and the target.
  void DeleteDownload();

  void setUrlList(QStringList list) { m_urlList = list; }
  void setPathList(QStringList list) { m_pathList = list; }
  void setStop(QStringList list) { m_stop = true; m_pathList = list; }
  void setExit(bool value) { m_exit = value; }
  bool getExitFlag() const { return m_exit; }
  void setThreadIsRuning(bool value) { m_threadIsRuning = value; }
  bool getThreadIsRuning() const { return m_threadIsRuning; }
  void setNUmber(int number) { m_number = number; }
  void setFileName(QString name) { m_fileName = name; }
  void OnExecute() {}

  // Who answers messages and the "Failed" question (default: the silent
  // prompter, which shows nothing and answers no; the page host hands in the
  // message-box prompter).
  // Not owned.
  void setPrompter(Prompter* prompter);
  void setPolicy(const DownloadPolicy& policy) { m_policy = policy; }

  // Where the join of the five parts runs. The runner calls `work` on a
  // thread of its choice and then `done` with its result on this object's
  // thread. Without a runner the join runs here, synchronously.
  using JoinWork = std::function<QString()>;  // empty text = joined
  using JoinRunner = std::function<void(JoinWork work, std::function<void(QString)> done)>;
  void setJoinRunner(JoinRunner runner) { m_joinRunner = std::move(runner); }
  // True while the joined parts are being written to the target.
  bool isJoining() const { return m_joining; }
  // The last run failed because the server refused the media address
  // (401, 403, 404 or 410): asking again will not help, a new address may.
  bool addressGone() const { return m_addressGone; }
  // Why the last run gave up, in words for the user ("No room left in
  // <folder>", ...); empty until a run gives up, and again once one starts.
  QString failureCause() const { return m_failureCause; }
  // The remote length of the current run, -1 while unknown.
  qint64 remoteLength() const { return m_length; }
  // Nothing of a run is left to come: no run going, no progress timer, no
  // join and no call scheduled for later. Until the next start nothing more
  // is emitted, so an owner (or a test) may look at the end result now.
  bool isSettled() const;
  // Re-requests held back while the "Failed" question is open.
  int retriesWaitingForAnswer() const { return m_waitingForAnswer.size(); }

  // "<target>_<k>" for k = 0..4.
  static QString partFilePath(const QString& target, int k);
  // The small file beside the part files that records the remote length and
  // how the parts divide it, so that a changed remote file is noticed.
  static QString layoutFilePath(const QString& target);
  // The temporary file a join writes before it is renamed over the target.
  static QString joinFilePath(const QString& target);

 signals:
  void emitDownOK(int state);
  // Once a second while a run transfers: the bytes stored in the part files
  // by this run (what was on disk before the run is not counted).
  void emitDownloadSize(qint64 size);
  void emitUpProgress(qint64 done, qint64 total);

 public slots:
  void OnDownloadFished();
  void OnReadyRead();
  void OnUpdateProgress(qint64 byteRead, qint64 byteTotal);
  void timerDone();
  void OnAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator);
  void OnsslErrors(QNetworkReply* reply, QList<QSslError> errors);

 private:
  enum class Mode { Ranged, Single };
  enum class Verdict { Pending, Accepted, Rejected };

  // What is known about the current request of one part.
  struct PartRequest {
    Verdict verdict = Verdict::Pending;
    qint64 askedFirst = 0;   // offset in the file of the first byte asked for
    bool asked = false;      // a Range header was sent
    int failures = 0;        // consecutive failed requests of this part
    int counted = 0;         // its re-requests in m_retryCount since it last stored bytes
    // What the accepted answer promised: its last byte and the file's total
    // length (-1 when not told). A server may send less of a range than was
    // asked for; the rest is then asked for again.
    qint64 answerLast = -1;
    qint64 answerTotal = -1;
  };

  void init();
  void endRun();                 // aborts every request of the run, closes files
  void releaseReply(QNetworkReply* reply);
  void onHeadFinished();
  void beginTransfer(qint64 headLength);
  bool openParts();
  void requestPart(int k);
  void startWatches();  // the progress reports and the silence watch of a run
  void onSilent(int k);
  void RetryDownload(QNetworkReply* reply, QFile* file, int index);
  void scheduleRetry(int k, const QString& error, int delayMs);
  void retryNow(int k, const QString& error, quint64 run);
  void retryWaiting();
  bool judge(int k, QNetworkReply* reply);
  bool storeAvailable(int k, QNetworkReply* reply);  // false when the run ended
  void switchToSingle(bool rangesBroken);
  void restartFresh();
  void partComplete(int k);
  void join();
  void joinDone(quint64 run, const QString& error, const QString& cause);
  // What the join is given: the parts' lengths and, when the run wrote its
  // bytes into the join's file as they came (the mirror), where in each part
  // the mirrored bytes begin; the bytes before that are copied by the join.
  struct JoinPlan {
    bool single = false;
    std::array<qint64, 5> lengths{};
    std::shared_ptr<int> mirror;  // the mirror's open descriptor (closed with the last copy), or none
    std::array<qint64, 5> mirroredFrom{};
  };
  // The join itself: parts (all of their expected lengths) into the target
  // through a temporary file, synced, renamed, parts removed. Touches no
  // member: it may run on another thread. On failure `cause` gets the words
  // for the user.
  static QString joinFiles(const QString& target, const JoinPlan& plan, int (*syncFile)(int),
                           QString* cause);
  void openMirror();
  void writeMirror(int k, qint64 partOffset, const QByteArray& data);
  void dropMirror(bool remove);
  // Gives the run up: the owner is told (emitDownOK(-1)), with `cause` kept
  // for it, and then `message` (if any) is shown.
  void fail(const QString& message, const QString& cause);
  void succeed();
  qint64 expectedLength(int k) const;
  qint64 onDisk(int k) const;
  qint64 firstByte(int k) const;  // the offset in the file of the first byte of part k
  bool answerCompleteButShort(int k, QNetworkReply* reply) const;
  int indexOf(QObject* reply) const;
  int writeLayout();  // 0, or the error number of the failed write
  bool readLayout(qint64* length, Mode* mode) const;
  void removePartFiles();
  QNetworkRequest makeRequest() const;
  Prompter* prompter() const;
  // Calls `call` on this object's thread after `ms`, counted as scheduled
  // until it ran (it is dropped with this object).
  void later(int ms, std::function<void()> call);

  // First, so it goes last: once the network thread has gone, the memory
  // it freed goes back to the system.
  processmemory::ReleaseFreedOnDestruction m_releaseFreedAtEnd;
  int m_number = 0;
  QString m_fileName;
  bool m_exit = false;
  bool m_stop = false;
  bool m_threadIsRuning = false;
  QNetworkAccessManager m_manager;
  QList<QNetworkReply*> m_replies;
  QList<QFile*> m_files;
  qint64 m_finishFileNum = 0;
  int m_retryCount = 0;
  QTimer* m_timer = nullptr;
  SilenceWatch m_silence{5, this};
  qint64 m_received[5] = {0, 0, 0, 0, 0};
  QString m_filePath;
  bool m_isPause = false;
  qint64 m_partSize = 0;
  QFile* m_targetFile = nullptr;
  QUrl m_url;
  QStringList m_urlList;
  QStringList m_pathList;

  // Run bookkeeping: every callback carries the run it belongs to, and a run
  // that ended (pause, delete, give up, complete, restart) ignores the rest.
  quint64 m_run = 0;
  bool m_active = false;
  QNetworkReply* m_headReply = nullptr;
  QString m_startUrl;
  Mode m_mode = Mode::Ranged;
  qint64 m_length = -1;          // the remote length, -1 when unknown
  bool m_rangesBroken = false;   // the server answers ranges wrongly: stream without Range
  int m_restarts = 0;
  std::array<PartRequest, 5> m_part;
  bool m_asking = false;         // the "Failed" question is open
  int m_scheduled = 0;           // calls made with later() that have not run yet
  QList<QPair<int, QString>> m_waitingForAnswer;
  Prompter* m_prompter = nullptr;
  DownloadPolicy m_policy;
  JoinRunner m_joinRunner;
  bool m_joining = false;
  // The join's file, written alongside the part files during a ranged run,
  // so that the join only copies what earlier runs left in the parts and the
  // disk has most of the file before the join syncs it. -1 when there is
  // none (single stream, or it could not be written: the join copies all).
  int m_mirrorFd = -1;
  QString m_mirrorPath;
  std::array<qint64, 5> m_mirrorFrom{};  // part k's bytes from here on are in the mirror
  qint64 m_mirrorUnflushed = 0;          // mirrored bytes whose writing out was not started yet
  bool m_addressGone = false;
  QString m_failureCause;
  // The run's first stored bytes and first size report, told once to the
  // debug log: where the time of a download goes.
  bool m_storedAny = false;
  bool m_reportedAny = false;
  // A join that completed after its run was paused: the next start of the
  // same target reports it done instead of fetching it again.
  QString m_joinedWhilePaused;
};
