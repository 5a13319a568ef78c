#include "medialist.h"

#include <QDebug>

#include "common/datafilenotice.h"
#include "common/prompter.h"

MediaList::MediaList(const MediaListFile& file, QObject* parent) : QObject(parent), m_file(file) {}

void MediaList::setPrompter(Prompter* prompter) { m_prompter = prompter; }

QVector<MediaList::Item> MediaList::load() {
  QString problem;
  m_items = m_file.load(&problem);
  m_unsaved = false;
  if (!problem.isEmpty()) {
    m_leftAlone = true;
    m_told = true;
    if (m_prompter) m_prompter->showMessage(datafilenotice::cannotUse(m_file.path(), problem));
  }
  return m_items;
}

void MediaList::add(const Item& item) {
  m_items.append(item);
  write();
}

void MediaList::remove(const QString& filepath) {
  for (int i = 0; i < m_items.size(); ++i) {
    if (m_items[i].filepath == filepath) {
      m_items.remove(i);
      break;
    }
  }
  write();
}

void MediaList::clear() {
  m_items.clear();
  if (m_leftAlone) return;
  QString error;
  if (m_file.removeAll(&error))
    m_unsaved = false;
  else
    failed(error);
}

void MediaList::rename(const QString& oldPath, const QString& newPath) {
  bool found = false;
  for (Item& item : m_items) {
    if (item.filepath == oldPath) {
      item.filepath = newPath;
      found = true;
      break;
    }
  }
  if (!found) m_items.append(Item{newPath, QString()});
  write();
}

void MediaList::saveAtExit() {
  if (m_unsaved) write();
}

void MediaList::write() {
  if (m_leftAlone) return;
  QString error;
  if (m_file.writeAll(m_items, &error))
    m_unsaved = false;
  else
    failed(error);
}

void MediaList::failed(const QString& reason) {
  qWarning().noquote() << "the list" << m_file.path() << "could not be written:" << reason;
  m_unsaved = true;
  if (m_told) return;
  // Once a run: the cause (a full disk, a folder of another owner) seldom
  // goes away by itself, and every later change would say it again.
  m_told = true;
  // Said once the current step is over: a write may come from inside a
  // finished download's hand-over, which a message box's own event loop
  // must not interleave with; other lists that fail in the same step are
  // named in the same message.
  datafilenotice::tellListNotSaved(this, m_prompter, m_file.path(), reason);
}
