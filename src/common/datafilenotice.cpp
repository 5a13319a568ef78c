#include "datafilenotice.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cerrno>

#include "prompter.h"

namespace datafilenotice {

bool diskFull(const QString& reason) {
  // The reasons come from Qt's file classes, which give the system's words
  // for errno; those words are compared here rather than kept as a number
  // through every layer.
  return reason == qt_error_string(ENOSPC) || reason == qt_error_string(EDQUOT);
}

QString whatToDo(const QString& reason) {
  return diskFull(reason) ? QStringLiteral("free some space on that disk")
                          : QStringLiteral("make the folder writable");
}

namespace {
QString whatToDoForAll(const QStringList& reasons) {
  QStringList steps;
  for (const QString& reason : reasons)
    if (!steps.contains(whatToDo(reason))) steps << whatToDo(reason);
  return steps.join(QStringLiteral(" and "));
}
}  // namespace

QString listNotSaved(const QString& path, const QString& reason) {
  return listsNotSaved({path}, {reason});
}

QString listsNotSaved(const QStringList& paths, const QStringList& reasons) {
  QStringList each;
  for (int i = 0; i < paths.size(); ++i)
    each << QStringLiteral("to \"%1\": %2").arg(paths[i], i < reasons.size() ? reasons[i] : QString());
  if (paths.size() == 1)
    return QStringLiteral(
               "The list could not be saved %1. What the list shows stays while the program runs and is "
               "saved whole at your next change and when the program ends, so please %2 before then.")
        .arg(each[0], whatToDoForAll(reasons));
  const QString last = each.takeLast();
  return QStringLiteral(
             "The lists could not be saved %1 and %2. What the lists show stays while the program runs "
             "and is saved whole at your next change and when the program ends, so please %3 before then.")
      .arg(each.join(QStringLiteral(", ")), last, whatToDoForAll(reasons));
}

namespace {
struct Pending {
  QPointer<QObject> owner;
  Prompter* prompter;
  QString path;
  QString reason;
};

QList<Pending>& pending() {
  static QList<Pending> list;
  return list;
}

// The queued call's receiver; it lives as long as the program.
QObject* teller() {
  static QObject* object = new QObject;
  return object;
}

// A message about failed saves is open: later failures wait for it.
bool& telling() {
  static bool open = false;
  return open;
}

void tellPending();

void scheduleTelling() { QMetaObject::invokeMethod(teller(), &tellPending, Qt::QueuedConnection); }

void tellPending() {
  if (telling()) return;  // the open message's end schedules the rest
  QList<Pending> batch;
  batch.swap(pending());
  while (!batch.isEmpty()) {
    Prompter* prompter = batch.first().prompter;
    QStringList paths;
    QStringList reasons;
    for (int i = 0; i < batch.size();) {
      if (batch[i].prompter != prompter) {
        ++i;
        continue;
      }
      const Pending one = batch.takeAt(i);
      if (one.owner.isNull()) continue;
      paths << one.path;
      reasons << one.reason;
    }
    if (paths.isEmpty()) continue;
    // A message box runs an event loop of its own; a failure told while it
    // is open is said after it closes, not in a second box over it.
    telling() = true;
    prompter->showMessage(listsNotSaved(paths, reasons));
    telling() = false;
  }
  if (!pending().isEmpty()) scheduleTelling();
}
}  // namespace

void tellListNotSaved(QObject* owner, Prompter* prompter, const QString& path, const QString& reason) {
  if (!prompter) return;
  const bool first = pending().isEmpty();
  pending().append({owner, prompter, path, reason});
  if (first && !telling()) scheduleTelling();
}

QString cannotUse(const QString& path, const QString& reason) {
  return QStringLiteral(
             "\"%1\" cannot be used: %2. The program goes on without it, and changes to it will not be "
             "kept.")
      .arg(path, reason);
}

}  // namespace datafilenotice
