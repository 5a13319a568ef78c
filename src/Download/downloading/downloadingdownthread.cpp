#include "downloadingdownthread.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/prompter.h"
#include "downloadranges.h"
#include "failurecause.h"

using namespace downloadranges;

namespace {

constexpr qint64 kJoinChunk = 1 << 20;
// Bytes the network layer may hold for one request before it stops reading
// the socket; keeps memory flat when the disk is slower than the network.
constexpr qint64 kReadBuffer = 1 << 20;
// Mirrored bytes after which their writing out to disk is started, so the
// join's sync finds little left to write.
constexpr qint64 kMirrorFlushStep = 16 << 20;

// The failures below keep the system's error number: the user is told a
// full disk or a locked folder from it, never from a message's words.

// Writes all of `data` at `offset`, or at the end of a file opened for
// appending when `offset` is -1. 0, or the error number of the write that
// could not go on (a full disk takes part of a write, then refuses the rest).
int writeAll(int fd, const char* data, qint64 length, qint64 offset) {
  while (length > 0) {
    const ssize_t n = offset < 0 ? ::write(fd, data, size_t(length))
                                 : ::pwrite(fd, data, size_t(length), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    length -= n;
    if (offset >= 0) offset += n;
  }
  return 0;
}

// Opens `file` for appending, creating it; 0 or the error number. The
// system is asked first: QFile keeps only the words of a failure.
int openForAppend(QFile* file) {
  const int fd = ::open(QFile::encodeName(file->fileName()).constData(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
    return errno ? errno : EIO;  // changed in between: as near as the system tells
  return 0;
}

// Replaces the file at `path` with `bytes` in one step: a file beside it is
// written, synced and renamed over it, so a killed run leaves the old file
// or the new one. 0 or the error number.
int replaceFile(const QString& path, const QByteArray& bytes) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray temp = target + ".new";
  ::unlink(temp.constData());
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int error = writeAll(fd, bytes.constData(), bytes.size(), 0);
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.constData(), target.constData()) != 0) error = errno;
  if (error) ::unlink(temp.constData());
  return error;
}

// A new, empty file of ours at the join's path. What lay there (what a
// killed run left, a link to some other file) is removed, never written
// through; a folder there makes it fail.
int createJoinFile(const QByteArray& path) {
  ::unlink(path.constData());
  return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// Owns a descriptor: closed when the last copy goes.
std::shared_ptr<int> closingFd(int fd) {
  return std::shared_ptr<int>(new int(fd), [](int* held) {
    ::close(*held);
    delete held;
  });
}

enum class CopyResult { Done, ReadFailed, WriteFailed };

// Copies `length` bytes from `in` at `inOffset` to `out` at `outOffset`: in
// the kernel where the file system can, else through a buffer (which also
// tells a failed read from a failed write, whose error number goes to
// `writeError`).
CopyResult copyRange(int in, qint64 inOffset, int out, qint64 outOffset, qint64 length,
                     int* writeError) {
  while (length > 0) {
    loff_t from = inOffset, to = outOffset;
    const ssize_t n = ::copy_file_range(in, &from, out, &to, size_t(length), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    inOffset += n;
    outOffset += n;
    length -= n;
  }
  QByteArray buffer(int(std::min<qint64>(length, kJoinChunk)), Qt::Uninitialized);
  while (length > 0) {
    const ssize_t n = ::pread(in, buffer.data(), size_t(std::min<qint64>(length, buffer.size())),
                              off_t(inOffset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CopyResult::ReadFailed;
    *writeError = writeAll(out, buffer.constData(), n, outOffset);
    if (*writeError) return CopyResult::WriteFailed;
    inOffset += n;
    outOffset += n;
    length -= n;
  }
  return CopyResult::Done;
}

}  // namespace

DownloadingDownThread::DownloadingDownThread(QObject* parent) : QObject(parent) { init(); }

DownloadingDownThread::DownloadingDownThread(QNetworkAccessManager* /*manager*/, QObject* parent)
    : QObject(parent) {
  init();
}

void DownloadingDownThread::init() {
  m_timer = new QTimer(this);
  connect(m_timer, SIGNAL(timeout()), this, SLOT(timerDone()));
}

DownloadingDownThread::~DownloadingDownThread() {
  endRun();
  delete m_targetFile;
  m_targetFile = nullptr;
}

void DownloadingDownThread::setPrompter(Prompter* prompter) { m_prompter = prompter; }

bool DownloadingDownThread::isSettled() const {
  return !m_active && !m_timer->isActive() && !m_silence.isActive() && !m_joining &&
         m_scheduled == 0;
}

void DownloadingDownThread::later(int ms, std::function<void()> call) {
  ++m_scheduled;
  QTimer::singleShot(ms, this, [this, call = std::move(call)] {
    --m_scheduled;
    call();
  });
}

Prompter* DownloadingDownThread::prompter() const {
  return m_prompter ? m_prompter : silentPrompter();
}

QString DownloadingDownThread::partFilePath(const QString& target, int k) {
  return target + tr("_%1").arg(k);
}

QString DownloadingDownThread::layoutFilePath(const QString& target) {
  return target + QStringLiteral("_layout");
}

QString DownloadingDownThread::joinFilePath(const QString& target) {
  return target + QStringLiteral("_joining");
}

// ---------------------------------------------------------------- runs

void DownloadingDownThread::releaseReply(QNetworkReply* reply) {
  // Disconnected first: an aborted request reports its end at once, and that
  // end must not be taken for a failure of the current run.
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
}

void DownloadingDownThread::endRun() {
  m_active = false;
  ++m_run;
  if (m_headReply) {
    releaseReply(m_headReply);
    m_headReply = nullptr;
  }
  for (QNetworkReply* reply : m_replies)
    if (reply) releaseReply(reply);
  m_replies.clear();
  for (QFile* file : m_files) {
    if (!file) continue;
    file->close();
    delete file;
  }
  m_files.clear();
  if (m_timer) m_timer->stop();
  m_silence.stop();
  m_waitingForAnswer.clear();
  // A mirror the join did not take is of no use to a later run.
  dropMirror(true);
}

void DownloadingDownThread::openMirror() {
  dropMirror(true);
  m_mirrorUnflushed = 0;
  // A join of an earlier run may still be writing this file on the worker.
  if (m_joining) return;
  m_mirrorPath = joinFilePath(m_filePath);
  m_mirrorFd = createJoinFile(QFile::encodeName(m_mirrorPath));
  // Without it the join copies every byte, as it does for a single stream.
  if (m_mirrorFd < 0) qDebug() << "no mirror" << m_mirrorPath << std::strerror(errno);
}

void DownloadingDownThread::writeMirror(int k, qint64 partOffset, const QByteArray& data) {
  if (m_mirrorFd < 0) return;
  if (const int error = writeAll(m_mirrorFd, data.constData(), data.size(), firstByte(k) + partOffset)) {
    // Only the join's head start is lost: the join copies these bytes from
    // the parts, and a disk still full then fails the join with its cause.
    qDebug() << "mirror write failed" << m_mirrorPath << std::strerror(error);
    dropMirror(true);
    return;
  }
  m_mirrorUnflushed += data.size();
  if (m_mirrorUnflushed >= kMirrorFlushStep) {
    // Only starts the writing; the join's sync waits for it and reports errors.
    ::sync_file_range(m_mirrorFd, 0, 0, SYNC_FILE_RANGE_WRITE);
    m_mirrorUnflushed = 0;
  }
}

void DownloadingDownThread::dropMirror(bool remove) {
  if (m_mirrorFd < 0) return;
  ::close(m_mirrorFd);
  m_mirrorFd = -1;
  if (remove) QFile::remove(m_mirrorPath);
}

QNetworkRequest DownloadingDownThread::makeRequest() const {
  QNetworkRequest request;
  request.setUrl(m_url);
  // Byte offsets only mean something in the identity encoding.
  request.setRawHeader("Accept-Encoding", "identity");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  return request;
}

void DownloadingDownThread::startWatches() {
  m_timer->start(1000);
  const quint64 run = m_run;
  m_silence.start(m_policy.transferTimeoutMs, [this, run](int k) {
    if (run == m_run && m_active) onSilent(k);
  });
}

void DownloadingDownThread::onSilent(int k) {
  QNetworkReply* reply = m_replies.value(k);
  if (!reply) return;
  qDebug() << "part" << k << "heard nothing within its time-out; asked again with"
           << m_silence.limitOf(k) << "ms to answer";
  // Ends the request at once: its end is handled as any failed request's.
  reply->abort();
}

void DownloadingDownThread::StartDownload(QString filePath, QString url) {
  qDebug() << "StartDownload" << filePath << url;
  endRun();
  m_addressGone = false;
  m_failureCause.clear();
  if (!m_joinedWhilePaused.isEmpty() && m_joinedWhilePaused == filePath) {
    m_joinedWhilePaused.clear();
    m_filePath = filePath;
    const quint64 run = m_run;
    m_active = true;
    later(0, [this, run] {
      if (run == m_run && m_active) succeed();
    });
    return;
  }
  m_joinedWhilePaused.clear();
  m_isPause = false;
  m_finishFileNum = 0;
  m_retryCount = 0;
  m_restarts = 0;
  m_rangesBroken = false;
  for (qint64& received : m_received) received = 0;

  m_filePath = filePath;
  m_startUrl = url;
  delete m_targetFile;
  m_targetFile = new QFile(filePath);
  if (!m_targetFile->exists() && m_targetFile->open(QIODevice::WriteOnly)) m_targetFile->close();

  m_url = QUrl(url, QUrl::TolerantMode);
  m_active = true;

  QNetworkRequest head = makeRequest();
  // Before the parts are asked the silence watch does not run: the network
  // layer's own limit bounds the wait for the length.
  head.setTransferTimeout(m_policy.transferTimeoutMs);
  // The length must be the media's, not that of a redirect answer.
  head.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    QNetworkRequest::NoLessSafeRedirectPolicy);
  m_headReply = m_manager.head(head);
  const quint64 run = m_run;
  connect(m_headReply, &QNetworkReply::finished, this, [this, run] {
    if (run == m_run && m_active) onHeadFinished();
  });
}

void DownloadingDownThread::onHeadFinished() {
  QNetworkReply* reply = m_headReply;
  m_headReply = nullptr;
  qint64 length = -1;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
    if (reply->hasRawHeader("Content-Length")) {
      bool ok = false;
      length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
      // Many servers answer HEAD with 0 for content they only make on GET;
      // an empty file is then told by the stream itself, never assumed.
      if (!ok || length <= 0) length = -1;
    }
    // Ask the parts where the redirects of the HEAD request led.
    if (reply->url().isValid()) m_url = reply->url();
  }
  qDebug() << "Total file size is:" << length;
  reply->disconnect(this);
  reply->deleteLater();
  if (status == 401 || status == 403 || status == 404 || status == 410) {
    m_addressGone = true;
    fail(QString(), failurecause::addressRefused());
    return;
  }
  beginTransfer(length);
}

bool DownloadingDownThread::readLayout(qint64* length, Mode* mode) const {
  QFile file(layoutFilePath(m_filePath));
  if (!file.open(QIODevice::ReadOnly)) return false;
  bool haveLength = false, haveMode = false;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (line.startsWith("length=")) {
      *length = line.mid(7).toLongLong(&haveLength);
    } else if (line == "mode=ranged") {
      *mode = Mode::Ranged;
      haveMode = true;
    } else if (line == "mode=single") {
      *mode = Mode::Single;
      haveMode = true;
    }
  }
  return haveLength && haveMode;
}

int DownloadingDownThread::writeLayout() {
  const QString path = layoutFilePath(m_filePath);
  const int error = replaceFile(path, "length=" + QByteArray::number(m_length) + "\nmode=" +
                                          (m_mode == Mode::Ranged ? "ranged" : "single") + "\n");
  if (error) qDebug() << "cannot write" << path << std::strerror(error);
  return error;
}

void DownloadingDownThread::removePartFiles() {
  if (m_filePath.isEmpty()) return;
  // Last part first: a part 0 that is left behind still starts the file.
  for (int k = kPartCount - 1; k >= 0; --k) QFile::remove(partFilePath(m_filePath, k));
  QFile::remove(layoutFilePath(m_filePath));
  QFile::remove(joinFilePath(m_filePath));
}

qint64 DownloadingDownThread::expectedLength(int k) const {
  if (m_mode == Mode::Ranged) return expectedPartLength(m_length, k);
  return k == 0 ? m_length : 0;
}

qint64 DownloadingDownThread::firstByte(int k) const {
  return m_mode == Mode::Ranged ? partFirstByte(m_partSize, k) : 0;
}

// An accepted range answer that delivered every byte its Content-Range
// promised, while the part still lacks bytes after them.
bool DownloadingDownThread::answerCompleteButShort(int k, QNetworkReply* reply) const {
  const PartRequest& part = m_part[k];
  if (reply->error() != QNetworkReply::NoError || part.verdict != Verdict::Accepted ||
      part.answerLast < 0)
    return false;
  const qint64 size = onDisk(k);
  if (size != part.answerLast - firstByte(k) + 1) return false;
  const qint64 expected = expectedLength(k);
  return expected >= 0 ? size < expected : part.answerTotal >= 0 && size < part.answerTotal;
}

qint64 DownloadingDownThread::onDisk(int k) const {
  const QFileInfo info(partFilePath(m_filePath, k));
  return info.exists() ? info.size() : 0;
}

void DownloadingDownThread::beginTransfer(qint64 headLength) {
  qint64 storedLength = -1;
  Mode storedMode = Mode::Ranged;
  bool keepLayout = readLayout(&storedLength, &storedMode);
  qint64 length = headLength;
  if (keepLayout) {
    if (headLength < 0) {
      length = storedLength;  // the HEAD said nothing: the parts tell, the answers confirm
    } else if (headLength != storedLength) {
      qDebug() << "the remote file changed from" << storedLength << "to" << headLength
               << "bytes; starting again";
      removePartFiles();
      keepLayout = false;
    }
  }
  m_length = length;
  m_storedAny = false;
  m_reportedAny = false;
  m_mode = keepLayout ? storedMode : (length >= kPartCount ? Mode::Ranged : Mode::Single);
  m_partSize = m_mode == Mode::Ranged ? partSize(length) : 0;
  if (m_mode == Mode::Single)
    for (int k = 1; k < kPartCount; ++k) QFile::remove(partFilePath(m_filePath, k));
  if (!openParts()) return;
  // Parts whose length is not on record could be spliced with a changed
  // remote file by a later run, so no byte is stored without it.
  if (const int error = writeLayout()) {
    fail(tr("Open %1 failed!").arg(layoutFilePath(m_filePath)),
         failurecause::cannotWrite(failurecause::folderOf(m_filePath), error));
    return;
  }
  startWatches();
  if (m_mode == Mode::Ranged) openMirror();
  const int parts = m_mode == Mode::Ranged ? kPartCount : 1;
  for (int k = 0; k < parts && m_active; ++k) {
    const qint64 expected = expectedLength(k);
    qint64 size = onDisk(k);
    if (expected >= 0 && size > expected) {
      qDebug() << "part" << k << "holds more than its range; fetching it again";
      m_files[k]->resize(0);
      size = 0;
    }
    m_mirrorFrom[size_t(k)] = size;
    if (expected >= 0 && size == expected) {
      ++m_finishFileNum;
      continue;
    }
    requestPart(k);
  }
  if (m_active && m_finishFileNum == parts) join();
}

bool DownloadingDownThread::openParts() {
  for (QFile* file : m_files) delete file;
  m_files.clear();
  m_replies.clear();
  for (int k = 0; k < kPartCount; ++k) {
    m_replies.append(nullptr);
    m_part[k] = PartRequest();
    if (m_mode == Mode::Single && k > 0) {
      m_files.append(nullptr);
      continue;
    }
    auto* file = new QFile(partFilePath(m_filePath, k));
    m_files.append(file);
    if (const int error = openForAppend(file)) {
      fail(tr("Open %1 failed!").arg(file->fileName()),
           failurecause::cannotWrite(failurecause::folderOf(m_filePath), error));
      return false;
    }
  }
  return true;
}

void DownloadingDownThread::requestPart(int k) {
  QFile* file = m_files.value(k);
  if (!file) return;
  if (!file->isOpen()) {
    if (const int error = openForAppend(file)) {
      fail(QStringLiteral("Open file failed!"),
           failurecause::cannotWrite(failurecause::folderOf(m_filePath), error));
      return;
    }
  }
  PartRequest& part = m_part[k];
  part.verdict = Verdict::Pending;
  part.answerLast = -1;
  part.answerTotal = -1;
  qint64 size = file->size();
  QNetworkRequest request = makeRequest();
  if (m_mode == Mode::Ranged) {
    part.asked = true;
    part.askedFirst = partFirstByte(m_partSize, k) + size;
    request.setRawHeader("Range", rangeHeader(m_partSize, k, size));
  } else {
    if (m_rangesBroken && size > 0) {
      file->resize(0);
      size = 0;
    }
    part.asked = size > 0;
    part.askedFirst = size;
    if (part.asked) request.setRawHeader("Range", "bytes=" + QByteArray::number(size) + "-");
  }
  qDebug() << "Range is :" << request.rawHeader("Range");
  QNetworkReply* reply = m_manager.get(request);
  reply->setReadBufferSize(kReadBuffer);
  m_replies[k] = reply;
  m_silence.watch(k, reply);
  connect(reply, SIGNAL(finished()), this, SLOT(OnDownloadFished()));
  connect(reply, SIGNAL(readyRead()), this, SLOT(OnReadyRead()));
  connect(reply, SIGNAL(downloadProgress(qint64, qint64)), this,
          SLOT(OnUpdateProgress(qint64, qint64)));
}

int DownloadingDownThread::indexOf(QObject* reply) const {
  for (int k = 0; k < m_replies.size(); ++k)
    if (m_replies[k] && m_replies[k] == reply) return k;
  return -1;
}

// Decides once per request whether its body belongs in the part file. Only
// an answer that is the range asked for or its beginning (or, for a single
// stream, the whole file) is stored; redirects and error pages never are. May end the run
// (the server ignores ranges, the remote file changed); callers check m_run.
bool DownloadingDownThread::judge(int k, QNetworkReply* reply) {
  PartRequest& part = m_part[k];
  if (part.verdict != Verdict::Pending) return part.verdict == Verdict::Accepted;
  const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!statusValue.isValid()) return false;  // no answer (yet)
  const int status = statusValue.toInt();
  if (status < 200 || status >= 300) {
    part.verdict = Verdict::Rejected;
    return false;
  }
  const bool lastStretch = m_mode == Mode::Single || k == kPartCount - 1;
  qint64 wantLast = m_mode == Mode::Ranged ? partLastByte(m_partSize, k) : -1;
  if (lastStretch && m_length >= 0) wantLast = m_length - 1;

  if (status == 206) {
    const ContentRange range = parseContentRange(reply->rawHeader("Content-Range"));
    const bool totalOk = range.total < 0 || m_length < 0 || range.total == m_length;
    // Servers that cap the size of a range send its beginning only: bytes
    // that start where asked and end inside the range are range data all
    // the same, and the rest is asked for once they are stored.
    if (range.valid && range.first == part.askedFirst && (wantLast < 0 || range.last <= wantLast) &&
        totalOk) {
      part.verdict = Verdict::Accepted;
      part.answerLast = range.last;
      part.answerTotal = range.total;
      return true;
    }
    part.verdict = Verdict::Rejected;
    if (range.valid && !totalOk) {
      restartFresh();
    } else if (!(m_mode == Mode::Single && m_rangesBroken)) {
      qDebug() << "answer" << reply->rawHeader("Content-Range") << "does not match"
               << reply->request().rawHeader("Range");
      switchToSingle(true);
    }
    return false;
  }

  // A whole-file answer.
  if (m_mode == Mode::Ranged) {
    part.verdict = Verdict::Rejected;
    qDebug() << "the server ignores Range; fetching one stream";
    switchToSingle(false);
    return false;
  }
  const QVariant contentLength = reply->header(QNetworkRequest::ContentLengthHeader);
  if (m_length >= 0 && contentLength.isValid() && contentLength.toLongLong() != m_length) {
    part.verdict = Verdict::Rejected;
    restartFresh();
    return false;
  }
  if (m_files[k]->size() > 0) m_files[k]->resize(0);
  m_received[k] = 0;
  part.verdict = Verdict::Accepted;
  return true;
}

void DownloadingDownThread::OnReadyRead() {
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  const int k = indexOf(reply);
  if (k < 0 || k >= kPartCount || !m_files.value(k)) return;
  m_silence.heard(k);
  storeAvailable(k, reply);
}

bool DownloadingDownThread::storeAvailable(int k, QNetworkReply* reply) {
  const quint64 run = m_run;
  if (!judge(k, reply)) {
    if (run != m_run) return false;
    if (m_part[k].verdict == Verdict::Rejected && reply->isOpen()) reply->readAll();  // never stored
    return true;
  }
  if (!reply->isOpen()) return true;
  const QByteArray data = reply->readAll();
  if (data.isEmpty()) return true;
  QFile* file = m_files[k];
  const qint64 offset = file->size();
  qint64 limit = expectedLength(k);  // what the part file may hold after this write
  if (m_part[k].answerLast >= 0) {
    const qint64 promised = m_part[k].answerLast - firstByte(k) + 1;
    if (limit < 0 || promised < limit) limit = promised;
  }
  if (limit >= 0 && offset + data.size() > limit) {
    // More than the range holds: the server's framing cannot be trusted.
    qDebug() << "part" << k << "answer runs past its range";
    if (m_mode == Mode::Single && m_rangesBroken) {
      restartFresh();
    } else {
      switchToSingle(true);
    }
    return false;
  }
  if (const int error = writeAll(file->handle(), data.constData(), data.size(), -1)) {
    qDebug() << "Write failed！" << file->fileName() << std::strerror(error);
    fail(QString(), failurecause::cannotWrite(failurecause::folderOf(m_filePath), error));
    return false;
  }
  const qint64 written = data.size();
  if (m_mode == Mode::Ranged) writeMirror(k, offset, data);
  if (!m_storedAny) {
    m_storedAny = true;
    qDebug() << "first bytes stored, part" << k;
  }
  m_received[k] += written;
  m_part[k].failures = 0;
  // The part moved on: its re-requests since its last stored byte (a cut
  // connection resumed) no longer count towards the question.
  m_retryCount -= m_part[k].counted;
  m_part[k].counted = 0;
  return true;
}

void DownloadingDownThread::OnUpdateProgress(qint64 /*byteRead*/, qint64 /*byteTotal*/) {
  // The size report counts the bytes stored in the part files (OnReadyRead):
  // what a request received is not the same when its body is not stored.
  if (indexOf(sender()) < 0) qDebug() << "pos is error!";
}

void DownloadingDownThread::timerDone() {
  qint64 sum = 0;
  for (qint64 received : m_received) sum += received;
  if (!m_reportedAny) {
    m_reportedAny = true;
    qDebug() << "first size report:" << sum;
  }
  emit emitDownloadSize(sum);
}

void DownloadingDownThread::OnDownloadFished() {
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) return;
  const int k = indexOf(reply);
  if (k < 0 || k >= kPartCount) {
    prompter()->showMessage(QStringLiteral("Position is error!"));
    return;
  }
  QFile* file = m_files[k];
  qDebug() << file->fileName();
  // An answer without a body arrives here unjudged; a judged one may still
  // hold bytes that no readyRead delivered.
  if (!storeAvailable(k, reply)) return;
  file->close();

  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 416) {
    // Nothing left at the offset asked for.
    const QByteArray range = reply->rawHeader("Content-Range");
    const qint64 total = range.startsWith("bytes */") ? range.mid(8).trimmed().toLongLong() : -1;
    if (m_mode == Mode::Single && m_part[k].asked && total >= 0 && total == file->size()) {
      // A stream of unknown length that was already complete on disk.
      m_replies[k] = nullptr;
      reply->disconnect(this);
      reply->deleteLater();
      ++m_finishFileNum;
      join();
      return;
    }
    if (m_mode == Mode::Ranged) {
      restartFresh();  // the file is shorter than measured: it changed
      return;
    }
    m_rangesBroken = true;  // asked again from the start, without a range
  }
  const int answerStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (answerStatus == 401 || answerStatus == 403 || answerStatus == 404 || answerStatus == 410) {
    // The address is refused (expired, removed): no re-request brings it back.
    m_addressGone = true;
    fail(QString(), failurecause::addressRefused());
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    qDebug() << reply->errorString();
    if (m_isPause) return;
    RetryDownload(reply, file, k);
    return;
  }
  if (reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
    m_url = reply->url().resolved(
        reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    RetryDownload(reply, file, k);
    return;
  }
  const qint64 expected = expectedLength(k);
  const qint64 size = file->size();
  const qint64 total = m_part[k].answerTotal;
  const bool whole = expected >= 0 ? size == expected : (total < 0 || size == total);
  if (m_part[k].verdict != Verdict::Accepted || !whole) {
    if (answerCompleteButShort(k, reply)) {
      // All the server promised is stored, only less than was asked for:
      // not a failure, so the rest is asked for at once and not counted.
      m_replies[k] = nullptr;
      reply->disconnect(this);
      reply->deleteLater();
      requestPart(k);
      return;
    }
    // An answer that was not the range (a status this transfer does not
    // store) or that ended short: ask again for what is missing.
    RetryDownload(reply, file, k);
    return;
  }
  m_replies[k] = nullptr;
  reply->disconnect(this);
  reply->deleteLater();
  ++m_finishFileNum;
  qDebug() << "m_finishFileNum is:" << m_finishFileNum;
  if (m_finishFileNum == (m_mode == Mode::Ranged ? kPartCount : 1)) join();
}

void DownloadingDownThread::RetryDownload(QNetworkReply* reply, QFile* /*file*/, int index) {
  const bool redirect = reply->error() == QNetworkReply::NoError &&
                        reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
  QString error = reply->errorString();
  if (reply->error() == QNetworkReply::NoError)
    error = redirect ? QStringLiteral("Redirected") : QStringLiteral("Incomplete answer");
  int delay = 0;
  if (!redirect) {
    delay = retryDelayMs(++m_part[index].failures, reply->rawHeader("Retry-After"),
                         QDateTime::currentDateTimeUtc(), m_policy.firstRetryDelayMs,
                         m_policy.maxRetryDelayMs, m_policy.maxRetryAfterMs);
  }
  m_replies[index] = nullptr;
  reply->disconnect(this);
  reply->deleteLater();
  const quint64 run = m_run;
  later(delay, [this, index, error, run] { retryNow(index, error, run); });
}

void DownloadingDownThread::retryNow(int k, const QString& error, quint64 run) {
  if (run != m_run || !m_active) return;
  if (m_asking) {
    m_waitingForAnswer.append(qMakePair(k, error));
    return;
  }
  ++m_retryCount;
  ++m_part[k].counted;
  const QString message = tr("Download failed: %1! Try again?").arg(error);
  qDebug() << "Error information:" << message;
  if (m_retryCount > m_policy.silentRetries) {
    QPointer<DownloadingDownThread> self(this);
    m_asking = true;
    const bool yes = prompter()->askRetry(message);
    if (!self) return;
    m_asking = false;
    if (run != m_run || !m_active) {
      // Paused, deleted or started again meanwhile: what waited belongs to
      // the run now current (an ended run leaves nothing waiting).
      retryWaiting();
      return;
    }
    if (!yes) {
      fail(QString(), failurecause::transferFailed(error));
      return;
    }
  }
  qDebug() << "--------" << k;
  requestPart(k);
  if (m_active) retryWaiting();
}

// Re-requests that waited while the "Failed" question was open; the list
// only ever holds those of the current run (endRun empties it).
void DownloadingDownThread::retryWaiting() {
  const auto waiting = m_waitingForAnswer;
  m_waitingForAnswer.clear();
  const quint64 run = m_run;
  for (const auto& entry : waiting) {
    const int index = entry.first;
    const QString text = entry.second;
    later(0, [this, index, text, run] { retryNow(index, text, run); });
  }
}

void DownloadingDownThread::switchToSingle(bool rangesBroken) {
  endRun();
  m_active = true;
  m_mode = Mode::Single;
  m_rangesBroken = rangesBroken;
  m_partSize = 0;
  m_finishFileNum = 0;
  for (qint64& received : m_received) received = 0;
  for (int k = 1; k < kPartCount; ++k) QFile::remove(partFilePath(m_filePath, k));
  QFile::resize(partFilePath(m_filePath, 0), 0);
  // A layout left as it was still reads the emptied part 0 rightly.
  writeLayout();
  if (!openParts()) return;
  startWatches();
  requestPart(0);
}

void DownloadingDownThread::restartFresh() {
  if (m_restarts >= m_policy.maxRestarts) {
    qDebug() << "the remote file keeps changing; giving up";
    fail(QString(), failurecause::remoteKeptChanging());
    return;
  }
  ++m_restarts;
  const QString path = m_filePath;
  const QString url = m_startUrl;
  const int restarts = m_restarts;
  endRun();
  removePartFiles();
  // A new measurement and layout; what was kept no longer describes the file.
  later(0, [this, path, url, restarts, run = m_run] {
    if (run != m_run) return;
    StartDownload(path, url);
    m_restarts = restarts;
  });
  m_active = true;
}

// ---------------------------------------------------------------- endings

void DownloadingDownThread::fail(const QString& message, const QString& cause) {
  if (!m_active) return;
  endRun();
  m_failureCause = cause;
  // The owner shows the failure and its cause first; the message, which
  // waits for the user, comes over it. Taken now: the owner may let this
  // object go once it is told.
  Prompter* asker = prompter();
  emit emitDownOK(-1);
  if (!message.isEmpty()) asker->showMessage(message);
}

void DownloadingDownThread::succeed() {
  endRun();
  if (m_targetFile) {
    m_targetFile->close();
    delete m_targetFile;
    m_targetFile = nullptr;
  }
  emit emitDownOK(1);
}

// Joins into a temporary file beside the target, makes it durable, renames
// it over the target and only then removes the parts: an interrupted or
// failed join leaves every part in place.
QString DownloadingDownThread::joinFiles(const QString& target, const JoinPlan& plan,
                                         int (*syncFile)(int), QString* cause) {
  const QString folder = failurecause::folderOf(target);
  // `error`: the error number of the system call that failed.
  const auto cannotWrite = [&folder, cause](int error) {
    *cause = failurecause::cannotWrite(folder, error);
  };
  if (plan.single) {
    QFile part(partFilePath(target, 0));
    if (!part.open(QIODevice::ReadWrite)) {
      *cause = failurecause::partMissing(folder);
      return QStringLiteral("Open failed!");
    }
    int error = syncFile(part.handle()) == 0 ? 0 : errno;
    part.close();
    if (!error && std::rename(QFile::encodeName(part.fileName()).constData(),
                              QFile::encodeName(target).constData()) != 0)
      error = errno;
    if (error) {
      cannotWrite(error);
      return QStringLiteral("Write complite file Error!");
    }
    return QString();
  }

  // A mirror already holds what this run fetched: it is completed, not
  // started over, as long as the path still names it.
  const QByteArray outPath = QFile::encodeName(joinFilePath(target));
  std::shared_ptr<int> out = plan.mirror;
  if (out) {
    struct stat held {}, named {};
    if (::fstat(*out, &held) != 0 || ::stat(outPath.constData(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
      out.reset();
  }
  const bool mirrored = bool(out);
  if (!mirrored) {
    const int fd = createJoinFile(outPath);
    if (fd < 0) {
      cannotWrite(errno);
      return tr("Open %1 failed!").arg(target);
    }
    out = closingFd(fd);
  }
  const auto abandon = [&outPath] { ::unlink(outPath.constData()); };
  qint64 base = 0;
  for (int k = 0; k < kPartCount; ++k) {
    const qint64 length = plan.lengths[size_t(k)];
    QFile part(partFilePath(target, k));
    qDebug() << part.fileName();
    if (!part.open(QIODevice::ReadOnly) || part.size() != length) {
      abandon();
      *cause = failurecause::partMissing(folder);
      return QStringLiteral("Open failed!");
    }
    const qint64 copy = mirrored ? std::min(plan.mirroredFrom[size_t(k)], length) : length;
    int writeError = 0;
    const CopyResult copied = copyRange(part.handle(), 0, *out, base, copy, &writeError);
    if (copied != CopyResult::Done) {
      if (copied == CopyResult::ReadFailed)
        *cause = failurecause::partMissing(folder);
      else
        cannotWrite(writeError);
      abandon();
      return copied == CopyResult::ReadFailed ? QStringLiteral("Open failed!")
                                              : QStringLiteral("Write complite file Error!");
    }
    base += length;
    // Start writing out what is joined so far while the next part is copied,
    // so the closing sync has less left to wait for. Only a hint: the sync
    // below is what makes the file durable and reports its errors.
    ::sync_file_range(*out, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  qDebug() << "parts copied, making the joined file durable";
  // Nothing may follow the last part (a mirror never writes past it, but a
  // file is only trusted at its own length).
  int error = 0;
  if (::ftruncate(*out, off_t(base)) != 0 || syncFile(*out) != 0 ||
      std::rename(outPath.constData(), QFile::encodeName(target).constData()) != 0)
    error = errno;
  if (error) {
    cannotWrite(error);
    abandon();
    return QStringLiteral("Write complite file Error!");
  }
  return QString();
}

void DownloadingDownThread::join() {
  for (QFile* file : m_files)
    if (file) file->close();
  const QString target = m_filePath;
  JoinPlan plan;
  plan.single = m_mode == Mode::Single;
  for (int k = 0; k < kPartCount; ++k) plan.lengths[size_t(k)] = expectedLength(k);
  if (!plan.single && m_mirrorFd >= 0) {
    // The join's file from here on.
    plan.mirror = closingFd(m_mirrorFd);
    plan.mirroredFrom = m_mirrorFrom;
    m_mirrorFd = -1;
  }
  m_timer->stop();
  m_silence.stop();
  m_joining = true;
  qDebug() << "joining the parts of" << target;
  const quint64 run = m_run;
  int (*syncFile)(int) = m_policy.syncFile;
  // Written by the work, read once it is done.
  auto cause = std::make_shared<QString>();
  JoinWork work = [target, plan, syncFile, cause] {
    const QString error = joinFiles(target, plan, syncFile, cause.get());
    if (error.isEmpty()) {
      // Last part first: a part 0 that is left behind still starts the file.
      for (int k = kPartCount - 1; k >= 0; --k) QFile::remove(partFilePath(target, k));
      QFile::remove(layoutFilePath(target));
      QFile::remove(joinFilePath(target));
    }
    return error;
  };
  if (!m_joinRunner) {
    const QString error = work();
    joinDone(run, error, *cause);
    return;
  }
  QPointer<DownloadingDownThread> self(this);
  m_joinRunner(work, [self, run, cause](QString error) {
    if (self) self->joinDone(run, error, *cause);
  });
}

void DownloadingDownThread::joinDone(quint64 run, const QString& error, const QString& cause) {
  m_joining = false;
  qDebug() << "parts joined" << error;
  if (run != m_run || !m_active) {
    // Paused while the parts were joined: the target is whole all the same.
    if (error.isEmpty()) m_joinedWhilePaused = m_filePath;
    return;
  }
  if (!error.isEmpty()) {
    fail(error, cause);
    return;
  }
  succeed();
}

// ---------------------------------------------------------------- owner's stops

void DownloadingDownThread::PauseDownload() {
  m_isPause = true;
  m_timer->stop();
  endRun();
}

void DownloadingDownThread::DeleteDownload() {
  m_timer->stop();
  m_isPause = true;
  endRun();
  removePartFiles();
  if (m_targetFile) {
    m_targetFile->close();
    m_targetFile->remove();
    delete m_targetFile;
    m_targetFile = nullptr;
  }
}

// ---------------------------------------------------------------- unconnected slots

void DownloadingDownThread::OnAuthenticationRequired(QNetworkReply* reply,
                                                     QAuthenticator* authenticator) {
  qDebug() << reply->readAll();
  prompter()->showMessage(authenticator->realm() + m_url.host());
}

void DownloadingDownThread::OnsslErrors(QNetworkReply* /*reply*/, QList<QSslError> errors) {
  QStringList texts;
  for (const QSslError& error : errors) texts << error.errorString();
  prompter()->showMessage(texts.join(QStringLiteral(", ")));
}
