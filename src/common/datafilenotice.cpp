#include "datafilenotice.h"

namespace datafilenotice {

QString listNotSaved(const QString& path, const QString& reason) {
  return QStringLiteral(
             "The list could not be saved to \"%1\": %2. What the list shows stays while the program "
             "runs and is saved whole at your next change and when the program ends, so please make the "
             "folder writable before then.")
      .arg(path, reason);
}

QString cannotUse(const QString& path, const QString& reason) {
  return QStringLiteral(
             "\"%1\" cannot be used: %2. The program goes on without it, and changes to it will not be "
             "kept.")
      .arg(path, reason);
}

}  // namespace datafilenotice
