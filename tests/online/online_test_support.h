#pragma once
// Shared by the browser's widget tests: the built pictures, a silent
// prompter, loopback watch pages that carry the video site's marker in their
// address, and a user usual-sites file whose home page is on loopback.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "common/appdatafile.h"
#include "common/messagebox.h"
#include "common/qianyutil.h"
#include "http_server.h"

namespace onlinetest {

inline void useBuiltResources() {
  QIAnyUtil::overrideResourcePath(QStringLiteral(REELWARDEN_RUNTIME_DIR));
  setAppPrompter(silentPrompter());
}

// A minute: the web engine under the sanitizers on a busy machine is slow,
// and only a page that never comes takes that long.
inline bool waitFor(const std::function<bool()>& done, int ms = 60000) { return QTest::qWaitFor(done, ms); }

// Lets deleteLater() run.
inline void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// A watch page in the structure the media detection walks: the player box
// at (left, top) of size w x h, the media link `href` (none when empty).
// `contentFirst` goes before the link inside the content element.
inline std::string watchPage(const std::string& href, int left = 120, int top = 80, int w = 640, int h = 360,
                             const std::string& contentFirst = "", const std::string& title = "Watch page") {
  const std::string link = href.empty() ? "" : "<link itemprop=\"url\" href=\"" + href + "\">";
  return "<!DOCTYPE html><html><head><title>" + title +
         "</title><style>body{margin:0;background:#fff} div{margin:0;padding:0}</style></head><body>"
         "<div id=\"body-container\"><div id=\"page-container\"><div id=\"page\">"
         "<div id=\"player\"><div id=\"player-mole-container\" style=\"position:absolute;left:" +
         std::to_string(left) + "px;top:" + std::to_string(top) + "px;width:" + std::to_string(w) +
         "px;height:" + std::to_string(h) +
         "px;background:#222\"><div id=\"player-api\"></div></div></div>"
         "<div id=\"content\">" + contentFirst + "<div id=\"watch7-content\">" + link +
         "<meta itemprop=\"name\" content=\"x\"></div></div>"
         "</div></div></div></body></html>";
}

// A plain page of one colour with a title.
inline std::string colourPage(const std::string& colour, const std::string& title) {
  return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" +
         colour + "\"><div style=\"height:300px\"></div></body></html>";
}

// The user's usual-sites file with the given home page and cell elements.
inline QString writeUserSites(const QString& home, const QString& cells = QString()) {
  const QString path = appdata::folder() + "/usualurl.xml";
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  QString body = "<?xml version='1.0' encoding='UTF-8'?>\n<UsualUrl>\n    <HomePage url='" + home + "'/>\n";
  if (cells.isEmpty()) {
    for (const char* name : {"Url_one", "Url_two", "Url_three", "Url_four", "Url_five", "Url_six", "Url_seven",
                             "Url_eight", "Url_nine", "Url_ten", "Url_eleven", "Url_twelve"})
      body += QStringLiteral("    <%1 url='' title=''/>\n").arg(name);
  } else {
    body += cells;
  }
  body += "</UsualUrl>\n";
  file.write(body.toUtf8());
  return path;
}

inline QString q(const std::string& s) { return QString::fromStdString(s); }

// A stand-in for a browser page where only the tab's title link matters.
class FakePage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
 signals:
  void emitWebTitle(QString title);
};

}  // namespace onlinetest
