/*
 * Passes addresses and folders to the desktop and files to the player, through two replaceable
 * functions held for the whole process. Both openSourcePage and openFolderOf work out a URL and
 * finish in openOrTell, which logs a failure and tells the user. Playing takes a separate path
 * with no default handler.
 */
#include "listactions.h"

#include <QDebug>
#include <QDesktopServices>

#include "common/prompter.h"

namespace listactions {
namespace {
bool openOnDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

// A function-local static is built at its first use, so an opener can be set at any point of
// start-up.
std::function<bool(const QUrl&)>& opener() {
  static std::function<bool(const QUrl&)> fn = openOnDesktop;
  return fn;
}

// A folder reads as its path, anything else as the address.
QString shownAs(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.toString(); }
std::function<void(const QString&)>& playHandler() {
  static std::function<void(const QString&)> fn;
  return fn;
}
}  // namespace

// Null puts the default back, so opener() is never empty and openOrTell can call it untested.
void setUrlOpener(std::function<bool(const QUrl&)> fn) { opener() = fn ? std::move(fn) : openOnDesktop; }

QString cannotOpenText(const QString& what) {
  return QStringLiteral("Could not open %1\nPlease open it yourself.").arg(what);
}

bool openOrTell(const QUrl& url, Prompter* prompter) {
  if (opener()(url)) return true;
  qDebug().noquote() << "could not open" << url.toString();
  if (prompter) prompter->showMessage(cannotOpenText(shownAs(url)));
  return false;
}

QUrl sourcePageUrl(const QString& address) {
  const QUrl url = QUrl::fromUserInput(address.trimmed());
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return QUrl();
  return url;
}

bool openSourcePage(const QString& address, Prompter* prompter) {
  const QUrl url = sourcePageUrl(address);
  if (!url.isValid()) {
    qDebug().noquote() << "not opening the source page" << address;
    if (prompter) prompter->showMessage(cannotOpenText(address));
    return false;
  }
  return openOrTell(url, prompter);
}

bool openFolderOf(const QString& filePath, Prompter* prompter) {
  const int slash = filePath.lastIndexOf('/');
  // A bare name has no folder to open; this returns false without a message.
  if (slash < 0) return false;
  // For "/clip.mp4" the part before the slash is empty, so the root is named outright;
  // "/a/clip.mp4" gives "/a".
  const QString folder = slash == 0 ? QStringLiteral("/") : filePath.left(slash);
  qDebug().noquote() << folder;
  return openOrTell(QUrl::fromLocalFile(folder), prompter);
}

void setPlayHandler(std::function<void(const QString&)> handler) { playHandler() = std::move(handler); }

bool play(const QString& filePath) {
  if (!playHandler()) {
    qDebug().noquote() << "no player to play" << filePath;
    return false;
  }
  playHandler()(filePath);
  return true;
}

}  // namespace listactions
