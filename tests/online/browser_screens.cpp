// Pictures of the browser with three tabs and of the usual-sites panel, for
// a person to look at:  online_browser_screens <runtime-dir> <out-dir>
// Run under Xvfb (QT_QPA_PLATFORM=xcb). Pages come from a loopback server.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "Online/addnewwebdialog.h"
#include "Online/onlinebottomwidget.h"
#include "Online/onlineheadtabwidget.h"
#include "Online/onlinewebwidget.h"
#include "common/appdatafile.h"
#include "common/messagebox.h"
#include "common/qianyutil.h"
#include "http_server.h"
#include "mainwindow/mainselectwidget.h"
#include "test_environment.h"

namespace {

// Runs the event loop for about 900 ms (30 waits of 30 ms) so that widgets and web pages can paint
// before the picture is taken. Returns false when the file cannot be saved.
bool shoot(QWidget* w, const QString& path) {
  for (int i = 0; i < 30; ++i) QTest::qWait(30);
  QPixmap face = w->grab();
  // Under xcb the pixels are read back from the screen; the widget's own rendering stays as the
  // fallback when there is no screen or the grab is null.
  if (QGuiApplication::platformName() == "xcb")
    if (QScreen* screen = w->screen()) {
      const QPixmap shown = screen->grabWindow(w->winId());
      if (!shown.isNull()) face = shown;
    }
  const bool ok = face.save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

// The title goes in unescaped, as page title and as heading, so it must hold no markup characters.
std::string page(const char* colour, const char* title) {
  return std::string("<html><head><title>") + title + "</title></head><body style=\"margin:0;font:20px sans-serif;"
         "background:" + colour + "\"><h1 style=\"padding:40px\">" + title + "</h1></body></html>";
}

}  // namespace

int main(int argc, char** argv) {
  testsupport::isolateUserFolders();
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: online_browser_screens <runtime-dir> <out-dir>\n");
    return 2;
  }
  QIAnyUtil::overrideResourcePath(QDir(argv[1]).absolutePath());
  setAppPrompter(silentPrompter());
  const QString out = QDir(argv[2]).absolutePath();
  QDir().mkpath(out);

  testsupport::HttpServer server;
  server.setBody("/one", page("#f4f7f8", "Loopback page one"));
  server.setBody("/two", page("#fff3e0", "A second page with a rather long title that must be shortened"));
  server.setBody("/youtube/watch", page("#e8f5e9", "Third page"));

  MainSelectWidget host;
  host.resize(1000, 760);
  host.show();
  host.OnBtnOnline();
  bool ok = shoot(&host, out + "/usual_sites_panel.png");
  AddNewWebDialog* add = AddNewWebDialog::Install(nullptr);
  add->show();
  ok &= shoot(add, out + "/add_website_dialog.png");
  // A window left on top could show up in the next screen grab of the host.
  add->hide();

  // The first address fills the tab the host starts with; the two calls below add one each, which
  // makes three.
  host.OnlineOpenUrl(QString::fromStdString(server.url("/one")));
  host.CreateWebPageAndTab(QUrl(QString::fromStdString(server.url("/two"))));
  host.CreateWebPageAndTab(QUrl(QString::fromStdString(server.url("/youtube/watch"))));
  // Waits at most 5 s (100 times 50 ms) for the newest page's title. A timeout is no failure: the
  // picture is taken anyway.
  for (int i = 0; i < 100 && host.currentWebPage()->view()->title().isEmpty(); ++i) QTest::qWait(50);
  ok &= shoot(&host, out + "/browser_three_tabs.png");
  return ok ? 0 : 1;
}
