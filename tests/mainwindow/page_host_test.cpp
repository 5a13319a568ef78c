// The page host with the pages that exist so far: the area switch, the
// download area's page choice, and its part of the exit.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Download/downloading/downloadheadwidget.h"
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
  // The download page is plugged in; the downloaded and converted lists are not yet.
  EXPECT_NE(host.downloadPage(Page::Empty), nullptr);
  EXPECT_NE(host.downloadPage(Page::Downloading), nullptr);
  EXPECT_EQ(host.downloadPage(Page::Downloaded), nullptr);
  EXPECT_EQ(host.downloadPage(Page::Converted), nullptr);
  host.ChanceShowDownWidget();
  EXPECT_EQ(host.currentDownloadPage(), host.downloadPage(Page::Empty));
  // A list with rows whose page does not exist shows nothing, and fails nothing.
  host.setDownedCount(3);
  host.headWidget()->OnDownloaded();
  EXPECT_EQ(host.currentDownloadPage(), nullptr);
  host.setDowningCount(2);
  host.setConvertedCount(4);
  EXPECT_EQ(host.headWidget()->getFileCount("Downloading"), 2);
  EXPECT_EQ(host.headWidget()->getFileCount("Converted"), 4);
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
