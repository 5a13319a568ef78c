#pragma once
// What the user is told about a data file the program cannot read or write.
#include <QString>

class Prompter;
class QObject;

namespace datafilenotice {

// A list file could not be written; `reason` says why (the system's words,
// "No space left on device", "Permission denied", ...).
QString listNotSaved(const QString& path, const QString& reason);
// Several list files could not be written: one message naming each with its
// reason. Paths and reasons pair up by position.
QString listsNotSaved(const QStringList& paths, const QStringList& reasons);

// What the user can do about a failed write, as the end of a sentence:
// free space when the disk is full, else make the folder writable.
QString whatToDo(const QString& reason);
// True when the reason is the system's word for a full disk or a used-up
// disk quota.
bool diskFull(const QString& reason);

// Tells through `prompter`, once the current step is over, that `owner`'s
// list file could not be written. Failures told within one turn of the
// event loop are gathered into one message per prompter, so one step that
// writes two lists says so once. Failures that come while such a message is
// open are told after it closes, never in a second message over it. An
// owner destroyed before then is not told of; the prompter must outlive the
// owner.
void tellListNotSaved(QObject* owner, Prompter* prompter, const QString& path, const QString& reason);

// At start: a data file cannot be read and could not be moved aside either.
QString cannotUse(const QString& path, const QString& reason);

}  // namespace datafilenotice
