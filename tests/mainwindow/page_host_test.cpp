// The page host with the pages that exist so far: the area switch, the
// download area's page choice, and its part of the exit.
#include <gtest/gtest.h>

#include <QApplication>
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

TEST(PageHost, TheSelectedListShowsWhenItHasRowsAndTheEmptyPageOtherwise) {
  MainSelectWidget host;
  host.show();
  for (Page p : {Page::Empty, Page::Downloading, Page::Downloaded, Page::Converted})
    EXPECT_NE(host.downloadPage(p), nullptr);
  host.ChanceShowDownWidget();
  EXPECT_EQ(host.currentDownloadPage(), host.downloadPage(Page::Empty));
  // The header's counters follow the lists; the shown page follows the selected tab.
  host.setDownedCount(3);
  host.headWidget()->OnDownloaded();
  EXPECT_EQ(host.currentDownloadPage(), host.downloadPage(Page::Downloaded));
  EXPECT_TRUE(host.downloadPage(Page::Downloaded)->isVisible());
  host.setDownedCount(0);
  host.ChanceShowDownWidget();
  EXPECT_EQ(host.currentDownloadPage(), host.downloadPage(Page::Empty));
  EXPECT_FALSE(host.downloadPage(Page::Downloaded)->isVisible());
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

TEST(PageHost, TheDownloadPagesTakeTheHeightTheHeaderDoesNotNeed) {
  MainSelectWidget host;
  host.resize(758, 576);
  host.show();
  QApplication::processEvents();
  QWidget* header = host.headWidget();
  EXPECT_EQ(header->y(), 0);
  EXPECT_EQ(header->height(), qMax(header->minimumHeight(), header->sizeHint().height()));
  EXPECT_EQ(host.centreWidget()->y(), header->height());
  EXPECT_EQ(host.centreWidget()->height(), 576 - header->height());
}
