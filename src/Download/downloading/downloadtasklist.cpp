#include "downloadtasklist.h"

#include <QDebug>
#include <QUrl>

#include "Preferences/preferences.h"
#include "common/datafilenotice.h"
#include "common/prompter.h"
#include "downloadtexts.h"

DownloadTaskList::DownloadTaskList(QObject* parent) : QObject(parent) {}

DownloadTaskList::DownloadTaskList(const QString& filePath, QObject* parent)
    : QObject(parent), m_file(filePath) {}

DownloadTaskList::~DownloadTaskList() {
  for (DownloadTask* task : m_tasks) delete task;
}

void DownloadTaskList::setPrompter(Prompter* prompter) {
  m_prompter = prompter;
  for (DownloadTask* task : m_tasks) task->setPrompter(prompter);
}

Prompter* DownloadTaskList::prompter() const { return m_prompter ? m_prompter : silentPrompter(); }

void DownloadTaskList::setDownloadPolicy(const DownloadPolicy& policy) {
  m_policy = policy;
  m_havePolicy = true;
}

QStringList DownloadTaskList::addressesIn(const QString& text, QStringList* rejected) {
  QStringList out;
  for (const QString& raw : text.split(QRegExp(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    const QUrl url(line, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty() && !line.contains(QLatin1Char(' '))) {
      if (!out.contains(line)) out << line;
    } else if (rejected) {
      *rejected << line;
    }
  }
  return out;
}

bool DownloadTaskList::contains(const DownloadTask* task) const {
  for (DownloadTask* t : m_tasks)
    if (t == task) return true;
  return false;
}

DownloadTask* DownloadTaskList::find(const QString& url) const {
  for (DownloadTask* task : m_tasks)
    if (task->getURL() == url) return task;
  return nullptr;
}

DownloadTask* DownloadTaskList::makeTask() {
  auto* task = new DownloadTask(nullptr);
  task->setPrompter(m_prompter);
  if (m_havePolicy) task->setDownloadPolicy(m_policy);
  m_tasks.append(task);
  // Written as soon as the transfer starts or stops, so a program that ends
  // without its exit step (a crash, a kill) still finds the part files again.
  connect(task, &DownloadTask::stateChanged, this, [this, task](int state) {
    if (!m_loading && (state == StateDownloading || state == StateDownloadPaused) && contains(task))
      record(task);
  });
  return task;
}

void DownloadTaskList::reportCount(bool alwaysShowWindow) {
  emit emitDowningCount(m_tasks.size());
  if (alwaysShowWindow || m_tasks.isEmpty()) emit emitChangeShowWindow();
}

DownloadTask* DownloadTaskList::add(const QString& rawUrl) {
  const QString url = rawUrl.trimmed();
  if (url.isEmpty()) return nullptr;
  if (find(url)) {
    prompter()->showTitledMessage(downloadtexts::kDuplicateTitle, downloadtexts::kDuplicate);
    return nullptr;
  }
  DownloadTask* task = makeTask();
  emit taskAdded(task);
  task->setURL(url);
  emit emitDowningCount(m_tasks.size());
  if (m_tasks.size() == 1) emit emitChangeShowWindow();
  write();
  return task;
}

void DownloadTaskList::load() {
  QString problem;
  const QList<DownloadTaskFile::Item> items = m_file.load(&problem);
  if (!problem.isEmpty()) {
    m_leftAlone = true;
    m_told = true;
    prompter()->showMessage(datafilenotice::cannotUse(m_file.path(), problem));
  }
  if (items.isEmpty()) return;
  m_loading = true;
  for (const DownloadTaskFile::Item& item : items) {
    DownloadTask* task = makeTask();
    emit taskAdded(task);
    if (item.full) {
      m_recorded.insert(task);
      task->InitAnylisisUrl(item.position, item.url, item.anylisis, item.paths, item.fileName,
                            item.received, item.total);
    } else {
      task->InitTaskUrl(item.url);
    }
  }
  m_loading = false;
  reportCount(true);
}

void DownloadTaskList::record(DownloadTask* task) {
  m_recorded.insert(task);
  write();
}

void DownloadTaskList::write() {
  if (m_leftAlone) return;
  QList<DownloadTaskFile::Item> items;
  for (DownloadTask* task : m_tasks) {
    DownloadTaskFile::Item item;
    item.url = task->getURL();
    item.full = m_recorded.contains(task);
    if (item.full) {
      item.anylisis = task->getAnylisisUrl();
      item.paths = task->getPathList();
      item.fileName = task->getFileName();
      item.total = task->getTotalSize();
      item.received = qMin(task->getReviceFileSize(), item.total);
    }
    items << item;
  }
  QString error;
  if (!m_file.writeAll(items, &error)) failed(error);
}

void DownloadTaskList::failed(const QString& reason) {
  qWarning().noquote() << "the list" << m_file.path() << "could not be written:" << reason;
  if (m_told) return;
  // Once a run: the cause (a full disk, a folder of another owner) seldom
  // goes away by itself, and every later change would say it again.
  m_told = true;
  // Said once the current step is over: a write may come from inside a
  // row's change of state, which a message box's own event loop must not
  // interleave with; other lists that fail in the same step are named in
  // the same message.
  datafilenotice::tellListNotSaved(this, prompter(), m_file.path(), reason);
}

void DownloadTaskList::saveAtExit() {
  for (DownloadTask* task : m_tasks) {
    task->MainWindowExit();
    m_recorded.insert(task);
  }
  write();
}

bool DownloadTaskList::confirmDelete(int kind) {
  if (!Preferences::s_showDeleteWindow) return true;
  return prompter()->confirmDelete(kind);
}

void DownloadTaskList::removeTask(DownloadTask* task) {
  m_tasks.removeAll(task);
  m_recorded.remove(task);
  write();
  emit taskRemoved(task);
  // The task may be inside one of its own signals.
  task->deleteLater();
}

void DownloadTaskList::removeOwn(DownloadTask* task) {
  if (task && contains(task)) {
    // Its transfer stops and its files go only now, after the yes: stopped
    // and removed before asking, a "no" would keep a row whose data is gone.
    task->discard(true);
    removeTask(task);
  }
  reportCount(false);
}

void DownloadTaskList::removeSelected(DownloadTask* task) {
  if (task && contains(task)) {
    task->discard(false);
    removeTask(task);
  }
  reportCount(false);
}

void DownloadTaskList::removeAll() {
  const QList<DownloadTask*> tasks = m_tasks;
  m_tasks.clear();
  m_recorded.clear();
  for (DownloadTask* task : tasks) {
    task->discard(false);
    emit taskRemoved(task);
    task->deleteLater();
  }
  emit emitDowningCount(0);
  emit emitChangeShowWindow();
  QString error;
  if (!m_leftAlone && !m_file.removeAll(&error)) failed(error);
}

void DownloadTaskList::pauseAll() {
  for (DownloadTask* task : m_tasks)
    if (task->IsStarting()) task->setPause();
}

void DownloadTaskList::resumeAll() {
  for (DownloadTask* task : m_tasks)
    if (task->IsPause()) task->setStart();
}

void DownloadTaskList::finish(DownloadTask* task, const QString& path) {
  if (task && contains(task)) {
    emit emitOkBarInfo(path, task->getURL());
    removeTask(task);
  }
  reportCount(false);
}
