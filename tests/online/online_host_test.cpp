// The browser in the page host: tabs and pages kept together, the tool bar
// driving the shown page, and a loopback watch page sending its media to the
// download page.
#include <gtest/gtest.h>

#include <QCursor>
#include <QPointer>
#include <QSignalSpy>

#include "Download/downloading/downloadingwidget.h"
#include "Online/downtipdialog.h"
#include "Online/onlinebottomwidget.h"
#include "Online/onlineheadtabwidget.h"
#include "Online/onlineheadtoolwidget.h"
#include "Online/onlinewebwidget.h"
#include "common/qimagebutton.h"
#include "mainwindow/mainselectwidget.h"
#include "online_test_support.h"

using namespace onlinetest;

namespace {

class OnlineHost : public ::testing::Test {
 protected:
  void SetUp() override {
    useBuiltResources();
    server.setBody("/youtube/watch", watchPage(server.url("/watch?v=host1")));
    server.setBody("/youtube/home", colourPage("#eeeeee", "Home"));
    server.setBody("/a", colourPage("#aa0000", "Page A"));
    server.setBody("/b", colourPage("#00aa00", "Page B"));
    writeUserSites(q(server.url("/youtube/home")));
    host = std::make_unique<MainSelectWidget>();
    host->resize(1000, 760);
    host->show();
    host->OnBtnOnline();
  }
  void TearDown() override {
    host.reset();
    flushDeletes();
  }
  // Opens an address as the tool bar would and waits for the shown page.
  OnlineWebWidget* openAndWait(const std::string& path) {
    host->OnlineOpenUrl(q(server.url(path)));
    OnlineWebWidget* page = host->currentWebPage();
    EXPECT_NE(page, nullptr);
    if (!page) return nullptr;
    EXPECT_TRUE(waitFor([&] { return page->view()->url().toString() == q(server.url(path)) &&
                                     !page->view()->title().isEmpty(); }));
    return page;
  }
  OnlineHeadTabWidget* tabs() const { return host->tabWidget(); }

  testsupport::HttpServer server;
  std::unique_ptr<MainSelectWidget> host;
};

TEST_F(OnlineHost, StartsWithTheGridOnAnEmptyTab) {
  EXPECT_EQ(tabs()->tabs().size(), 1);
  EXPECT_EQ(host->currentWebPage(), nullptr);
  EXPECT_FALSE(host->bottomWidget()->getWebTabWidgetHide());
  EXPECT_TRUE(host->toolWidget()->isVisible());
  EXPECT_EQ(host->toolWidget(), OnlineHeadToolWidget::GetToolWidget(nullptr));
}

TEST_F(OnlineHost, AWatchPageSendsItsMediaToTheDownloadPage) {
  OnlineWebWidget* page = openAndWait("/youtube/watch");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(tabs()->tabs().size(), 1);  // the empty tab took the page
  EXPECT_EQ(tabs()->getBtnWebTab()->getWidget(), page);
  ASSERT_TRUE(waitFor([&] { return !page->tip()->url().isEmpty(); }));
  QCursor::setPos(page->view()->mapToGlobal(QPoint(300, 200)));
  page->view()->UpdateTimer();
  ASSERT_TRUE(page->tip()->isVisible());
  const int before = host->downloadingWidget()->taskList()->count();
  QTest::mouseClick(page->tip()->button(), Qt::LeftButton);
  EXPECT_EQ(host->downloadingWidget()->taskList()->count(), before + 1);
  const QList<DownloadTask*>& tasks = host->downloadingWidget()->taskList()->tasks();
  ASSERT_FALSE(tasks.isEmpty());
  host->downloadingWidget()->MainWindowExit();
}

TEST_F(OnlineHost, AddressesGoToTheRightPageAndTab) {
  OnlineWebWidget* a = openAndWait("/a");
  ASSERT_NE(a, nullptr);
  // With a page shown, an address loads in it.
  OnlineWebWidget* same = openAndWait("/b");
  EXPECT_EQ(same, a);
  EXPECT_EQ(host->webPageCount(), 1);
  EXPECT_EQ(tabs()->tabs().at(0)->title(), "Page B");

  // "+" gives an empty tab and the grid; an address then fills that tab.
  QTest::mouseClick(tabs()->newTabButton(), Qt::LeftButton);
  EXPECT_EQ(host->currentWebPage(), nullptr);
  EXPECT_FALSE(host->bottomWidget()->getWebTabWidgetHide());
  EXPECT_FALSE(a->isVisible());
  OnlineWebWidget* second = openAndWait("/a");
  EXPECT_NE(second, a);
  EXPECT_EQ(tabs()->tabs().size(), 2);
  EXPECT_EQ(host->webPageCount(), 2);

  // A link that asks for a new window: a third page and tab, the older pages hidden.
  host->CreateWebPageAndTab(QUrl(q(server.url("/b"))));
  OnlineWebWidget* third = host->currentWebPage();
  EXPECT_EQ(tabs()->tabs().size(), 3);
  EXPECT_EQ(host->webPageCount(), 3);
  EXPECT_TRUE(third->isVisible());
  EXPECT_FALSE(second->isVisible());
  EXPECT_FALSE(a->isVisible());

  // Choosing a tab shows its page alone.
  QTest::mouseClick(tabs()->tabs().at(0), Qt::LeftButton);
  EXPECT_EQ(host->currentWebPage(), a);
  EXPECT_TRUE(a->isVisible());
  EXPECT_FALSE(third->isVisible());
  EXPECT_TRUE(host->bottomWidget()->getWebTabWidgetHide());

  // The Home button opens the home page from the usual-sites file in the shown page.
  QTest::mouseClick(host->toolWidget()->homeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return a->view()->url().toString() == q(server.url("/youtube/home")); }));
  EXPECT_EQ(host->toolWidget()->GetLineEditUrl(), q(server.url("/youtube/home")));
}

TEST_F(OnlineHost, ClosingTabsDetachesAndDeletesTheirPages) {
  OnlineWebWidget* a = openAndWait("/a");
  host->CreateWebPageAndTab(QUrl(q(server.url("/b"))));
  QPointer<OnlineWebWidget> b = host->currentWebPage();
  QPointer<OnlineWebWidget> first = a;
  ASSERT_EQ(tabs()->tabs().size(), 2);

  // The selected second tab closes: the first page shows, the closed one goes.
  QTest::mouseClick(tabs()->tabs().at(1)->closeButton(), Qt::LeftButton);
  EXPECT_EQ(host->currentWebPage(), a);
  EXPECT_TRUE(a->isVisible());
  EXPECT_EQ(host->webPageCount(), 1);
  flushDeletes();
  EXPECT_TRUE(b.isNull());

  // The last tab with a page: the tab stays empty, the grid shows, Back and Forward are off.
  QTest::mouseClick(tabs()->tabs().at(0)->closeButton(), Qt::LeftButton);
  EXPECT_EQ(tabs()->tabs().size(), 1);
  EXPECT_EQ(tabs()->tabs().at(0)->getWidget(), nullptr);
  EXPECT_EQ(host->currentWebPage(), nullptr);
  EXPECT_EQ(host->webPageCount(), 0);
  EXPECT_FALSE(host->bottomWidget()->getWebTabWidgetHide());
  EXPECT_FALSE(host->toolWidget()->backButton()->isEnabled());
  EXPECT_FALSE(host->toolWidget()->forwardButton()->isEnabled());
  flushDeletes();
  EXPECT_TRUE(first.isNull());

  // An address now fills the emptied tab.
  OnlineWebWidget* again = openAndWait("/b");
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(tabs()->tabs().at(0)->getWidget(), again);
}

TEST_F(OnlineHost, BackBeforeTheFirstPageShowsTheGridAndForwardReturns) {
  OnlineWebWidget* a = openAndWait("/a");
  host->OnPrevPage();
  EXPECT_FALSE(host->bottomWidget()->getWebTabWidgetHide());
  EXPECT_FALSE(a->isVisible());
  EXPECT_EQ(host->currentWebPage(), a);
  EXPECT_TRUE(host->toolWidget()->forwardButton()->isEnabled());
  host->OnAfterPage();
  EXPECT_TRUE(host->bottomWidget()->getWebTabWidgetHide());
  EXPECT_TRUE(a->isVisible());
  EXPECT_TRUE(host->toolWidget()->backButton()->isEnabled());
}

TEST_F(OnlineHost, TheExitDeletesThePagesNewestFirst) {
  openAndWait("/a");
  host->CreateWebPageAndTab(QUrl(q(server.url("/b"))));
  QPointer<OnlineWebWidget> older = host->webPage(0);
  QPointer<OnlineWebWidget> newer = host->webPage(1);
  QSignalSpy ended(host.get(), SIGNAL(emitWebviewCloseOK()));
  host->MainWindowExit();
  host->closeWebView();
  EXPECT_TRUE(newer.isNull());
  EXPECT_FALSE(older.isNull());
  ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }));
  EXPECT_TRUE(older.isNull());
  EXPECT_EQ(host->currentWebPage(), nullptr);
}

}  // namespace
