#include "downloadinganalythread.h"

#include <QDebug>
#include <QFile>
#include <QMetaType>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The site plug-in runs one call at a time in the whole process.
class PluginGate {
 public:
  // Waits for the plug-in to be free; gives up when the run is abandoned.
  explicit PluginGate(QUtilThread::Run& run) {
    std::unique_lock<std::mutex> lock(mutex());
    waiting().push_back(&run);
    const QUtilThread::Run* seen = nullptr;
    for (;;) {
      // Checked under the gate's lock: a run abandoned while it waits here
      // (heldUp) never enters.
      if (run.cancelled()) break;
      if (!holder()) {
        holder() = &run;
        m_entered = true;
        break;
      }
      // Behind another run, which may be waiting for a dialog on the owner's
      // thread: wake the owner, in case it waits for this run in stop().
      if (holder() != seen) {
        seen = holder();
        run.post([] {});
      }
      freed().wait_for(lock, std::chrono::milliseconds(50));
    }
    waiting().erase(std::find(waiting().begin(), waiting().end(), &run));
  }
  ~PluginGate() {
    if (!m_entered) return;
    {
      std::lock_guard<std::mutex> lock(mutex());
      holder() = nullptr;
    }
    freed().notify_all();
  }
  bool entered() const { return m_entered; }

  // Abandons `run` when it waits here behind another run; false when it is
  // not waiting here, or the plug-in is free and it is about to enter.
  static bool abandonIfHeldUp(QUtilThread::Run& run, void (*abandon)(QUtilThread::Run&)) {
    {
      std::lock_guard<std::mutex> lock(mutex());
      const auto& queue = waiting();
      if (std::find(queue.begin(), queue.end(), &run) == queue.end()) return false;
      if (!holder() || holder() == &run) return false;
      abandon(run);
    }
    freed().notify_all();
    return true;
  }

 private:
  // Never destroyed: an abandoned run may still pass the gate while the
  // process exits.
  static std::mutex& mutex() {
    static auto* m = new std::mutex;
    return *m;
  }
  static std::condition_variable& freed() {
    static auto* c = new std::condition_variable;
    return *c;
  }
  static const QUtilThread::Run*& holder() {
    static const QUtilThread::Run* h = nullptr;
    return h;
  }
  static std::vector<const QUtilThread::Run*>& waiting() {
    static auto* w = new std::vector<const QUtilThread::Run*>;
    return *w;
  }
  bool m_entered = false;
};

// An analysis result on its way to the row; freed here when it never arrives
// (the run was abandoned or the worker destroyed).
struct PendingResult {
  PendingResult(VideoInfo* i, IOstrelle* t) : info(i), table(t) {}
  ~PendingResult() {
    if (info && table) table->FreeVideoInfo(&info);
  }
  VideoInfo* take() {
    VideoInfo* out = info;
    info = nullptr;
    return out;
  }
  VideoInfo* info;
  IOstrelle* table;
};

// A malloc'd, zero-filled copy of `text` in UTF-8, one byte longer than the
// text; null when the memory cannot be had (the plug-in takes null as empty).
char* mallocUtf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  char* block = static_cast<char*>(std::calloc(size_t(bytes.size()) + 1, 1));
  if (block) std::memcpy(block, bytes.constData(), size_t(bytes.size()));
  return block;
}

}  // namespace

// One login request of a run: asked on the run's thread, answered on the
// worker's thread.
struct AnalysisLogin : std::enable_shared_from_this<AnalysisLogin> {
  AnalysisLogin(std::shared_ptr<QUtilThread::Run> r, DownloadingAnalyThread* w)
      : run(std::move(r)), worker(w) {}

  // Blocks the run until the row answered or the run was abandoned; an
  // abandoned request gives empty strings.
  void ask(QString* name, QString* pwd) {
    run->update([this] {
      answered = false;
      answerName.clear();
      answerPwd.clear();
    });
    auto self = shared_from_this();
    DownloadingAnalyThread* target = worker;
    if (!run->post([target, self] { target->onLoginRequest(self); })) return;
    if (!run->wait([this] { return answered; })) return;
    run->update([&] {
      *name = answerName;
      *pwd = answerPwd;
    });
  }

  void answer(const QString& name, const QString& pwd) {
    run->update([&] {
      answerName = name;
      answerPwd = pwd;
      answered = true;
    });
  }

  std::shared_ptr<QUtilThread::Run> run;
  DownloadingAnalyThread* worker;  // used only in events the worker receives itself
  bool answered = false;           // guarded by the run's lock
  QString answerName;
  QString answerPwd;
};

int callBack(char** user, char** pwd, void* ctx) {
  QString name, password;
  if (auto* login = static_cast<AnalysisLogin*>(ctx)) login->ask(&name, &password);
  if (user) *user = mallocUtf8(name);
  if (pwd) *pwd = mallocUtf8(password);
  return 0;
}

DownloadingAnalyThread::DownloadingAnalyThread(QObject* parent)
    : QObject(parent), QUtilThread(this) {
  qRegisterMetaType<VideoInfo*>("VideoInfo*");
  qRegisterMetaType<IOstrelle*>("IOstrelle*");
  qRegisterMetaType<QList<unsigned long>>("QList<unsigned long>");
}

DownloadingAnalyThread::~DownloadingAnalyThread() {
  // A run still busy in the plug-in or in ffmpeg finishes on its own; it
  // reaches nothing of this object any more.
  cancel();
}

void DownloadingAnalyThread::setNamePwd(QString name, QString pwd) {
  m_UserName = name;
  m_Pwd = pwd;
  answerLogin(name, pwd);
}

void DownloadingAnalyThread::answerLogin(const QString& name, const QString& pwd) {
  if (!m_pendingLogin) return;
  const auto login = std::move(m_pendingLogin);
  m_pendingLogin.reset();
  login->answer(name, pwd);
}

void DownloadingAnalyThread::onLoginRequest(const std::shared_ptr<AnalysisLogin>& login) {
  if (login->run->cancelled()) return;
  m_pendingLogin = login;
  QPointer<DownloadingAnalyThread> self(this);
  sendSignal();
  if (!self) return;  // destroyed by the handler: the abandoned run gets empty strings
  // A handler that returned without setNamePwd (or no handler at all): the
  // request is not left waiting.
  if (m_pendingLogin == login) answerLogin(m_UserName, m_Pwd);
}

void DownloadingAnalyThread::releaseWaitingRun() { answerLogin(QString(), QString()); }

bool DownloadingAnalyThread::abandonHeldUpRun(Run& run) {
  return PluginGate::abandonIfHeldUp(run, &QUtilThread::abandon);
}

void DownloadingAnalyThread::combineFiles(QString out, QStringList files) {
  m_bCombine = true;
  m_OutFile = out;
  m_FileList = files;
  start();
}

void DownloadingAnalyThread::runFileWork(std::function<QString()> work,
                                         std::function<void(QString)> done) {
  m_fileWork = std::move(work);
  m_fileWorkDone = std::move(done);
  start();
}

bool DownloadingAnalyThread::start() {
  const bool joining = m_bCombine;
  const bool fileWork = bool(m_fileWork);
  auto fileWorkDone = m_fileWorkDone;
  if (QUtilThread::start()) return true;
  m_bCombine = false;
  m_fileWork = nullptr;
  m_fileWorkDone = nullptr;
  if (fileWork) {
    QMetaObject::invokeMethod(
        this, [fileWorkDone] { if (fileWorkDone) fileWorkDone(QStringLiteral("Open failed!")); },
        Qt::QueuedConnection);
  } else if (joining) {
    QMetaObject::invokeMethod(this, [this] { emit emitCombinFinish(-1); }, Qt::QueuedConnection);
  } else {
    QMetaObject::invokeMethod(
        this, [this] { emit emitAnalysisOK(nullptr, -1, QList<unsigned long>(), m_pPlugins); },
        Qt::QueuedConnection);
  }
  return false;
}

std::function<void()> DownloadingAnalyThread::makeRun(const std::shared_ptr<Run>& run) {
  if (m_fileWork) {
    auto work = std::move(m_fileWork);
    auto done = std::move(m_fileWorkDone);
    m_fileWork = nullptr;
    m_fileWorkDone = nullptr;
    return [run, work, done] {
      const QString result = work();
      run->post([run, done, result] {
        if (!run->cancelled() && done) done(result);
      });
    };
  }
  if (m_bCombine) {
    m_bCombine = false;  // the next start analyses again
    return joinRun(run);
  }
  return analysisRun(run);
}

// ---------------------------------------------------------------- analysis

std::function<void()> DownloadingAnalyThread::analysisRun(const std::shared_ptr<Run>& run) {
  m_SizeList.clear();
  m_pVideoInfo = nullptr;
  qDebug() << "---------------m_Url is :" << m_Url;
  IOstrelle* table = m_pPlugins;
  const QByteArray url = m_Url.toUtf8();
  auto login = std::make_shared<AnalysisLogin>(run, this);
  return [this, run, table, url, login] {
    QByteArray address = url;  // the plug-in takes a char*
    qDebug() << "*******Video url is:" << address;
    VideoInfo* info = nullptr;
    int result = -1;
    for (int call = 0; table && call < kMaxTries && !run->cancelled(); ++call) {
      if (call > 0) {
        table->FreeVideoInfo(&info);
        info = nullptr;
        qDebug() << " Get url test num is:" << call;
      }
      PluginGate gate(*run);
      if (!gate.entered()) break;
      result = table->InternetGetVideoUrl(callBack, address.data(), &info, login.get());
      if (result == OSTRELLE_RESULT_LOGIN_FAILED || (result >= 0 && info && info->length != 0))
        break;
    }
    qDebug() << "InternetGetVideoUrl finish!";
    // Every completed script run is a success for the row, whatever the
    // plug-in says about its last condition.
    if (result > 0) result = 0;
    QList<unsigned long> sizes;
    if (result == 0 && info) sizes.append(static_cast<unsigned long>(info->length));
    auto pending = std::make_shared<PendingResult>(info, table);
    run->post([this, run, pending, result, sizes] {
      if (run->cancelled()) return;
      m_SizeList = sizes;
      m_pVideoInfo = pending->take();
      emit emitAnalysisOK(m_pVideoInfo, result, m_SizeList, m_pPlugins);
    });
  };
}

// ---------------------------------------------------------------- joining

QString DownloadingAnalyThread::listFileFor(const QString& out) {
  const int dot = out.lastIndexOf(QLatin1Char('.'));
  const QString base = dot < 0 ? out : out.left(dot);
  QString name = QStringLiteral("%1.tmp").arg(base);
  for (int n = 1; QFile::exists(name); ++n) name = QStringLiteral("%1(%2).tmp").arg(base).arg(n);
  return name;
}

QByteArray DownloadingAnalyThread::listLine(const QString& path) {
  // Raw: the plug-in escapes every quote of a listed path once, so a path
  // escaped here would reach ffmpeg escaped twice.
  return "file '" + path.toUtf8() + "'\r\n";
}

std::function<void()> DownloadingAnalyThread::joinRun(const std::shared_ptr<Run>& run) {
  IOstrelle* table = m_pPlugins;
  const QString out = m_OutFile;
  const QStringList files = m_FileList;
  return [this, run, table, out, files] {
    int format = -1;
    QString listFile, secondFile;
    // Reports on the worker's thread, unless the run was abandoned.
    auto finish = [&](int state) {
      run->post([this, run, format, listFile, secondFile, state] {
        if (run->cancelled()) return;
        m_nFormat = format;
        m_ListFile = listFile;
        m_SecondFile = secondFile;
        emit emitCombinFinish(state);
      });
    };
    if (!table || files.isEmpty()) return finish(-1);
    QByteArray first = files.first().toUtf8();
    format = table->GetFileFormat(first.data());
    listFile = listFileFor(out);

    if (files.size() < 2) {
      if (files.first() == out) return finish(0);  // transferred straight into the output
      if (!QFile::rename(files.first(), out)) {
        qDebug() << "Rename file failed!" << files.first() << out;
        return finish(-1);
      }
      return finish(0);
    }

    int type = format;
    bool wroteList = false;
    if (format == 3 && files.size() == 2) {
      // A video stream and an audio stream, muxed together.
      qDebug() << files[0] << "*********************************************************TS_MP4";
      qDebug() << files[1] << "*********************************************************TS_MP4";
      listFile = files[0];
      secondFile = files[1];
      type = OSTRELLE_MERGE_AUDIO_VIDEO;
    } else {
      // Segments in playing order; MP4 pieces beyond two are concatenated too.
      if (format == 3) type = OSTRELLE_MERGE_SEGMENTS;
      QFile list(listFile);
      if (!list.open(QIODevice::ReadWrite | QIODevice::Truncate)) return finish(-1);
      wroteList = true;
      bool written = true;
      for (const QString& file : files) {
        const QByteArray line = listLine(file);
        written = written && list.write(line) == line.size();
      }
      list.close();
      if (!written) {
        QFile::remove(listFile);
        return finish(-1);
      }
    }
    qDebug() << out << listFile << secondFile << format;
    QByteArray outBytes = out.toUtf8(), inBytes = listFile.toUtf8(), secondBytes = secondFile.toUtf8();
    const bool outputExisted = QFile::exists(out);
    const int result =
        table->MergeFlvFiles(outBytes.data(), inBytes.data(), secondBytes.data(), type);
    if (wroteList) QFile::remove(listFile);
    const bool joined = result == 0 && QFile::exists(out);
    // What a failed ffmpeg left behind would stop the next try, which never
    // overwrites an output.
    if (!joined && !outputExisted) QFile::remove(out);
    // The segments go only once the output stands; a failed join keeps them
    // for another try.
    if (joined) {
      for (const QString& file : files)
        if (file != out) QFile::remove(file);
    }
    finish(joined ? 0 : -1);
  };
}
