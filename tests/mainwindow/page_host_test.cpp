// The page host with the pages that exist so far: the area switch, the
// download area's page choice, and its part of the exit.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Download/downloading/downloadheadwidget.h"
#include "common/messagebox.h"
#include "mainwindow/mainselectwidget.h"

using downloadarea::Page;

namespace {
// No message box may wait for a person (the format chooser reports a missing
// catalogue through the application's prompter).
const bool kSilent = (setAppPrompter(silentPrompter()), true);
}  // namespace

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

TEST(PageHost, ShowsTheEmptyPageOrTheSelectedList) {
  MainSelectWidget host;
  host.show();
  // The download page and both lists are plugged in.
  for (Page p : {Page::Empty, Page::Downloading, Page::Downloaded, Page::Converted})
    EXPECT_NE(host.downloadPage(p), nullptr);
  host.ChanceShowDownWidget();
  EXPECT_EQ(host.currentDownloadPage(), host.downloadPage(Page::Empty));
  // A list with rows shows its page.
  host.setDownedCount(3);
  host.headWidget()->OnDownloaded();
  EXPECT_EQ(host.currentDownloadPage(), host.downloadPage(Page::Downloaded));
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
