// Pictures of both lists with rows in every state and of the facts panel, for
// a person to look at: written to $REELWARDEN_SHOT_DIR when it is set. Run
// under Xvfb to see them as the desktop draws them.
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "../common/widget_test_support.h"
#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downedvideoinfowidget.h"
#include "Download/downloaded/downloadedwidget.h"
#include "Download/downloading/downloadheadwidget.h"
#include "Download/renamedialog.h"
#include "mainwindow/mainselectwidget.h"
#include "common/qimagebutton.h"
#include "common/qsliderctrl.h"
#include <QLineEdit>
#include "facts_gate.h"
#include "list_pages_support.h"
#include "lists_support.h"

namespace {

QString shotDir() {
  const QString dir = qEnvironmentVariable("REELWARDEN_SHOT_DIR");
  if (!dir.isEmpty()) QDir().mkpath(dir);
  return dir;
}

// Saves the picture when asked to and checks it is not one flat colour.
void shoot(QWidget* w, const QString& name) {
  QCoreApplication::processEvents();
  const QImage picture = w->grab().toImage();
  ASSERT_FALSE(picture.isNull()) << name.toStdString();
  EXPECT_GT(picture.width(), 100);
  bool varied = false;
  const QRgb first = picture.pixel(0, 0);
  for (int y = 0; y < picture.height() && !varied; y += 3)
    for (int x = 0; x < picture.width() && !varied; x += 3) varied = picture.pixel(x, y) != first;
  EXPECT_TRUE(varied) << name.toStdString();
  // Every text shows whole, whatever font stands in for the pages' own.
  EXPECT_EQ(widgettest::cutLabels(w), QStringList()) << name.toStdString();
  if (!shotDir().isEmpty()) picture.save(shotDir() + "/" + name + ".png");
}

class ListShots : public ::testing::Test {
 protected:
  void SetUp() override {
    liststest::startEmptyLists(dir.path());
  }
  QTemporaryDir dir;
};

TEST_F(ListShots, DownloadedListInEveryRowState) {
  const QString video = dir.path() + "/Holiday at the lake - part one of a long series.mp4";
  const QString longer = dir.path() + "/Conversion running.mkv";
  const QString tone = dir.path() + "/Only sound.mp3";
  ASSERT_TRUE(liststest::makeClip(video, 2.0, "320x180"));
  ASSERT_TRUE(liststest::makeClip(longer, 6.0, "640x480"));
  ASSERT_TRUE(liststest::makeTone(tone, 2.0));
  const QString junk = liststest::writeFile(dir.path() + "/not media.flv", 3 << 20);

  DownloadedWidget page;
  page.resize(900, 760);
  page.show();
  page.addNewItemBar(video, "http://127.0.0.1/watch?v=1");  // idle, hovered
  page.addNewItemBar(longer, "");                           // converting
  page.addNewItemBar(longer, "");                           // paused
  page.addNewItemBar(video, "");                            // finished
  page.addNewItemBar(tone, "");                             // failed, no picture
  page.addNewItemBar(junk, "");                             // the engine cannot read it
  ASSERT_TRUE(liststest::waitForFacts(page));
  const auto rows = page.allRows();
  widgettest::enter(rows[0]);
  rows[1]->StartToConvertVideo("mkv");
  rows[2]->StartToConvertVideo("mkv");
  rows[2]->m_btnPause->click();
  rows[3]->StartToConvertVideo("mp3");
  ASSERT_TRUE(liststest::waitFor([&] { return rows[3]->getConvertState() == VideoConvertBar::Finished; }));
  rows[4]->StartToConvertVideo("nosuchformat");
  widgettest::press(rows[5]);  // selected
  rows[1]->m_progressBar->setValue(42);
  rows[2]->m_progressBar->setValue(67);
  shoot(&page, "downloaded_list_large");
  page.OnBtnSmallDisplay();
  shoot(&page, "downloaded_list_small");
  page.m_searchEdit->setText("nothing matches");
  shoot(&page, "downloaded_list_no_match");
  page.m_searchEdit->setText("");
  page.OnBtnBigDisplay();
  page.resize(1600, 940);
  shoot(&page, "downloaded_list_maximised");
  rows[1]->cancelConversion();
  rows[2]->cancelConversion();
}

// A list loaded at start while its files are being read: the rows stand
// with their names and sizes and the video mark, and fill in as each file's
// facts arrive.
TEST_F(ListShots, DownloadedListBeingFilled) {
  QStringList paths;
  for (int i = 0; i < 4; ++i) {
    paths << dir.path() + QString("/Recording %1.ts").arg(i + 1);
    ASSERT_TRUE(liststest::makeTsClip(paths.last(), 2.0));
  }
  {
    const MediaListFile list(MediaListFile::downloadedListPath(), true);
    for (const QString& p : paths) list.add({p, "http://127.0.0.1/" + QFileInfo(p).baseName()});
  }
  testsupport::FactsGate gate;
  DownloadedWidget page;
  page.resize(900, 560);
  page.show();
  page.InitVideoConbarList();
  ASSERT_TRUE(gate.waitHeld());
  shoot(&page, "downloaded_list_filling");
  gate.open();
  ASSERT_TRUE(liststest::waitForFacts(page));
  shoot(&page, "downloaded_list_filled");
}

TEST_F(ListShots, ConvertedListAndPanel) {
  const QString video = dir.path() + "/clip_corvane.mp4";
  const QString tone = dir.path() + "/clip_corvane.mp3";
  ASSERT_TRUE(liststest::makeClip(video, 2.0, "320x240"));
  ASSERT_TRUE(liststest::makeTone(tone, 2.0));
  ConvertedWidget page;
  page.resize(900, 500);
  page.show();
  page.AddNewItemBar(video);
  page.AddNewItemBar(tone);
  page.AddNewItemBar(video);
  ASSERT_TRUE(liststest::waitForFacts(page));
  widgettest::press(page.allRows()[1]);
  widgettest::enter(page.allRows()[2]);
  shoot(&page, "converted_list_large");
  page.OnBtnSmallDisplay();
  shoot(&page, "converted_list_small");

  DownedVideoinfoWidget panel;
  panel.resize(420, 31);
  panel.setTime("01:02:03");
  panel.setSize("512MB");
  panel.setFormat("MP4");
  panel.setResolution("1920*1080");
  panel.show();
  shoot(&panel, "info_panel");
  panel.setHiddenTop(true);
  shoot(&panel, "info_panel_compact");

  RenameDialog rename;
  rename.setEditName(video);
  rename.show();
  shoot(&rename, "rename_dialog");
}

// The download area as the program shows it: the downloaded list with a
// conversion running, then the converted list after it finished.
TEST_F(ListShots, PageHostWithBothLists) {
  const QString clip = dir.path() + "/Downloaded clip.mp4";
  ASSERT_TRUE(liststest::makeClip(clip, 2.0, "320x240"));
  MediaListFile(MediaListFile::downloadedListPath(), true).add({clip, "http://127.0.0.1/clip"});
  MainSelectWidget host;
  host.resize(900, 600);
  host.show();
  host.headWidget()->OnDownloaded();
  auto* downloaded = qobject_cast<DownloadedWidget*>(host.downloadPage(downloadarea::Page::Downloaded));
  ASSERT_NE(downloaded, nullptr);
  ASSERT_EQ(downloaded->allRows().size(), 1);
  VideoConvertBar* row = downloaded->allRows()[0];
  ASSERT_TRUE(liststest::waitForFacts(*downloaded));
  row->StartToConvertVideo("webm");
  row->m_progressBar->setValue(30);
  shoot(&host, "host_downloaded_converting");
  ASSERT_TRUE(liststest::waitFor([&] { return row->getConvertState() == VideoConvertBar::Finished; }));
  host.headWidget()->OnConverted();
  auto* converted = qobject_cast<ConvertedWidget*>(host.downloadPage(downloadarea::Page::Converted));
  ASSERT_NE(converted, nullptr);
  ASSERT_TRUE(liststest::waitForFacts(*converted));
  shoot(&host, "host_converted");
}

}  // namespace
