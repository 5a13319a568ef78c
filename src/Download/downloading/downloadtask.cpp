#include "downloadtask.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include "Preferences/preferences.h"
#include "common/outputfolder.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "downloadnaming.h"
#include "downloadtexts.h"
#include "failurecause.h"

namespace {

constexpr int kPartCount = 5;

QString fromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

qint64 fileSize(const QString& path) {
  const QFileInfo info(path);
  return info.exists() ? info.size() : 0;
}

const char* stateName(QProgressState state) {
  switch (state) {
    case StateFailed: return "failed";
    case StateWaiting: return "waiting";
    case StateAnalysing: return "analysing";
    case StateAnalysisPaused: return "analysis paused";
    case StateDownloading: return "downloading";
    case StateDownloadPaused: return "download paused";
  }
  return "?";
}

}  // namespace

DownloadTask::DownloadTask(QObject* parent) : QObject(parent) {
  qRegisterMetaType<QProgressState>("QProgressState");
}

DownloadTask::~DownloadTask() {
  // The transfer goes first: its join may still be queued on the worker.
  m_downThread.reset();
  m_analyThread.reset();
  qDeleteAll(m_resList);
  releaseNames();
}

void DownloadTask::setPrompter(Prompter* prompter) {
  m_prompter = prompter;
  if (m_downThread) m_downThread->setPrompter(prompter);
}

void DownloadTask::setDownloadPolicy(const DownloadPolicy& policy) {
  m_policy = policy;
  m_havePolicy = true;
  if (m_downThread) m_downThread->setPolicy(policy);
}

Prompter* DownloadTask::prompter() const { return m_prompter ? m_prompter : silentPrompter(); }

void DownloadTask::setState(QProgressState state) {
  if (state != m_state) qDebug() << "download" << m_url << stateName(m_state) << "->" << stateName(state);
  if (state != StateFailed) m_failReason.clear();
  m_state = state;
  emit stateChanged(int(state));
}

void DownloadTask::setFailed(const QString& reason) {
  if (!reason.isEmpty()) qDebug().noquote() << "download" << m_url << "failed:" << reason;
  m_failReason = reason;
  setState(StateFailed);
}

void DownloadTask::setDownInfo(const QString& text) {
  m_downInfo = text;
  emit progressChanged();
}

bool DownloadTask::joining() const { return m_downThread && m_downThread->isJoining(); }

quint64 DownloadTask::getReviceFileSize() const {
  const qint64 received = m_baseSize + m_lastSize;
  return received < 0 ? 0 : quint64(received);
}

bool DownloadTask::segmentComplete(const QString& path) {
  return fileSize(path) > 0 && !QFile::exists(DownloadingDownThread::partFilePath(path, 0)) &&
         !QFile::exists(DownloadingDownThread::layoutFilePath(path));
}

qint64 DownloadTask::bytesOnDisk(int upToSegment) const {
  qint64 total = 0;
  for (int i = 0; i <= upToSegment && i < m_pathList.size(); ++i) {
    const QString& path = m_pathList.at(i);
    for (int k = 0; k < kPartCount; ++k) {
      const QString part = DownloadingDownThread::partFilePath(path, k);
      qDebug() << part;
      total += fileSize(part);
    }
    total += fileSize(path);
  }
  return total;
}

void DownloadTask::releaseNames() {
  downloadnaming::release(m_pathList);
  if (!m_videoPath.isEmpty()) downloadnaming::release(m_videoPath);
}

// ---------------------------------------------------------------- entry points

void DownloadTask::ensureWorker() {
  if (m_analyThread) return;
  m_analyThread.reset(new DownloadingAnalyThread(nullptr));
  m_analyThread->setUrl(m_url);
  m_analyThread->setDll_IOstrelle(CreateOstrelleHandle());
  // Emitted on this object's thread: the worker waits for the answer itself.
  connect(m_analyThread.get(), &DownloadingAnalyThread::showLoginDlg, this, &DownloadTask::OnShow);
  connect(m_analyThread.get(), &DownloadingAnalyThread::emitAnalysisOK, this,
          &DownloadTask::AnalysisOK);
  connect(m_analyThread.get(), &DownloadingAnalyThread::emitCombinFinish, this,
          &DownloadTask::combinOK);
}

void DownloadTask::runAnalysis() {
  ensureWorker();
  m_analyThread->stop();
  m_analyThread->start();
}

void DownloadTask::setURL(QString url) {
  m_url = url;
  setState(StateAnalysing);
  runAnalysis();
}

void DownloadTask::InitTaskUrl(QString url) {
  m_url = url;
  m_bAnalysisFailed = true;
  ensureWorker();
  setState(StateFailed);
}

void DownloadTask::InitAnylisisUrl(int resIndex, QString url, QStringList urlList,
                                   QStringList pathList, QString fileName, quint64 received,
                                   quint64 total) {
  m_url = url;
  if (total == 0) {
    m_bAnalysisFailed = true;
    setState(StateFailed);
  } else {
    setState(StateDownloadPaused);
  }
  ensureWorker();
  m_bDownloadRestart = true;
  m_totalSize = total;
  m_urlList = urlList;
  m_pathList = pathList;
  m_videoPath = fileName;
  for (const QString& path : m_pathList) downloadnaming::reserve(path);
  if (!m_videoPath.isEmpty()) downloadnaming::reserve(m_videoPath);
  if (!m_videoPath.isEmpty()) m_title = QFileInfo(m_videoPath).fileName();

  for (const QString& path : m_pathList) {
    if (QFile::exists(path)) continue;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      prompter()->showMessage(tr("Create file(%1) failed!").arg(path));
      continue;
    }
    file.close();
  }
  // The first segment that is not complete goes on; when every one is
  // complete the program ended while joining them, and Start joins again.
  int current = -1;
  for (int i = 0; i < m_pathList.size(); ++i) {
    if (!segmentComplete(m_pathList.at(i))) {
      current = i;
      break;
    }
  }
  m_segmentsDone = current < 0 && !m_pathList.isEmpty();
  if (current < 0) current = m_pathList.isEmpty() ? 0 : m_pathList.size() - 1;
  m_baseSize = bytesOnDisk(current);
  m_lastSize = 0;
  m_curIndex = current;
  m_curPath = m_pathList.value(current);
  m_curUrl = m_urlList.value(current);
  m_resIndex = resIndex;
  // A program that ended without its exit step wrote an older count than the
  // part files now hold: what lies on disk is what the row shows.
  if (m_baseSize > 0 && quint64(m_baseSize) > received) received = qMin(quint64(m_baseSize), total);
  m_percent = total ? float(double(received) * 100.0 / double(total)) : 0.f;
  setDownInfo(QStringLiteral("%1/%2 - %3kb/s")
                  .arg(QIAnyUtil::size2String(received), QIAnyUtil::size2String(total))
                  .arg(0));
}

// ---------------------------------------------------------------- transfer

void DownloadTask::startDownload(QString path, QString url) {
  m_curPath = path;
  m_curUrl = url;
  if (!m_downThread) {
    m_downThread.reset(new DownloadingDownThread(nullptr));
    m_downThread->setPrompter(m_prompter);
    if (m_havePolicy) m_downThread->setPolicy(m_policy);
    // The join of the parts is long file work: it runs on the worker.
    m_downThread->setJoinRunner(
        [this](DownloadingDownThread::JoinWork work, std::function<void(QString)> done) {
          ensureWorker();
          m_analyThread->runFileWork(std::move(work), std::move(done));
        });
    connect(m_downThread.get(), &DownloadingDownThread::emitDownOK, this, &DownloadTask::downOK);
    connect(m_downThread.get(), &DownloadingDownThread::emitDownloadSize, this,
            &DownloadTask::UpdateSize);
  }
  // What lies on disk now is the base; the transfer reports only what this
  // run adds, so nothing is counted twice however often it is paused.
  m_baseSize = bytesOnDisk(m_curIndex);
  m_lastSize = 0;
  m_downThread->StartDownload(path, url);
}

void DownloadTask::UpdateSize(qint64 size) {
  // A page that told no length: the server's answer tells it.
  if (m_totalSize == 0 && m_pathList.size() == 1 && m_downThread &&
      m_downThread->remoteLength() > 0)
    m_totalSize = quint64(m_downThread->remoteLength());
  const qint64 current = m_baseSize + size;
  m_percent = m_totalSize == 0 ? 0.f : float(qint64(double(current) * 100.0 / double(m_totalSize)));
  if (m_totalSize != 0 && current >= 0 && quint64(current) <= m_totalSize) {
    const qint64 speed = qMax<qint64>(0, size - m_lastSize);
    m_lastSize = size;
    setDownInfo(QStringLiteral("%1/%2 - %3/s")
                    .arg(QIAnyUtil::size2String(quint64(current)),
                         QIAnyUtil::size2String(m_totalSize), QIAnyUtil::size2String(quint64(speed))));
  } else {
    if (m_totalSize == 0) m_lastSize = size;
    setDownInfo(QStringLiteral("%1/%2 - %3/s")
                    .arg(QIAnyUtil::size2String(m_totalSize), QIAnyUtil::size2String(m_totalSize),
                         QIAnyUtil::size2String(0)));
  }
}

void DownloadTask::downOK(int result) {
  if (result < 0) {
    if (m_downThread && m_downThread->addressGone() && !m_addressRefreshed &&
        !m_urlList.isEmpty()) {
      // The media address expired: the page gives fresh ones for the same
      // files. Once per failure; the worker bounds its own retries.
      m_addressRefreshed = true;
      m_refreshingAddress = true;
      setState(StateAnalysing);
      runAnalysis();
      return;
    }
    m_bDownloadRestart = true;
    setFailed(m_downThread ? m_downThread->failureCause() : QString());
    return;
  }
  m_addressRefreshed = false;
  if (m_curIndex >= m_urlList.size() - 1) {
    joinSegments();
    return;
  }
  m_curIndex += 1;
  startDownload(m_pathList.value(m_curIndex), m_urlList.value(m_curIndex));
}

void DownloadTask::joinSegments() {
  ensureWorker();
  m_segmentsDone = false;
  setDownInfo(tr("Joining..."));
  m_analyThread->combineFiles(m_videoPath, m_pathList);
}

void DownloadTask::combinOK(int result) {
  if (result == 0) {
    qDebug() << "download finished:" << m_videoPath;
    emit emitDowningOK(m_videoPath);
    return;
  }
  // The row shows the failure at once; the message that waits for the user
  // comes over it.
  setFailed(QStringLiteral("The downloaded parts could not be joined into one file"));
  prompter()->showMessage(downloadtexts::kCombineFailed);
}

// ---------------------------------------------------------------- buttons

void DownloadTask::OnBtnPause() {
  const QProgressState before = m_state;
  if (m_state == StateDownloading) {
    setState(StateDownloadPaused);
  } else if (m_state == StateAnalysing) {
    setState(StateAnalysisPaused);
  } else {
    return;
  }
  if (before != StateDownloading) return;
  const int blank = m_downInfo.lastIndexOf(QLatin1Char(' '));
  setDownInfo(QStringLiteral("%1 0kb/s").arg(blank < 0 ? m_downInfo : m_downInfo.left(blank)));
  if (m_downThread) m_downThread->PauseDownload();
  m_baseSize += m_lastSize;
  m_lastSize = 0;
}

void DownloadTask::OnBtnStart() {
  if (m_state == StateDownloadPaused) {
    setState(StateDownloading);
  } else if (m_state == StateAnalysisPaused) {
    setState(StateAnalysing);
    return;
  } else {
    return;
  }
  if (m_segmentsDone) {
    // Every segment was complete at the restart: only the join was missing.
    // A multi-segment output that exists is what the interrupted join left.
    if (m_pathList.size() > 1 && QFile::exists(m_videoPath)) QFile::remove(m_videoPath);
    m_curIndex = m_pathList.size() - 1;
    joinSegments();
    return;
  }
  if (m_curPath.isEmpty()) {
    m_bDownloadRestart = false;
    m_bAnalysisFailed = true;
    setFailed(QStringLiteral("The address has not been analysed"));
    return;
  }
  startDownload(m_curPath, m_curUrl);
}

void DownloadTask::OnBtnRefresh() {
  if (m_bAnalysisFailed) {
    setState(StateAnalysing);
    m_bDownloadRestart = false;
    runAnalysis();
  } else if (m_bDownloadRestart) {
    setState(StateDownloadPaused);
    OnBtnStart();
  }
}

void DownloadTask::OnBtnDelete() { emit emitDelete(); }

void DownloadTask::discard(bool removeFiles) {
  if (m_analyThread) m_analyThread->cancel();
  if (m_downThread) {
    if (removeFiles)
      m_downThread->DeleteDownload();
    else
      m_downThread->PauseDownload();
  }
  if (removeFiles) {
    // Everything this row wrote is unfinished work: part files, the layout
    // and join files beside them, segment files and the output.
    for (const QString& path : m_pathList) {
      for (int k = 0; k < kPartCount; ++k)
        QFile::remove(DownloadingDownThread::partFilePath(path, k));
      QFile::remove(DownloadingDownThread::layoutFilePath(path));
      QFile::remove(DownloadingDownThread::joinFilePath(path));
      QFile::remove(path);
    }
    if (m_pathList.size() > 1 && !m_videoPath.isEmpty()) QFile::remove(m_videoPath);
  }
}

bool DownloadTask::MainWindowExit() {
  if (m_state == StateFailed) return true;
  if (m_analyThread && m_analyThread->isRunning()) m_analyThread->cancel();
  if (m_state == StateDownloading) {
    setState(StateDownloadPaused);
    if (m_downThread) m_downThread->PauseDownload();
  }
  return true;
}

// ---------------------------------------------------------------- login

void DownloadTask::OnShow() {
  qDebug() << "login asked on thread" << QThread::currentThreadId();
  m_userName.clear();
  m_password.clear();
  QString name, password;
  if (prompter()->askLogin(&name, &password)) {
    m_userName = name;
    m_password = password;
  }
  if (m_analyThread) m_analyThread->setNamePwd(m_userName, m_password);
}

// ---------------------------------------------------------------- analysis result

void DownloadTask::failAnalysis(IOstrelle* plugins, VideoInfo** info, const QString& message,
                                const QString& title, const QString& reason) {
  m_bAnalysisFailed = true;
  setFailed(!message.isEmpty() ? message
                               : !reason.isEmpty() ? reason
                                                   : QStringLiteral("No video could be found at the address"));
  if (plugins) {
    plugins->FreeVideoInfo(info);
    CloseOstrelleHandle(plugins);
  }
  if (!message.isEmpty()) {
    if (title.isEmpty())
      prompter()->showMessage(message);
    else
      prompter()->showTitledMessage(title, message);
  }
}

// The addresses of the analysis in segment order: the media address, or the
// play-list's values.
static QStringList addressesOf(VideoInfo* info, bool* ok) {
  QStringList out;
  *ok = true;
  if (!info) {
    *ok = false;
    return out;
  }
  if (info->kind == OSTRELLE_KIND_HTTP && !info->playList && info->url && *info->url) {
    out << QString::fromUtf8(info->url);
    return out;
  }
  for (tagSiteInfo* node = info->playList; node && node->value; node = node->next)
    out << QString::fromUtf8(node->value);
  if (out.isEmpty()) *ok = false;
  return out;
}

// Whether the analysis found anything to download: a media address, a
// play-list, or a stream path (which is refused later, with its own message).
static bool hasMedia(VideoInfo* info) {
  if (info->kind == OSTRELLE_KIND_RTMP && info->playPath && *info->playPath) return true;
  bool ok = false;
  addressesOf(info, &ok);
  return ok;
}

bool DownloadTask::takeFreshAddresses(VideoInfo* info) {
  bool ok = false;
  const QStringList fresh = addressesOf(info, &ok);
  if (!ok || fresh.size() != m_pathList.size()) return false;
  m_urlList = fresh;
  if (info->length > 0 && m_pathList.size() == 1) m_totalSize = quint64(info->length);
  return true;
}

void DownloadTask::AnalysisOK(VideoInfo* info, int state, QList<unsigned long> sizeList,
                              IOstrelle* plugins) {
  if (m_refreshingAddress) {
    m_refreshingAddress = false;
    if (state == 0 && takeFreshAddresses(info)) {
      if (plugins) plugins->FreeVideoInfo(&info);
      setState(StateDownloading);
      startDownload(m_pathList.value(m_curIndex), m_urlList.value(m_curIndex));
      return;
    }
    // The page no longer gives the same files: a new analysis from scratch
    // on Refresh.
    m_bDownloadRestart = false;
    failAnalysis(plugins, &info, QString(), QString(), failurecause::addressRefused());
    return;
  }
  // 1. Failed analysis.
  if (state != 0 || !info) {
    if (state == OSTRELLE_RESULT_LOGIN_FAILED)
      failAnalysis(plugins, &info, downloadtexts::kLoginFailed, downloadtexts::kLoginFailedTitle);
    else if (state < 0)
      failAnalysis(plugins, &info, QString(), QString(), QStringLiteral("The page could not be analysed"));
    else
      failAnalysis(plugins, &info);
    return;
  }
  // A page without media has nothing to offer: no resource dialog with an
  // empty row, the row fails at once with the message the choice would end in.
  if (!hasMedia(info)) {
    const bool noAddress = info->kind == OSTRELLE_KIND_HTTP && !info->playList;
    if (noAddress)
      failAnalysis(plugins, &info, downloadtexts::kAnalysisFailed);
    else
      failAnalysis(plugins, &info, downloadtexts::kUrlError, downloadtexts::kErrorTitle);
    return;
  }
  // 2.-4. Length, title, extension, the one resource.
  m_totalSize = info->length > 0 ? quint64(info->length) : 0;
  const QString title = downloadnaming::cleanTitle(fromUtf8(info->title));
  QString extension = downloadnaming::cleanExtension(fromUtf8(info->format));
  if (extension.isEmpty() && info->url) {
    // No format from the script: the media address's own extension.
    extension = downloadnaming::cleanExtension(
        QFileInfo(QUrl(QString::fromUtf8(info->url)).path()).suffix());
  }
  qDeleteAll(m_resList);
  m_resList.clear();
  m_resList.append(new ResourcedItem(title, extension,
                                     sizeList.isEmpty() ? 0 : qint64(sizeList.first())));
  // 5.-6. Choice and folder.
  QString folder = Preferences::s_DownloadPath;
  QPointer<DownloadTask> self(this);
  const int index = prompter()->chooseResource(m_url, &m_resList, &folder);
  if (!self) {
    if (plugins) plugins->FreeVideoInfo(&info);
    return;
  }
  m_resIndex = index;
  // An empty or relative folder would put the file at the root or wherever
  // the program was started.
  QString folderProblem;
  const bool folderReady = outputfolder::prepare(folder, QStringLiteral("download"), &folderProblem);
  // 7. Nothing chosen.
  if (m_resIndex < 0 || m_resIndex >= m_resList.size()) {
    m_resIndex = -1;
    failAnalysis(plugins, &info, QString(), QString(), QStringLiteral("Nothing was chosen to download"));
    return;
  }
  if (!folderReady) {
    failAnalysis(plugins, &info, folderProblem);
    return;
  }
  // A second analysis of the same row lets go of the names of the first.
  releaseNames();
  m_pathList.clear();
  m_urlList.clear();
  // 8.-9. Target and display name.
  const downloadnaming::Target target = downloadnaming::reserveTarget(folder, title, extension);
  m_videoPath = target.path;
  m_title = target.title;
  emit titleChanged(m_title);
  // 11. Single media address.
  QString address;
  if (info->kind == OSTRELLE_KIND_RTMP && info->playPath && *info->playPath) {
    failAnalysis(plugins, &info, downloadtexts::kAnalysisFalied);
    return;
  }
  if (info->kind == OSTRELLE_KIND_HTTP && !info->playList) {
    if (!info->url || !*info->url) {
      failAnalysis(plugins, &info, downloadtexts::kAnalysisFailed);
      return;
    }
    address = QString::fromUtf8(info->url);
  }
  if (!address.isEmpty()) {
    m_urlList << address;
    m_pathList << m_videoPath;
  } else {
    // 13. Play-list.
    if (!info->playList || !info->playList->value) {
      m_bDownloadRestart = true;
      failAnalysis(plugins, &info, downloadtexts::kUrlError, downloadtexts::kErrorTitle);
      return;
    }
    for (tagSiteInfo* node = info->playList; node && node->value; node = node->next) {
      const QString segment = downloadnaming::reserveSegment(folder, &m_tempIndex, extension);
      QFile file(segment);
      if (!file.open(QIODevice::WriteOnly)) {
        downloadnaming::release(segment);
        failAnalysis(plugins, &info, downloadtexts::kCreateFileFailed);
        return;
      }
      file.close();
      m_pathList << segment;
      m_urlList << QString::fromUtf8(node->value);
    }
  }
  // 14. Start.
  if (m_pathList.size() != m_urlList.size() || m_pathList.isEmpty()) {
    failAnalysis(plugins, &info, downloadtexts::kUrlPathMismatch);
    return;
  }
  if (plugins) plugins->FreeVideoInfo(&info);
  setState(StateDownloading);
  m_curIndex = 0;
  m_baseSize = 0;
  m_lastSize = 0;
  m_percent = 0;
  startDownload(m_pathList.first(), m_urlList.first());
}
