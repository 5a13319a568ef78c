// Both lists inside the page host: loaded at start, counts and emptiness
// reach the host, and a file in the downloaded list converts into the
// converted list.
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downloadedwidget.h"
#include "common/qimagebutton.h"
#include "list_pages_support.h"
#include "lists_support.h"
#include "mainwindow/mainselectwidget.h"
#include "ordinary_user.h"

using downloadarea::Page;

TEST(PageHostLists, ListsLoadAtStartAndAConversionReachesTheConvertedList) {
  liststest::prepareListWindows();
  QTemporaryDir dir;
  Preferences::s_ConvertPath = dir.path() + "/Convert";
  const QString clip = dir.path() + "/clip.mp4";
  ASSERT_TRUE(liststest::makeClip(clip, 1.0, "320x240"));
  const QString earlier = liststest::writeFile(dir.path() + "/earlier_corvane.mp4");
  QFile::remove(MediaListFile::downloadedListPath());
  QFile::remove(MediaListFile::convertedListPath());
  MediaListFile(MediaListFile::downloadedListPath(), true).add({clip, "http://127.0.0.1/clip"});
  MediaListFile(MediaListFile::convertedListPath(), false).add({earlier, ""});

  MainSelectWidget host;
  auto* downloaded = qobject_cast<DownloadedWidget*>(host.downloadPage(Page::Downloaded));
  auto* converted = qobject_cast<ConvertedWidget*>(host.downloadPage(Page::Converted));
  ASSERT_NE(downloaded, nullptr);
  ASSERT_NE(converted, nullptr);
  ASSERT_EQ(downloaded->allRows().size(), 1);
  EXPECT_EQ(downloaded->allRows()[0]->getURL(), "http://127.0.0.1/clip");
  ASSERT_EQ(converted->allRows().size(), 1);

  VideoConvertBar* row = downloaded->allRows()[0];
  row->m_btnConvert->click();
  downloaded->StartToConvertVideo("webm");
  ASSERT_TRUE(liststest::waitFor([&] { return row->getConvertState() != VideoConvertBar::Converting; }));
  ASSERT_EQ(row->getConvertState(), VideoConvertBar::Finished);
  const QString out = dir.path() + "/Convert/clip_corvane.webm";
  ASSERT_EQ(converted->allRows().size(), 2);
  EXPECT_EQ(converted->allRows()[1]->getVideoPath(), out);
  EXPECT_EQ(liststest::pathsIn(MediaListFile::convertedListPath()), (QStringList{earlier, out}));
}

// A row added while the data folder cannot be written is reported once and
// written at the exit, once the folder can be written again. Mode bits do
// not stop root, so this runs as an ordinary user.
TEST(PageHostLists, TheExitWritesAListWhoseSaveFailed) {
  testsupport::runAsOrdinaryUser([] {
    liststest::prepareListWindows();
    liststest::RecordingPrompter prompter;
    Prompter* before = setAppPrompter(&prompter);
    QTemporaryDir dir;
    const QString clip = liststest::writeFile(dir.path() + "/clip.mp4");
    const QString data = QFileInfo(MediaListFile::downloadedListPath()).absolutePath();
    {
      MainSelectWidget host;
      auto* downloaded = qobject_cast<DownloadedWidget*>(host.downloadPage(Page::Downloaded));
      ASSERT_NE(downloaded, nullptr);
      QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner);
      downloaded->addNewItemBar(clip, "http://127.0.0.1/clip");
      QCoreApplication::processEvents();
      EXPECT_EQ(prompter.messages.filter(MediaListFile::downloadedListPath()).size(), 1);
      EXPECT_TRUE(liststest::pathsIn(MediaListFile::downloadedListPath()).isEmpty());
      QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      host.MainWindowExit();
      EXPECT_EQ(liststest::pathsIn(MediaListFile::downloadedListPath()), QStringList{clip});
    }
    setAppPrompter(before);
  });
}
