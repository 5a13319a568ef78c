// The page host with the pages that exist so far: the area switch, the
// download area's page choice, and its part of the exit.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "mainwindow/mainselectwidget.h"

using downloadarea::Page;

TEST(PageHost, StartsOnTheDownloadAreaAndSwitches) {
  MainSelectWidget host;
  host.resize(758, 576);
  host.show();
  EXPECT_FALSE(host.onlineAreaShown());
  EXPECT_TRUE(host.centreWidget()->isVisible());

  host.OnBtnOnline();
  EXPECT_TRUE(host.onlineAreaShown());
  EXPECT_FALSE(host.centreWidget()->isVisible());

  host.OnBtnDownload();
  EXPECT_FALSE(host.onlineAreaShown());
  EXPECT_TRUE(host.centreWidget()->isVisible());
}

TEST(PageHost, APageThatDoesNotExistShowsNothing) {
  MainSelectWidget host;
  host.show();
  for (Page p : {Page::Empty, Page::Downloading}) EXPECT_EQ(host.downloadPage(p), nullptr);
  host.ChanceShowDownWidget();
  EXPECT_EQ(host.currentDownloadPage(), nullptr);
  // The counters have nowhere to go yet and must not fail.
  host.setDowningCount(2);
  host.setDownedCount(3);
  host.setConvertedCount(4);
}

TEST(PageHost, WithoutBrowserPagesTheExitEndsInsideTheCall) {
  MainSelectWidget host;
  QSignalSpy ended(&host, &MainSelectWidget::emitWebviewCloseOK);
  EXPECT_EQ(host.webPageCount(), 0);
  EXPECT_TRUE(host.MainWindowExit());
  EXPECT_EQ(ended.count(), 1);
  // A second request while (or after) it ran does nothing.
  EXPECT_TRUE(host.MainWindowExit());
  EXPECT_EQ(ended.count(), 1);
}
