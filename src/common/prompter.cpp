/*
 * Gives each question the answer that changes nothing and leaves its output arguments as they
 * came; a subclass overrides just the ones it handles.
 */
#include "prompter.h"

Prompter::~Prompter() = default;

void Prompter::showMessage(const QString&) {}
void Prompter::showTitledMessage(const QString&, const QString&) {}
bool Prompter::askRetry(const QString&) { return false; }
bool Prompter::askYesNo(const QString&, const QString&) { return false; }
bool Prompter::confirmDelete(int) { return false; }
int Prompter::chooseResource(const QString&, QList<ResourcedItem*>*, QString*) { return -1; }
bool Prompter::askLogin(QString*, QString*) { return false; }

Prompter* silentPrompter() {
  // One shared static object, which callers must not delete.
  static Prompter prompter;
  return &prompter;
}
