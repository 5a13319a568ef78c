#include "listactions.h"

#include <QDebug>
#include <QDesktopServices>

namespace listactions {
namespace {
std::function<bool(const QUrl&)>& opener() {
  static std::function<bool(const QUrl&)> fn = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return fn;
}
std::function<void(const QString&)>& playHandler() {
  static std::function<void(const QString&)> fn;
  return fn;
}
}  // namespace

void setUrlOpener(std::function<bool(const QUrl&)> fn) { opener() = std::move(fn); }

QUrl sourcePageUrl(const QString& address) {
  const QUrl url = QUrl::fromUserInput(address.trimmed());
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return QUrl();
  return url;
}

bool openSourcePage(const QString& address) {
  const QUrl url = sourcePageUrl(address);
  if (!url.isValid()) {
    qDebug().noquote() << "not opening the source page" << address;
    return false;
  }
  return opener() && opener()(url);
}

bool openFolderOf(const QString& filePath) {
  const int slash = filePath.lastIndexOf('/');
  if (slash < 0) return false;
  const QString folder = slash == 0 ? QStringLiteral("/") : filePath.left(slash);
  qDebug().noquote() << folder;
  return opener() && opener()(QUrl::fromLocalFile(folder));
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
