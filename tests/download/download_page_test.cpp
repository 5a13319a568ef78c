// The download page's widgets offscreen: the row's display by state, the
// resource dialog and its model, the header, the empty-list page and drop
// area, and the whole road through the real dialogs: clipboard, Paste URL,
// analysis by the real plug-in on a loopback HTML5 page, the resource
// dialog, five ranges, the finished file handed on, the row gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include "Download/downloaded/listactions.h"
#include "Download/downloading/downloadheadwidget.h"
#include "Download/downloading/downloadranges.h"
#include "Download/downloading/downloadtaskfile.h"
#include "Download/downloading/downloadingwidget.h"
#include "Download/downloading/loginyoutubedialog.h"
#include "Download/downloading/pasteurlwidget.h"
#include "Download/downloading/videoprogressbar.h"
#include "Download/downloading/videoresourcedialog.h"
#include "Preferences/preferences.h"
#include "byte_pattern.h"
#include "common/deletetipdialog.h"
#include "common/filechooser.h"
#include "common/informationdialog.h"
#include "common/messagebox.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/qsliderctrl.h"
#include "common/qtextimagebutton.h"
#include "common/retractlabel.h"
#include "mainwindow/mainselectwidget.h"
#include "http_server.h"
#include "ordinary_user.h"
#include "small_disk.h"
#include "task_support.h"

using namespace tasktest;
using downloadtest::spinUntil;

namespace {

class DownloadPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QIAnyUtil::overrideResourcePath(QStringLiteral(REELWARDEN_RUNTIME_DIR));
    ASSERT_TRUE(dir.isValid());
    folder = dir.filePath("Download");
    Preferences::s_DownloadPath = folder;
    Preferences::s_showDeleteWindow = true;
    server.setBody("/page.html", "<title>Road Clip</title><video src=\"/media/road.mp4\"></video>");
    server.setPattern("/media/road.mp4", 21, kSize);
  }

  static constexpr std::uint64_t kSize = 500003;
  QTemporaryDir dir;
  QString folder;
  testsupport::HttpServer server;
};

// Answers the folder chooser with one folder, as a person would.
class FixedFolderChooser : public FileChooser {
 public:
  explicit FixedFolderChooser(QString folder) : m_folder(std::move(folder)), m_before(setFileChooser(this)) {}
  ~FixedFolderChooser() override { setFileChooser(m_before); }
  QString existingDirectory(QWidget*, const QString&, const QString&, QFileDialog::Options) override {
    ++asked;
    return m_folder;
  }
  int asked = 0;

 private:
  QString m_folder;
  FileChooser* m_before;
};

// The first `width` pixels of a field as drawn.
QImage leftPart(QWidget* field, int width) {
  return field->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, width, field->height());
}

TEST_F(DownloadPageTest, RowShowsTheControlsOfItsState) {
  struct Case {
    QProgressState state;
    bool pause, refresh, start, wait, analysing, fail, waitLabel, bar;
  } cases[] = {
      {StateFailed, false, true, false, false, false, true, false, false},
      {StateWaiting, false, false, false, true, false, false, true, false},
      {StateAnalysing, true, false, false, false, true, false, false, true},
      {StateAnalysisPaused, false, false, true, false, false, false, false, true},
      {StateDownloading, true, false, false, false, false, false, false, true},
      {StateDownloadPaused, false, false, true, false, false, false, false, true},
  };
  QWidget parent;
  parent.resize(800, 120);
  parent.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.state));
    DownloadTask task;
    VideoProgressBar bar(&task, &parent);
    bar.resize(800, 98);
    bar.show();
    // Drive the task into the state through its public entry points.
    switch (c.state) {
      case StateFailed: task.InitTaskUrl("http://h/a"); break;
      case StateWaiting: break;
      case StateAnalysing: task.setURL(QString::fromStdString(server.url("/nothing"))); break;
      case StateAnalysisPaused:
        task.setURL(QString::fromStdString(server.url("/nothing")));
        task.OnBtnPause();
        break;
      case StateDownloadPaused: task.InitAnylisisUrl(0, "http://h/a", {"http://127.0.0.1:1/x"}, {folder + "/x"}, folder + "/x", 5, 10); break;
      case StateDownloading:
        task.InitAnylisisUrl(0, "http://h/a", {QString::fromStdString(server.url("/media/road.mp4"))},
                             {folder + "/r.mp4"}, folder + "/r.mp4", 0, kSize);
        task.OnBtnStart();
        break;
    }
    ASSERT_EQ(task.getProgressState(), c.state);
    EXPECT_EQ(bar.pauseButton()->isVisible(), c.pause);
    EXPECT_EQ(bar.refreshButton()->isVisible(), c.refresh);
    EXPECT_EQ(bar.startButton()->isVisible(), c.start);
    EXPECT_EQ(bar.waitButton()->isVisible(), c.wait);
    EXPECT_EQ(bar.analysingLabel()->isVisible(), c.analysing);
    EXPECT_EQ(bar.failLabel()->isVisible(), c.fail);
    EXPECT_EQ(bar.waitLabel()->isVisible(), c.waitLabel);
    EXPECT_EQ(bar.progressBar()->isVisible(), c.bar);
    // The name shows the address until there is a title.
    if (c.state != StateWaiting) {
      EXPECT_FALSE(bar.nameLabel()->getName().isEmpty());
    }
    task.MainWindowExit();
  }
}

// A row restored paused from the list file (after a crash, say) fills its
// bar as far as the percentage on it says, at every width the page gives it.
TEST_F(DownloadPageTest, ARestoredPausedRowFillsItsBarAsFarAsItsPercentageSays) {
  const QString taskFile = dir.filePath("downloadtasklist.xml");
  {
    DownloadTaskFile file(taskFile);
    DownloadTaskFile::Item item;
    item.url = "http://127.0.0.1:1/clip.html";
    item.full = true;
    item.anylisis = QStringList{"http://127.0.0.1:1/clip.mp4"};
    item.paths = QStringList{folder + "/clip.mp4"};
    item.fileName = folder + "/clip.mp4";
    item.received = 39000;
    item.total = 100000;
    ASSERT_TRUE(file.add(item.url));
    ASSERT_TRUE(file.update(item));
  }
  DownloadingWidget page(taskFile, nullptr);
  page.resize(900, 500);
  page.show();
  page.InitDownloadTask();
  ASSERT_EQ(page.bars().size(), 1);
  VideoProgressBar* row = page.bars().first();
  ASSERT_EQ(row->task()->getProgressState(), StateDownloadPaused);
  qSliderCtrl* bar = row->progressBar();
  for (const int width : {900, 1400, 1000}) {
    page.resize(width, 500);
    QCoreApplication::processEvents();
    SCOPED_TRACE(width);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(static_cast<int>(bar->getValue()), 39);
    EXPECT_NEAR(bar->position(), bar->width() * 0.39, 1.0) << "bar " << bar->width() << " px wide";
  }
}

TEST_F(DownloadPageTest, ResourceModelAndDialog) {
  QList<ResourcedItem*> items{new ResourcedItem("one", "mp4", 1536), new ResourcedItem("two", "flv", 10)};
  VideoResourceDialog dialog;
  dialog.setResoured(&items);
  dialog.setURL("http://h/page");
  QAbstractItemModel* model = dialog.tableView()->model();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->data(model->index(0, 2)).toString(), "1.50KB");
  EXPECT_EQ(model->data(model->index(0, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(219, 233, 236));
  EXPECT_EQ(model->data(model->index(1, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::white));
  // Nothing checked: the first row asked for becomes checked.
  EXPECT_EQ(model->data(model->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
  EXPECT_EQ(model->data(model->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(dialog.getIndex(), -1);
  dialog.folderEdit()->setText("/elsewhere");
  dialog.customizeButton()->click();
  EXPECT_EQ(dialog.getDownPath(), folder);
  dialog.downButton()->click();
  EXPECT_EQ(dialog.getIndex(), 0);  // the first checked row
  qDeleteAll(items);
}

TEST_F(DownloadPageTest, ResourceDialogShowsWhereALongFolderStarts) {
  // Folders far wider than the field: the field shows their beginning, the
  // tool tip all of it, however the folder got there.
  const QString settings = "/tmp/a/home/r1/" + QStringLiteral("downloads-of-the-whole-family/").repeated(4) + "s";
  const QString given = "/media/usb/" + QStringLiteral("films-for-the-long-journey-north/").repeated(4) + "g";
  const QString browsed = "/srv/b/" + QStringLiteral("another-rather-long-folder-name/").repeated(4) + "b";
  Preferences::s_DownloadPath = settings;
  FixedFolderChooser chooser(browsed);
  // The start of a folder as the field draws it when nothing scrolls it away.
  VideoResourceDialog reference;
  auto startOf = [&](const QString& path) {
    const QString head = path.left(12);
    reference.setDownPath(head);
    const int width = reference.folderEdit()->fontMetrics().horizontalAdvance(head) - 2;
    return leftPart(reference.folderEdit(), width);
  };
  struct Case {
    const char* how;
    std::function<void(VideoResourceDialog&)> act;
    QString expected;
  } cases[] = {
      {"as it opens", [](VideoResourceDialog&) {}, settings},
      {"handed in", [&](VideoResourceDialog& d) { d.setDownPath(given); }, given},
      {"back to the settings",
       [&](VideoResourceDialog& d) {
         d.setDownPath(given);
         d.customizeButton()->click();
       },
       settings},
      {"browsed to", [](VideoResourceDialog& d) { d.browseButton()->click(); }, browsed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    VideoResourceDialog dialog;
    dialog.show();
    c.act(dialog);
    QLineEdit* field = dialog.folderEdit();
    ASSERT_GT(field->fontMetrics().horizontalAdvance(c.expected), 2 * field->width());
    EXPECT_EQ(field->text().toStdString(), c.expected.toStdString());
    EXPECT_EQ(dialog.getDownPath(), c.expected);
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(field->toolTip().toStdString(), c.expected.toStdString());
    const QImage expected = startOf(c.expected);
    EXPECT_TRUE(leftPart(field, expected.width()) == expected) << "the field does not show the folder's start";
  }
  EXPECT_EQ(chooser.asked, 1);
  // What the user types is the tool tip too.
  VideoResourceDialog dialog;
  dialog.folderEdit()->end(false);
  dialog.folderEdit()->insert("/more");
  EXPECT_EQ(dialog.folderEdit()->toolTip(), settings + "/more");
}

TEST_F(DownloadPageTest, HeaderTabsCountsAndPaste) {
  DownloadHeadWidget head;
  EXPECT_EQ(head.getNotEnableBtnName(), "Downloading");
  EXPECT_EQ(head.getFileCount("Downloaded"), 0);
  EXPECT_EQ(head.getFileCount(""), -1);
  EXPECT_EQ(head.getFileCount("downloading"), -1);
  head.setDowningCount(-1);
  EXPECT_EQ(head.getFileCount("Downloading"), -1);
  head.OnConverted();
  EXPECT_EQ(head.getNotEnableBtnName(), "Converted");

  QStringList added;
  int shows = 0;
  QObject::connect(&head, &DownloadHeadWidget::emitAddDowningBar, [&](QString u) { added << u; });
  QObject::connect(&head, &DownloadHeadWidget::emitShowWindow, [&] { ++shows; });
  struct Case {
    QString clipboard;
    QStringList expected;
    bool information;
  } cases[] = {
      {"  http://h/a \n\n https://h/b\n", {"http://h/a", "https://h/b"}, false},
      {"   ", {}, true},
      {"no address here", {}, true},
  };
  for (const Case& c : cases) {
    added.clear();
    shows = 0;
    QApplication::clipboard()->setText(c.clipboard);
    head.OnPasteURL();
    EXPECT_EQ(added, c.expected);
    EXPECT_EQ(shows, c.expected.isEmpty() ? 0 : 1);
    EXPECT_EQ(head.pasteInformation() && head.pasteInformation()->isVisible(), c.information);
    if (head.pasteInformation()) head.pasteInformation()->hide();
  }
  EXPECT_EQ(head.getNotEnableBtnName(), "Downloading");
  // The clipboard was cleared by the accepted paste: a second paste finds nothing.
  head.OnPasteURL();
  EXPECT_TRUE(head.pasteInformation()->isVisible());
}

TEST_F(DownloadPageTest, EmptyPagePicturesAndDrops) {
  PasteURLWidget page;
  const QString base = QIAnyUtil::getResourcePath() + "/image/";
  struct Case {
    QString name, picture;
  } cases[] = {
      {"Downloaded", base + "bg_downloaded.png"}, {"downloaded", base + "bg_downloaded.png"},
      {"Converted", base + "bg_Converted.png"},   {"", base + "1middle_BG.png"},
      {"Downloading", base + "1middle_BG.png"},
  };
  for (const Case& c : cases) {
    page.setBackgroundImage(c.name);
    EXPECT_EQ(page.picturePath(), c.picture) << c.name.toStdString();
  }
  int enabled = 0;
  for (QAction* a : page.actions()) enabled += a->isEnabled();
  EXPECT_EQ(enabled, 1);
  EXPECT_TRUE(page.importAction()->isEnabled());

  DownCentreWidget centre;
  std::vector<QStringList> drops;
  QObject::connect(&centre, &DownCentreWidget::emitDragFiles, [&](QStringList f) { drops.push_back(f); });
  auto drop = [&](QMimeData* data) {
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(centre).event(&event);
  };
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/a/one.mp4"), QUrl::fromLocalFile("/b/two.flv")});
  drop(&files);
  QMimeData link;
  link.setUrls({QUrl("http://h/x")});
  drop(&link);
  QMimeData text;
  text.setText("plain");
  drop(&text);
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[0], QStringList({"/a/one.mp4", "/b/two.flv"}));
  EXPECT_EQ(drops[1], QStringList{QString()});
}

// Answers the modal dialogs the road opens, as a person would.
struct DialogDriver {
  DialogDriver() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] { poke(); });
    timer.start();
  }
  void poke() {
    QWidget* modal = QApplication::activeModalWidget();
    // Dialogs made on the stack may reuse an address: each is marked instead.
    if (!modal || !modal->isVisible() || modal->property("answered").toBool()) return;
    modal->setProperty("answered", true);
    if (auto* resources = qobject_cast<VideoResourceDialog*>(modal)) {
      ++resourceDialogs;
      offeredRows = resources->tableView()->model()->rowCount();
      shownFolder = resources->getDownPath();
      resources->downButton()->click();
    } else if (auto* login = qobject_cast<LoginYouTuBeDialog*>(modal)) {
      ++loginDialogs;
      login->findChild<QLineEdit*>("m_lineEditName")->setText("alice");
      login->findChild<QLineEdit*>("m_lineEditPassword")->setText("se&cret");
      login->findChild<QImageButton*>("m_btnOK")->click();
    } else if (auto* confirm = qobject_cast<DeleteTipDialog*>(modal)) {
      ++deleteDialogs;
      confirm->findChild<QImageButton*>(deleteYes ? "m_btnOK" : "m_btnCancel")->click();
    }
  }
  QTimer timer;
  int resourceDialogs = 0, loginDialogs = 0, deleteDialogs = 0, offeredRows = 0;
  QString shownFolder;
  bool deleteYes = true;
};

TEST_F(DownloadPageTest, ClipboardToFinishedFileThroughTheRealDialogs) {
  server.setHandler("/members", [](const testsupport::HttpRequest& r) {
    testsupport::HttpResponse a;
    a.headers.emplace_back("Content-Type", "text/html");
    if (r.method == "POST" && r.body == "username=alice&password=se%26cret")
      a.body = "<title>Members</title><video src=\"/media/road.mp4\"></video>";
    else
      a.body = "<title>Log in</title><form method=\"post\"><input type=\"password\" name=\"password\"></form>";
    return a;
  });
  DownloadHeadWidget head;
  DownloadingWidget page(dir.filePath("downloadtasklist.xml"), nullptr);
  page.setPrompter(messageBoxPrompter());
  QObject::connect(&head, &DownloadHeadWidget::emitAddDowningBar, &page, &DownloadingWidget::AddDowningBar);
  QObject::connect(&page, &DownloadingWidget::emitDowningCount, &head, &DownloadHeadWidget::setDowningCount);
  QStringList handed;
  QObject::connect(&page, &DownloadingWidget::emitOkBarInfo,
                   [&](QString file, QString url) { handed << file + "|" + url; });
  page.resize(900, 500);
  page.show();
  DialogDriver driver;

  const QString pageUrl = QString::fromStdString(server.url("/page.html"));
  const QString members = QString::fromStdString(server.url("/members"));
  QApplication::clipboard()->setText("  " + pageUrl + "\n" + members + "\n");
  head.pasteButton()->click();
  EXPECT_EQ(page.bars().size(), 2);
  EXPECT_EQ(head.getFileCount("Downloading"), 2);
  ASSERT_TRUE(spinUntil([&] { return handed.size() == 2; }, 120000));
  EXPECT_EQ(driver.resourceDialogs, 2);
  EXPECT_EQ(driver.loginDialogs, 1);
  EXPECT_EQ(driver.offeredRows, 1);
  EXPECT_EQ(driver.shownFolder, folder);
  handed.sort();
  EXPECT_EQ(handed, QStringList({folder + "/Members.mp4|" + members, folder + "/Road Clip.mp4|" + pageUrl}));
  EXPECT_TRUE(testsupport::fileMatchesPattern((folder + "/Road Clip.mp4").toStdString(), 21, kSize));
  EXPECT_TRUE(testsupport::fileMatchesPattern((folder + "/Members.mp4").toStdString(), 21, kSize));
  spinUntil([&] { return page.bars().isEmpty(); });
  EXPECT_TRUE(page.bars().isEmpty());
  EXPECT_EQ(head.getFileCount("Downloading"), 0);
}

TEST_F(DownloadPageTest, APageWithoutMediaFailsWithoutOfferingAnything) {
  // The real site scripts on a loopback page that holds no video.
  server.setBody("/text.html", "<title>Just words</title><p>Nothing to see here.</p>");
  AnsweringPrompter answers;
  DownloadingWidget page(dir.filePath("downloadtasklist.xml"), nullptr);
  page.setPrompter(&answers);
  page.AddDowningBar(QString::fromStdString(server.url("/text.html")));
  ASSERT_EQ(page.bars().size(), 1);
  DownloadTask* task = page.bars().first()->task();
  ASSERT_TRUE(spinUntil([&] { return task->getProgressState() == StateFailed; }, 60000));
  EXPECT_TRUE(answers.choices.isEmpty()) << "a resource was offered for a page without media";
  EXPECT_EQ(answers.messages, QStringList{"Url is error!"});
  EXPECT_TRUE(task->getPathList().isEmpty());
}

TEST_F(DownloadPageTest, ADirectAddressIsSavedUnderItsContentType) {
  // Media addresses pasted as they are: the real site scripts name the file
  // by what the server says it holds.
  struct Case {
    const char* path;
    const char* type;
    const char* offered;  // "title|extension" of the one resource
    const char* saved;
  } cases[] = {
      {"/audio/tune.mp3", "audio/mpeg", "tune|mp3", "tune.mp3"},
      {"/audio/take.mp3", "audio/mpeg; charset=binary", "take|mp3", "take.mp3"},
      {"/video/reel.mpeg", "video/mpeg", "reel|mpg", "reel.mpg"},
  };
  constexpr std::uint64_t kBytes = 40000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    server.setRoute(c.path, testsupport::Route::pattern(7, kBytes, c.type));
    AnsweringPrompter answers;
    DownloadingWidget page(dir.filePath(QStringLiteral("list-%1.xml").arg(c.saved)), nullptr);
    page.setPrompter(&answers);
    QStringList handed;
    QObject::connect(&page, &DownloadingWidget::emitOkBarInfo, [&](QString file, QString) { handed << file; });
    page.AddDowningBar(QString::fromStdString(server.url(c.path)));
    ASSERT_TRUE(spinUntil([&] { return !handed.isEmpty(); }, 60000));
    const QString saved = folder + "/" + c.saved;
    EXPECT_EQ(answers.offered.join('\n').toStdString(), c.offered);
    EXPECT_EQ(handed.join('\n').toStdString(), saved.toStdString());
    EXPECT_TRUE(testsupport::fileMatchesPattern(saved.toStdString(), 7, kBytes));
  }
}

TEST_F(DownloadPageTest, TwoChoicesOpenAtOnceDoNotHideEachOther) {
  // Two rows analysed together: the second choice opens while the first is
  // still open. Each shows its own page address, and the second stands
  // beside the first instead of exactly on top of it.
  ResourcedItem item("clip", "mp4", 1000);
  QList<ResourcedItem*> items{&item};
  QPoint firstPos, secondPos;
  QString firstUrl, secondUrl;
  int secondIndex = -2;
  auto urlOf = [](QWidget* d) { return d->findChild<QLabel*>("m_labURL")->text(); };
  QTimer::singleShot(0, [&] {
    auto* first = qobject_cast<VideoResourceDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(first, nullptr);
    firstPos = first->pos();
    firstUrl = urlOf(first);
    QTimer::singleShot(0, [&] {
      auto* second = qobject_cast<VideoResourceDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(second, nullptr);
      EXPECT_TRUE(first->isVisible());
      secondPos = second->pos();
      secondUrl = urlOf(second);
      second->downButton()->click();
    });
    QString folder2 = folder;
    secondIndex = messageBoxPrompter()->chooseResource("http://127.0.0.1:1/second", &items, &folder2);
    first->downButton()->click();
  });
  QString folder1 = folder;
  EXPECT_EQ(messageBoxPrompter()->chooseResource("http://127.0.0.1:1/first", &items, &folder1), 0);
  EXPECT_EQ(secondIndex, 0);
  EXPECT_EQ(firstUrl, "http://127.0.0.1:1/first");
  EXPECT_EQ(secondUrl, "http://127.0.0.1:1/second");
  EXPECT_NE(firstPos, secondPos);
  EXPECT_GE((secondPos - firstPos).manhattanLength(), 40);
}

TEST_F(DownloadPageTest, ASourcePageTheDesktopCannotOpenIsNamedToTheUser) {
  QList<QUrl> tried;
  listactions::setUrlOpener([&](const QUrl& url) {
    tried << url;
    return false;
  });
  AnsweringPrompter answers;
  DownloadingWidget page(dir.filePath("downloadtasklist.xml"), nullptr);
  page.setPrompter(&answers);
  const QString address = "http://127.0.0.1:1/none.html";
  page.AddDowningBar(address);
  ASSERT_EQ(page.bars().size(), 1);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(page.bars().first(), &press);  // selects the row
  QAction* goUrl = nullptr;
  for (QAction* a : page.findChildren<QAction*>())
    if (a->text() == "Go to Source Page") goUrl = a;
  ASSERT_NE(goUrl, nullptr);
  goUrl->trigger();
  listactions::setUrlOpener(nullptr);
  ASSERT_EQ(tried.size(), 1);
  EXPECT_EQ(tried[0], QUrl(address));
  EXPECT_TRUE(answers.messages.contains(listactions::cannotOpenText(address)));
}

TEST_F(DownloadPageTest, RowDeleteAsksThroughTheDialog) {
  // Every range stops after its first bytes: the download stays unfinished.
  server.setFaults("/media/road.mp4", {testsupport::Fault::stallAfter(2000).forMethod("GET")});
  DownloadingWidget page(dir.filePath("downloadtasklist.xml"), nullptr);
  page.setPrompter(messageBoxPrompter());
  page.show();
  DialogDriver driver;
  page.AddDowningBar(QString::fromStdString(server.url("/page.html")));
  ASSERT_EQ(page.bars().size(), 1);
  const QString part = DownloadingDownThread::partFilePath(folder + "/Road Clip.mp4", 0);
  ASSERT_TRUE(spinUntil([&] { return QFileInfo(part).size() > 0; }, 60000));
  driver.deleteYes = false;
  page.bars().first()->closeButton()->click();
  EXPECT_EQ(driver.deleteDialogs, 1);
  EXPECT_EQ(page.bars().size(), 1);
  EXPECT_TRUE(QFile::exists(part));
  driver.deleteYes = true;
  page.bars().first()->closeButton()->click();
  EXPECT_EQ(driver.deleteDialogs, 2);
  spinUntil([&] { return page.bars().isEmpty(); });
  EXPECT_TRUE(page.bars().isEmpty());
  EXPECT_FALSE(QFile::exists(part));
}

TEST_F(DownloadPageTest, EachDeletionRequestAsksForItsKindAndDeletesWhatItNamed) {
  const QString taskFile = dir.filePath("downloadtasklist.xml");
  auto press = [](QWidget* row) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &event);
  };
  const QStringList urls = {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b", "http://127.0.0.1:1/c",
                            "http://127.0.0.1:1/d"};
  AnsweringPrompter prompter;
  DownloadingWidget page(taskFile, nullptr);
  page.setPrompter(&prompter);
  for (const QString& url : urls) ASSERT_TRUE(page.taskList()->file().add(url));
  std::vector<int> counts;
  int emptyChecks = 0;
  QObject::connect(&page, &DownloadingWidget::emitDowningCount, [&](int n) { counts.push_back(n); });
  QObject::connect(&page, &DownloadingWidget::emitChangeShowWindow, [&] { ++emptyChecks; });
  page.resize(900, 500);
  page.show();
  page.InitDownloadTask();
  ASSERT_EQ(page.bars().size(), 4);
  auto shown = [&] {
    QStringList u;
    for (VideoProgressBar* bar : page.bars()) u << bar->task()->getURL();
    return u;
  };
  auto recorded = [&] {
    QStringList u;
    for (const DownloadTaskFile::Item& item : page.taskList()->file().load()) u << item.url;
    return u;
  };

  // "Delete" with no row pressed removes nothing and tells the count again.
  prompter.deleteAnswer = true;
  page.deleteAction()->trigger();
  EXPECT_EQ(shown(), urls);
  EXPECT_EQ(counts.back(), 4);

  // "Delete" on the pressed row: no keeps it, yes deletes it and nothing else.
  press(page.bars()[1]);
  ASSERT_EQ(page.currentBar(), page.bars()[1]);
  prompter.deleteAnswer = false;
  page.deleteAction()->trigger();
  EXPECT_EQ(shown(), urls);
  prompter.deleteAnswer = true;
  page.deleteAction()->trigger();
  spinUntil([&] { return shown().size() == 3; });
  EXPECT_EQ(shown(), (QStringList{urls[0], urls[2], urls[3]}));
  EXPECT_EQ(recorded(), shown());
  EXPECT_EQ(page.currentBar(), nullptr);
  EXPECT_EQ(counts.back(), 3);

  // A row's own button deletes that row, whichever row was pressed last.
  press(page.bars()[0]);
  page.bars()[2]->closeButton()->click();
  spinUntil([&] { return shown().size() == 2; });
  EXPECT_EQ(shown(), (QStringList{urls[0], urls[2]}));
  EXPECT_EQ(recorded(), shown());
  EXPECT_EQ(page.currentBar(), page.bars()[0]);

  // "Delete ALL": no keeps every row; yes empties the page and the file.
  prompter.deleteAnswer = false;
  page.deleteAllAction()->trigger();
  EXPECT_EQ(page.bars().size(), 2);
  prompter.deleteAnswer = true;
  emptyChecks = 0;
  page.deleteAllAction()->trigger();
  spinUntil([&] { return page.bars().isEmpty(); });
  EXPECT_TRUE(page.bars().isEmpty());
  EXPECT_EQ(page.currentBar(), nullptr);
  EXPECT_TRUE(recorded().isEmpty());
  EXPECT_EQ(counts.back(), 0);
  EXPECT_EQ(emptyChecks, 1);
  EXPECT_EQ(prompter.deleteKinds, (std::vector<int>{2, 2, 2, 1, 3, 3}));

  // Without the question nothing is asked; "Delete ALL" on an empty page
  // still tells the count and the emptiness.
  Preferences::s_showDeleteWindow = false;
  page.deleteAllAction()->trigger();
  EXPECT_EQ(counts.back(), 0);
  EXPECT_EQ(emptyChecks, 2);
  EXPECT_EQ(prompter.deleteKinds.size(), 6u);
}

void setWritable(const QString& folder, bool writable) {
  ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                (writable ? QFile::WriteOwner : QFile::Permissions())));
}

// Under an X server with REELWARDEN_SHOT_DIR set: the screen as it is now,
// for a person to look at.
void shootScreen(const QString& name) {
  const QString shots = qEnvironmentVariable("REELWARDEN_SHOT_DIR");
  if (shots.isEmpty()) return;
  downloadtest::spinFor(300);
  EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/" + name)) << name.toStdString();
}

template <class Window>
Window* visibleWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<Window*>(w))
      if (window->isVisible()) return window;
  return nullptr;
}

// The lists' folder read-only (another owner, a full disk): Paste URL opens
// the message that the downloading list could not be saved, and the
// analysis ends while it is open. The resource choice waits until the
// message has been read instead of opening over it, then the download goes
// on as ever. Mode bits do not stop root, so this runs as an ordinary user.
TEST_F(DownloadPageTest, AMessageOpenWhenTheChoiceIsDueIsReadBeforeTheChoiceOpens) {
  testsupport::runAsOrdinaryUser([&] {
    const QString data = dir.filePath("data");
    ASSERT_TRUE(QDir().mkdir(data));
    // The page is answered once the message is up, so that the analysis
    // ends while it is open however the threads are scheduled.
    auto messageUp = std::make_shared<std::atomic<bool>>(false);
    server.setHandler("/held.html", [messageUp](const testsupport::HttpRequest&) {
      for (int i = 0; i < 12000 && !*messageUp; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      testsupport::HttpResponse answer;
      answer.headers.emplace_back("Content-Type", "text/html");
      answer.body = "<title>Road Clip</title><video src=\"/media/road.mp4\"></video>";
      return answer;
    });
    // The program's own message boxes and dialogs, noting when the choice is asked for.
    struct NotingPrompter : Prompter {
      void showMessage(const QString& text) override { messageBoxPrompter()->showMessage(text); }
      int chooseResource(const QString& pageUrl, QList<ResourcedItem*>* items, QString* folder) override {
        ++asked;
        return messageBoxPrompter()->chooseResource(pageUrl, items, folder);
      }
      int asked = 0;
    } prompter;
    DownloadHeadWidget head;
    DownloadingWidget page(data + "/downloadtasklist.xml", nullptr);
    page.setPrompter(&prompter);
    QObject::connect(&head, &DownloadHeadWidget::emitAddDowningBar, &page, &DownloadingWidget::AddDowningBar);
    QStringList handed;
    QObject::connect(&page, &DownloadingWidget::emitOkBarInfo, [&](QString file, QString) { handed << file; });
    page.resize(900, 500);
    page.show();

    // What the user sees, in order; the message is answered once the choice
    // has been asked for (the analysis is over), the choice at once.
    QStringList seen;
    QString told;
    bool choiceOverMessage = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QMessageBox* message = visibleWindow<QMessageBox>();
      VideoResourceDialog* choice = visibleWindow<VideoResourceDialog>();
      if (message && choice) choiceOverMessage = true;
      if (message && !message->property("seen").toBool()) {
        message->setProperty("seen", true);
        seen << "message";
        told = message->text();
        shootScreen("paste-url-message.png");
        *messageUp = true;
      }
      if (choice && !choice->property("seen").toBool()) {
        choice->setProperty("seen", true);
        seen << "choice";
        shootScreen("paste-url-choice.png");
        choice->downButton()->click();
      } else if (message && prompter.asked > 0) {
        message->button(QMessageBox::Ok)->click();
      }
    });
    watch.start();

    setWritable(data, false);
    QApplication::clipboard()->setText(QString::fromStdString(server.url("/held.html")));
    head.pasteButton()->click();
    ASSERT_TRUE(spinUntil([&] { return handed.size() == 1; }, 120000)) << seen.join(", ").toStdString();
    setWritable(data, true);
    watch.stop();
    EXPECT_TRUE(told.contains("could not be saved")) << told.toStdString();
    EXPECT_EQ(seen, QStringList({"message", "choice"}));
    EXPECT_FALSE(choiceOverMessage) << "the resource choice opened over the open message";
    EXPECT_TRUE(testsupport::fileMatchesPattern((folder + "/Road Clip.mp4").toStdString(), 21, kSize));
  });
}

// A download that fails on a full disk says why on its fail mark, and
// nothing else: no message box. Once there is room, Refresh finishes the
// file byte for byte.
TEST_F(DownloadPageTest, ADownloadThatRunsOutOfRoomSaysSoOnItsFailMarkAndRefreshFinishesIt) {
  QDir().mkpath(folder);
  testsupport::runOnSmallDisk(folder.toStdString(), [&] {
    constexpr std::uint64_t kSmall = 20000;  // its parts and their join fit the empty disk
    server.setBody("/small.html", "<title>Small Clip</title><video src=\"/media/small.mp4\"></video>");
    server.setPattern("/media/small.mp4", 33, kSmall);
    AnsweringPrompter answers;
    DownloadingWidget page(dir.filePath("downloadtasklist.xml"), nullptr);
    page.setPrompter(&answers);
    QStringList handed;
    QObject::connect(&page, &DownloadingWidget::emitOkBarInfo, [&](QString file, QString) { handed << file; });
    page.resize(900, 500);
    page.show();
    // Room for the record of the parts' layout, not for the parts.
    ASSERT_TRUE(testsupport::fillDisk(folder.toStdString()));
    const QString filler = folder + "/.filler";
    ASSERT_TRUE(QFile::resize(filler, QFileInfo(filler).size() - 8192));

    page.AddDowningBar(QString::fromStdString(server.url("/small.html")));
    ASSERT_EQ(page.bars().size(), 1);
    VideoProgressBar* bar = page.bars().first();
    DownloadTask* task = bar->task();
    ASSERT_TRUE(spinUntil([&] { return task->getProgressState() == StateFailed; }, 120000));
    EXPECT_TRUE(bar->failLabel()->isVisible());
    EXPECT_TRUE(bar->refreshButton()->isVisible());
    EXPECT_EQ(bar->failLabel()->toolTip(), "No room left in " + folder);
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("|").toStdString();
    if (!qEnvironmentVariable("REELWARDEN_SHOT_DIR").isEmpty()) {
      // The tool tip as hovering the mark shows it.
      const QPoint at = bar->failLabel()->rect().center();
      QHelpEvent hover(QEvent::ToolTip, at, bar->failLabel()->mapToGlobal(at));
      QCoreApplication::sendEvent(bar->failLabel(), &hover);
      shootScreen("full-disk-fail-mark.png");
    }

    ASSERT_TRUE(QFile::remove(filler));
    bar->refreshButton()->click();
    EXPECT_NE(task->getProgressState(), StateFailed);
    EXPECT_TRUE(bar->failLabel()->toolTip().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return handed.size() == 1; }, 120000));
    EXPECT_EQ(handed[0], folder + "/Small Clip.mp4");
    EXPECT_TRUE(testsupport::fileMatchesPattern(handed[0].toStdString(), 33, kSmall));
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("|").toStdString();
  });
}

// A join that runs out of room (every part on disk from an earlier run, room
// for no more than the record of the parts) fails the row at once with its
// cause on the fail mark, and the join's own message comes over the failed
// row: nothing on the row still runs while the message waits. Refresh, once
// there is room, joins the file.
TEST_F(DownloadPageTest, AJoinThatRunsOutOfRoomFailsTheRowBeneathItsMessage) {
  QDir().mkpath(folder);
  testsupport::runOnSmallDisk(folder.toStdString(), [&] {
    constexpr std::uint64_t kSmall = 20000;
    server.setPattern("/media/small.mp4", 33, kSmall);
    const QString target = folder + "/Small Clip.mp4";
    for (int k = 0; k < 5; ++k) {
      QFile part(DownloadingDownThread::partFilePath(target, k));
      ASSERT_TRUE(part.open(QIODevice::WriteOnly));
      const qint64 p = downloadranges::partSize(kSmall);
      const std::string bytes = testsupport::patternBytes(33, downloadranges::partFirstByte(p, k),
                                                          downloadranges::expectedPartLength(kSmall, k));
      ASSERT_EQ(part.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }
    ASSERT_TRUE(testsupport::fillDisk(folder.toStdString()));
    const QString filler = folder + "/.filler";
    ASSERT_TRUE(QFile::resize(filler, QFileInfo(filler).size() - 4096));

    // What the row shows while the message is up.
    struct Seen {
      QString message;
      QProgressState state;
      bool failShown, pauseShown;
      QString cause;
    };
    struct LookingPrompter : AnsweringPrompter {
      std::function<Seen(const QString&)> look;
      std::vector<Seen> seen;
      void showMessage(const QString& text) override {
        seen.push_back(look(text));
        AnsweringPrompter::showMessage(text);
      }
    } answers;
    DownloadTask task;
    task.setPrompter(&answers);
    VideoProgressBar bar(&task);
    bar.resize(800, 98);
    bar.show();
    answers.look = [&](const QString& text) {
      return Seen{text, task.getProgressState(), bar.failLabel()->isVisible(), bar.pauseButton()->isVisible(),
                  bar.failLabel()->toolTip()};
    };
    QStringList handed;
    QObject::connect(&task, &DownloadTask::emitDowningOK, [&](QString file) { handed << file; });
    task.InitAnylisisUrl(0, QString::fromStdString(server.url("/small.html")),
                         {QString::fromStdString(server.url("/media/small.mp4"))}, {target}, target, 0, kSmall);
    task.OnBtnStart();
    ASSERT_TRUE(spinUntil([&] { return !answers.seen.empty(); }, 120000));
    const Seen& seen = answers.seen.front();
    EXPECT_EQ(seen.message, "Write complite file Error!");
    EXPECT_EQ(seen.state, StateFailed);
    EXPECT_TRUE(seen.failShown);
    EXPECT_FALSE(seen.pauseShown);
    EXPECT_EQ(seen.cause, "No room left in " + folder);
    EXPECT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(task.getProgressState(), StateFailed);

    ASSERT_TRUE(QFile::remove(filler));
    bar.refreshButton()->click();
    ASSERT_TRUE(spinUntil([&] { return handed.size() == 1; }, 120000));
    EXPECT_EQ(handed[0], target);
    EXPECT_TRUE(testsupport::fileMatchesPattern(target.toStdString(), 33, kSmall));
    EXPECT_EQ(answers.seen.size(), 1u);
  });
}

// Other causes on the fail mark: an address the server refuses, a folder
// that cannot be written. The texts the transfer shows for the folder stay
// as they are. Mode bits do not stop root, so this runs as an ordinary user.
TEST_F(DownloadPageTest, TheFailMarkSaysWhyTheDownloadFailed) {
  testsupport::runAsOrdinaryUser([&] {
    server.setBody("/refused.html", "<title>Refused</title><video src=\"/media/gone.mp4\"></video>");
    server.setRoute("/media/gone.mp4", testsupport::Route::fixed("gone", "text/html", 404));
    const QString page = QString::fromStdString(server.url("/refused.html"));
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    const struct {
      const char* name;
      QString media, target, cause;
    } cases[] = {
        {"the server refuses the address", QString::fromStdString(server.url("/media/gone.mp4")),
         folder + "/gone.mp4", "The server refused the address"},
        {"the folder cannot be written", QString::fromStdString(server.url("/media/road.mp4")),
         locked + "/road.mp4", "The folder " + locked + " cannot be written"},
    };
    QDir().mkpath(folder);
    setWritable(locked, false);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      AnsweringPrompter answers;
      DownloadTask task;
      task.setPrompter(&answers);
      VideoProgressBar bar(&task);
      bar.show();
      task.InitAnylisisUrl(0, page, {c.media}, {c.target}, c.target, 0, kSize);
      task.OnBtnStart();
      ASSERT_TRUE(spinUntil([&] { return task.getProgressState() == StateFailed; }, 120000));
      EXPECT_TRUE(bar.failLabel()->isVisible());
      EXPECT_EQ(bar.failLabel()->toolTip(), c.cause);
    }
    setWritable(locked, true);
  });
}

TEST_F(DownloadPageTest, PasteInThePageHostShowsTheListThenTheEmptyPage) {
  MainSelectWidget host;
  host.resize(900, 600);
  host.show();
  ASSERT_NE(host.downloadingWidget(), nullptr);
  host.downloadingWidget()->setPrompter(messageBoxPrompter());
  QStringList handed;
  QObject::connect(host.downloadingWidget(), &DownloadingWidget::emitOkBarInfo,
                   [&](QString file, QString) { handed << file; });
  EXPECT_EQ(host.currentDownloadPage(), host.downloadPage(downloadarea::Page::Empty));
  DialogDriver driver;
  QApplication::clipboard()->setText(QString::fromStdString(server.url("/page.html")));
  host.headWidget()->pasteButton()->click();
  EXPECT_EQ(host.currentDownloadPage(), host.downloadPage(downloadarea::Page::Downloading));
  EXPECT_EQ(host.headWidget()->getFileCount("Downloading"), 1);
  ASSERT_TRUE(spinUntil([&] { return handed.size() == 1; }, 120000));
  spinUntil([&] {
    return host.headWidget()->getFileCount("Downloading") == 0 &&
           host.currentDownloadPage() == host.downloadPage(downloadarea::Page::Empty);
  });
  EXPECT_TRUE(testsupport::fileMatchesPattern((folder + "/Road Clip.mp4").toStdString(), 21, kSize));
  EXPECT_EQ(host.headWidget()->getFileCount("Downloading"), 0);
  EXPECT_EQ(host.currentDownloadPage(), host.downloadPage(downloadarea::Page::Empty));
  // The host hands the finished file to the downloaded list.
  EXPECT_EQ(host.headWidget()->getFileCount("Downloaded"), 1);
}

}  // namespace
