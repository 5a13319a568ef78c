// One browser page against loopback pages: media detection, the hover tip
// over the player and its button, failed loads, link routing, the home-page
// return, and plug-ins kept off.
#include <gtest/gtest.h>

#include <QCursor>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebSettings>

#include "Online/downtipdialog.h"
#include "Online/onlineheadtoolwidget.h"
#include "Online/onlinewebwidget.h"
#include "common/qimagebutton.h"
#include "common/qimagedialog.h"
#include "online_test_support.h"

using namespace onlinetest;

namespace {

// Each test gets its own loopback server and a user site list naming that server's home page,
// written before a page is made. Pages held in a test's local variables are gone before the
// server, which belongs to the fixture.
class BrowserPage : public ::testing::Test {
 protected:
  void SetUp() override {
    useBuiltResources();
    writeUserSites(q(server.url("/youtube/home")));
  }

  // A shown page of 1000 x 700 that has loaded `url`.
  std::unique_ptr<OnlineWebWidget> open(const std::string& url, QWidget* parent = nullptr) {
    auto page = std::make_unique<OnlineWebWidget>(parent);
    page->resize(1000, 700);
    page->show();
    // The spy is attached before the load starts, so a load that ends quickly is not missed. A
    // timeout is reported without ending the test, and the page is returned all the same.
    QSignalSpy loaded(page->view(), SIGNAL(loadFinished(bool)));
    page->loadLink(QUrl(q(url)));
    EXPECT_TRUE(waitFor([&] { return loaded.count() > 0; })) << url;
    return page;
  }

  // Puts the pointer at `at` in the view and runs one hover tick.
  static void hover(OnlineWebWidget* page, QPoint at) {
    // The pointer has to be in place first, because the tick is run by hand on the next line
    // instead of waiting for the timer.
    QCursor::setPos(page->view()->mapToGlobal(at));
    page->view()->UpdateTimer();
  }

  testsupport::HttpServer server;
};

TEST_F(BrowserPage, WatchPageGivesTheTipAndItsButtonSendsTheAddress) {
  const std::string media = server.url("/watch?v=abc123");
  server.setBody("/youtube/watch", watchPage(media));
  auto page = open(server.url("/youtube/watch?v=abc123"));
  QSignalSpy sent(page.get(), SIGNAL(emitDownUrl(QString)));

  // The address is known as soon as the page has loaded, and the address line shows it too, but
  // the tip stays hidden until the pointer is over the player.
  EXPECT_EQ(page->tip()->url(), q(media));
  EXPECT_EQ(OnlineHeadToolWidget::GetToolWidget(nullptr)->GetLineEditUrl(), q(media));
  EXPECT_FALSE(page->tip()->isVisible());

  // Over the player: the tip stands on the player's top edge, 469 px left of its right edge.
  hover(page.get(), QPoint(300, 200));
  EXPECT_EQ(page->view()->playerRect(), QRect(120, 80, 640, 360));
  ASSERT_TRUE(page->tip()->isVisible());
  // The player's last column is 120 + 640 - 1 = 759, which puts the tip at x 290. It is 31 high
  // and starts at y 49, so it ends right above the player. The point (400, 60) used next lies on
  // the tip but outside the player, so the tip must not vanish on the way to its button.
  EXPECT_EQ(page->tip()->geometry(), QRect(759 - 469, 80 - 31, 200, 31));
  // On the tip itself it stays.
  hover(page.get(), QPoint(400, 60));
  EXPECT_TRUE(page->tip()->isVisible());

  QTest::mouseClick(page->tip()->button(), Qt::LeftButton);
  ASSERT_EQ(sent.count(), 1);
  EXPECT_EQ(sent.at(0).at(0).toString(), q(media));
  // The passing notice shows.
  QImageDialog* notice = QImageDialog::GetSingle(nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->picturePath().endsWith("/image/add_information_bg.png"));

  // Away from the player the tip goes.
  hover(page.get(), QPoint(900, 600));
  EXPECT_FALSE(page->tip()->isVisible());
  hover(page.get(), QPoint(300, 200));
  EXPECT_TRUE(page->tip()->isVisible());
}

TEST_F(BrowserPage, PagesWithoutTheMarkerOrTheStructureGiveNoTip) {
  const std::string media = server.url("/watch?v=x");
  server.setBody("/plain/watch", watchPage(media));
  // The five pages each miss one thing: the marker in the address, the expected nesting, the
  // link's address, the elements around the player, or a web scheme in the link.
  server.setBody("/youtube/nested", watchPage(media, 120, 80, 640, 360, "<div><span>first branch</span></div>"));
  server.setBody("/youtube/nohref", watchPage(""));
  server.setBody("/youtube/flat", "<html><head><title>t</title></head><body><div id=\"player\"></div>"
                                  "<link itemprop=\"url\" href=\"" + media + "\"></body></html>");
  server.setBody("/youtube/script", watchPage("javascript:alert(1)"));
  for (const char* path : {"/plain/watch", "/youtube/nested", "/youtube/nohref", "/youtube/flat", "/youtube/script"}) {
    auto page = open(server.url(path));
    QSignalSpy sent(page.get(), SIGNAL(emitDownUrl(QString)));
    EXPECT_TRUE(page->tip()->url().isEmpty()) << path;
    hover(page.get(), QPoint(300, 200));
    // These two pages give no player rectangle, so hovering cannot show a tip. On the other three
    // the tip may appear, and only its empty address is required.
    if (std::string(path) == "/plain/watch" || std::string(path) == "/youtube/flat") {
      EXPECT_FALSE(page->tip()->isVisible()) << path;
      EXPECT_TRUE(page->view()->playerRect().isEmpty()) << path;
    }
    // Whatever shows, its button hands nothing on.
    page->tip()->OnBtnDown();
    EXPECT_EQ(sent.count(), 0) << path;
  }
}

TEST_F(BrowserPage, FailedLoadTitlesTheTabAsAnError) {
  auto page = std::make_unique<OnlineWebWidget>();
  page->show();
  QSignalSpy titles(page.get(), SIGNAL(emitWebTitle(QString)));
  QSignalSpy loaded(page->view(), SIGNAL(loadFinished(bool)));
  // Nothing normally listens on port 1 of the loopback address, so the connection is refused at
  // once and no outside network is needed. The path has the same marker as pages that do give a
  // tip, so the empty address at the end is due to the failed load.
  page->loadLink(QUrl("http://127.0.0.1:1/youtube/nothing"));
  ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }));
  EXPECT_FALSE(loaded.at(0).at(0).toBool());
  bool error = false;
  // Other titles may be sent before or after, so one match among them is enough.
  for (const auto& t : titles) error |= t.at(0).toString() == "error!";
  EXPECT_TRUE(error);
  EXPECT_TRUE(page->tip()->url().isEmpty());
}

TEST_F(BrowserPage, PluginsStayOff) {
  auto page = open(server.url("/youtube/none"));
  EXPECT_FALSE(page->view()->settings()->testAttribute(QWebSettings::PluginsEnabled));
  // Shutting down must stop the hover timer and must not switch plug-ins back on.
  page->MainWindowExit();
  EXPECT_FALSE(page->view()->settings()->testAttribute(QWebSettings::PluginsEnabled));
  EXPECT_FALSE(page->view()->hoverTimer()->isActive());
}

TEST_F(BrowserPage, ClickedLinksLoadInThePageOrOpenANewTab) {
  server.setBody("/next", "<html><head><title>Next</title></head><body>next</body></html>");
  server.setBody("/links", "<html><head><title>Links</title></head><body style=\"margin:0\">"
                           "<a id=\"same\" href=\"/next\" style=\"display:block;height:40px\">same</a>"
                           "<a id=\"blank\" href=\"/next?tab\" target=\"_blank\" "
                           "style=\"display:block;height:40px\">blank</a></body></html>");
  auto page = open(server.url("/links"));
  QSignalSpy opened(page.get(), SIGNAL(openUrl(QUrl)));
  QSignalSpy loaded(page->view(), SIGNAL(loadFinished(bool)));

  // The link for a new tab is clicked first because it leaves this page in place. The other one
  // replaces the page, and both elements would be gone with it.
  const QWebElement blank = page->page()->mainFrame()->findFirstElement("#blank");
  QTest::mouseClick(page->view(), Qt::LeftButton, Qt::NoModifier, blank.geometry().center());
  ASSERT_TRUE(waitFor([&] { return opened.count() > 0; }));
  EXPECT_EQ(opened.at(0).at(0).toUrl().toString(), q(server.url("/next?tab")));

  const QWebElement same = page->page()->mainFrame()->findFirstElement("#same");
  QTest::mouseClick(page->view(), Qt::LeftButton, Qt::NoModifier, same.geometry().center());
  ASSERT_TRUE(waitFor([&] { return page->view()->url().toString() == q(server.url("/next")); }));
  // Still the one from the first click: a plain link loads in the same view and asks for no tab.
  EXPECT_EQ(opened.count(), 1);
  EXPECT_TRUE(OnlineHeadToolWidget::GetToolWidget(nullptr)->backButton()->isEnabled());
}

TEST_F(BrowserPage, TheHomePageIsForcedBackOnlyOnce) {
  // The site sends its home page elsewhere every time.
  server.setRoute("/youtube/home", testsupport::Route::redirect(302, "/elsewhere"));
  server.setBody("/elsewhere", "<html><head><title>Elsewhere</title></head><body>x</body></html>");
  auto page = open(server.url("/youtube/home"));
  // Sent elsewhere, forced back home once, and sent elsewhere again.
  ASSERT_TRUE(waitFor([&] { return server.requestCount("/elsewhere") == 2; }));
  // Title changes keep coming (the tab's own titles, reloads); none pulls the
  // page back again. A pull back starts its load while the title is handled:
  // the view says so before the request is even sent.
  QSignalSpy started(page->view(), SIGNAL(loadStarted()));
  // Title is called directly, as a page that keeps changing its title would do.
  for (int i = 0; i < 5; ++i) page->Title(QStringLiteral("another title %1").arg(i));
  QCoreApplication::processEvents();
  EXPECT_EQ(started.count(), 0);
  // One request from the test and one from the forced return.
  EXPECT_EQ(server.requestCount("/youtube/home"), 2);
  EXPECT_EQ(page->view()->url().toString(), q(server.url("/elsewhere")));

  // A new request for the home page returns once more.
  QSignalSpy loaded(page->view(), SIGNAL(loadFinished(bool)));
  page->loadLink(QUrl(q(server.url("/youtube/home"))));
  ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }));
  ASSERT_TRUE(waitFor([&] { return server.requestCount("/elsewhere") == 4; }));
  // The new request and its own forced return have started loads of their own. They are cleared so
  // that only a load caused by the titles below would be counted.
  started.clear();
  for (int i = 0; i < 5; ++i) page->Title(QStringLiteral("more %1").arg(i));
  QCoreApplication::processEvents();
  EXPECT_EQ(started.count(), 0);
  EXPECT_EQ(server.requestCount("/youtube/home"), 4);
}

TEST_F(BrowserPage, TheNoticeOutlivesThePageThatShowedIt) {
  const std::string media = server.url("/watch?v=n");
  server.setBody("/youtube/w", watchPage(media));
  QWidget window;
  window.resize(1000, 700);
  window.show();
  // The window owns this page from here on, and the QPointer turns null when the page is deleted.
  // The second page stays with its unique_ptr, which is destroyed before the window and so takes
  // the page out of the window's children in time.
  QPointer<OnlineWebWidget> first = open(server.url("/youtube/w"), &window).release();
  auto second = open(server.url("/youtube/w"), &window);
  QTest::mouseClick(first->tip()->button(), Qt::LeftButton);
  QPointer<QImageDialog> notice = QImageDialog::GetSingle(nullptr);
  // The notice belongs to the window and not to the page whose button was clicked, so deleting
  // that page leaves it alive.
  EXPECT_EQ(notice->parentWidget(), &window);
  delete first.data();
  ASSERT_FALSE(notice.isNull());
  QSignalSpy sent(second.get(), SIGNAL(emitDownUrl(QString)));
  QTest::mouseClick(second->tip()->button(), Qt::LeftButton);
  EXPECT_EQ(sent.count(), 1);
  // The second page uses the same notice again instead of making another.
  EXPECT_EQ(QImageDialog::GetSingle(nullptr), notice.data());
  EXPECT_TRUE(notice->isVisible());
}

}  // namespace
