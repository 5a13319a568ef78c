// The usual-sites panel and the add-site dialog: cells filled from the file,
// a click opening a site, an add rendering a loopback page into a picture
// and recording it, and what a failed or impossible add leaves.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QWebView>

#include "Online/addnewwebdialog.h"
#include "Online/onlinebottomwidget.h"
#include "Online/onlineheadtoolwidget.h"
#include "Online/onlineusuallywebitem.h"
#include "Online/usualsites.h"
#include "common/qimagebutton.h"
#include "common/qimagewidget.h"
#include "common/retractlabel.h"
#include "common/roundrectimagewidget.h"
#include "online_test_support.h"
#include "ordinary_user.h"

using namespace onlinetest;

namespace {

// A file that cannot be opened reads as a null string, which compares equal to the text of an
// empty file.
QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each test gets its own server, so request counts start afresh, while the tool bar and the data
// folder are shared by the whole process.
class Panel : public ::testing::Test {
 protected:
  void SetUp() override { useBuiltResources(); }
  // GetToolWidget makes a bar if none exists, so there is always one to delete and the next test
  // starts without leftover address text.
  void TearDown() override { delete OnlineHeadToolWidget::GetToolWidget(nullptr); }

  // Adds through the cell as the dialog would hand it over; waits for the end.
  static bool add(OnlineUsuallyWebItem* cell, const QString& url, const QString& title, bool* ok = nullptr) {
    // The spy is set up before the call, so a result emitted while addSite is still running is
    // counted too.
    QSignalSpy finished(cell, SIGNAL(emitAddFinished(bool)));
    cell->addSite(url, title);
    // The return value only says that the signal arrived in time. Whether the add succeeded is the
    // signal's argument, passed out through ok.
    if (!waitFor([&] { return finished.count() > 0; })) return false;
    if (ok) *ok = finished.at(0).at(0).toBool();
    return true;
  }

  testsupport::HttpServer server;
};

// The element name picks the cell, not its position in the file: Url_three fills index 2 and
// Url_eleven index 10. Names are case-sensitive, so url_one leaves cell 0 empty.
TEST_F(Panel, CellsFillFromTheirElements) {
  const QString file = writeUserSites(q(server.url("/home")),
                                      "    <Url_three url='http://127.0.0.1:1/3' title='Three'/>\n"
                                      "    <Url_eleven url='http://127.0.0.1:1/11' title='Eleven'/>\n"
                                      "    <url_one url='http://127.0.0.1:1/x' title='x'/>\n");
  OnlineBottomWidget panel(file, nullptr);
  ASSERT_EQ(panel.cells().size(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(panel.cells()[i]->accessibleName(), OnlineBottomWidget::getTipName(i));
    EXPECT_EQ(panel.cells()[i]->isEmptyCell(), i != 2 && i != 10) << i;
  }
  EXPECT_EQ(panel.cells()[2]->title(), "Three");
  EXPECT_EQ(panel.cells()[10]->url(), "http://127.0.0.1:1/11");
  // No picture for these titles: the fallback shows.
  EXPECT_EQ(OnlineBottomWidget::getTipName(12), "");
  EXPECT_EQ(OnlineBottomWidget::getTipName(-1), "");

  QSignalSpy open(&panel, SIGNAL(OpenUrl(QString)));
  // Pressing a filled cell reaches the outside through the panel's own signal, so a listener need
  // not connect to the cells one by one.
  panel.cells()[2]->ItemPress();
  ASSERT_EQ(open.count(), 1);
  EXPECT_EQ(open.at(0).at(0).toString(), "http://127.0.0.1:1/3");
}

TEST_F(Panel, ShowingTheGridEmptiesTheAddressLine) {
  OnlineBottomWidget panel(writeUserSites(""), nullptr);
  OnlineHeadToolWidget* bar = OnlineHeadToolWidget::GetToolWidget(nullptr);
  bar->setLineEditUrl("http://127.0.0.1/x");
  // The panel finds the address line through the shared tool bar, as no pointer to it is passed
  // in. Hiding the grid must leave the text alone, and only showing it clears the line.
  panel.setWebTagWidgetHide(true);
  EXPECT_TRUE(panel.getWebTabWidgetHide());
  EXPECT_EQ(bar->GetLineEditUrl(), "http://127.0.0.1/x");
  panel.setWebTagWidgetHide(false);
  EXPECT_FALSE(panel.getWebTabWidgetHide());
  EXPECT_EQ(bar->GetLineEditUrl(), "");
}

TEST_F(Panel, ShippedSitesShowTheirPictures) {
  // The user's file and pictures seeded from the shipped ones.
  QFile::remove(appdata::folder() + "/usualurl.xml");
  // With the user's file removed, the default constructor has to seed it again. A copy left by an
  // earlier test would have been kept and shown instead.
  OnlineBottomWidget panel;
  OnlineUsuallyWebItem* first = panel.cells()[0];
  EXPECT_FALSE(first->isEmptyCell());
  EXPECT_EQ(first->picturePath(), usualsites::thumbnailPath(first->title()));
  EXPECT_TRUE(QFile::exists(first->picturePath()));
  EXPECT_TRUE(panel.cells()[11]->isEmptyCell());
  // Whatever font stands in for Arial, the title shows whole.
  EXPECT_EQ(first->titleLabel()->text(), first->title());
}

TEST_F(Panel, AddRendersTheLoopbackPageAndRecordsTheSite) {
  // The page is one flat colour, so a corner pixel and the centre pixel of the picture can be
  // compared with an exact value.
  server.setBody("/blue", colourPage("#3366cc", "Blue Site"));
  const QString file = writeUserSites(q(server.url("/home")));
  OnlineBottomWidget panel(file, nullptr);
  OnlineUsuallyWebItem* cell = panel.cells()[10];
  bool ok = false;
  // No scheme typed: completed; no title typed: the page's own.
  const QString typed = q(server.url("/blue")).mid(QString("http://").size());
  // Cutting the first 7 characters leaves host:port/blue, from which the cell has to rebuild the
  // full address checked below.
  ASSERT_TRUE(add(cell, typed, "", &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(cell->url(), q(server.url("/blue")));
  EXPECT_EQ(cell->title(), "Blue Site");
  EXPECT_EQ(cell->titleLabel()->getName(), "Blue Site");
  EXPECT_FALSE(cell->isEmptyCell());
  EXPECT_FALSE(cell->loadingLabel()->isVisible());

  const QString picture = usualsites::thumbnailPath("Blue Site");
  EXPECT_EQ(cell->picturePath(), picture);
  QImage image(picture);
  ASSERT_FALSE(image.isNull());
  // The size check rules out a token picture, and the two pixels show that the page had been
  // painted before it was captured.
  EXPECT_GT(image.width(), 100);
  EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(0x33, 0x66, 0xcc));
  EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(0x33, 0x66, 0xcc));

  // Reading the file again, not the cell, proves that the site was stored. Cell 10 corresponds to
  // the Url_eleven element.
  const QVector<usualsites::Site> sites = usualsites::load(file);
  EXPECT_EQ(sites[10].url, q(server.url("/blue")));
  EXPECT_EQ(sites[10].title, "Blue Site");
  EXPECT_TRUE(readAll(file).contains("<HomePage"));
  // The trailing wildcard would also match a temporary or set-aside copy next to the file, so the
  // list must hold the one name alone.
  EXPECT_EQ(QDir(appdata::folder()).entryList({"usualurl.xml*"}, QDir::Files), QStringList{"usualurl.xml"});

  // A click now opens the site; the close button empties the cell, but the file keeps it.
  QSignalSpy open(&panel, SIGNAL(OpenUrl(QString)));
  cell->ItemPress();
  EXPECT_EQ(open.count(), 1);
  // Closing clears the cell in memory only. A second panel built from the same file therefore
  // shows the site again.
  cell->OnBtnClose();
  EXPECT_TRUE(cell->isEmptyCell());
  EXPECT_EQ(usualsites::load(file)[10].title, "Blue Site");
  OnlineBottomWidget restarted(file, nullptr);
  EXPECT_FALSE(restarted.cells()[10]->isEmptyCell());

  // Later loads the page makes by itself change nothing in an emptied cell.
  cell->Finished(true);
  EXPECT_TRUE(cell->isEmptyCell());
}

// The test relies on nothing listening on loopback port 1, so the load ends in an error. The cell
// then shows the fallback picture, while the file and the picture folder stay as they were.
TEST_F(Panel, AFailedLoadIsNotRecorded) {
  const QString file = writeUserSites(q(server.url("/home")));
  const QString before = readAll(file);
  OnlineBottomWidget panel(file, nullptr);
  OnlineUsuallyWebItem* cell = panel.cells()[0];
  // Preset to the opposite of what is expected, so the check below fails if the result never gets
  // written.
  bool ok = true;
  ASSERT_TRUE(add(cell, "http://127.0.0.1:1/none", "Gone", &ok));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(cell->picturePath().endsWith("/image/web_icon_nothing.png"));
  EXPECT_FALSE(cell->loadingLabel()->isVisible());
  EXPECT_EQ(readAll(file), before);
  EXPECT_FALSE(QFile::exists(usualsites::thumbnailPath("Gone")));
}

TEST_F(Panel, APageTitleNeverNamesAPictureOutsideTheFolder) {
  server.setBody("/evil", colourPage("#00aa00", "../../../escaped"));
  const QString file = writeUserSites(q(server.url("/home")));
  OnlineBottomWidget panel(file, nullptr);
  // With no title given, the page's own is taken, which puts text chosen by the page into a file
  // name. The cell and the XML keep that title as it is, and only the picture's name is cleaned.
  ASSERT_TRUE(add(panel.cells()[1], q(server.url("/evil")), ""));
  EXPECT_EQ(panel.cells()[1]->title(), "../../../escaped");
  const QString picture = usualsites::thumbnailPath("../../../escaped");
  EXPECT_TRUE(QFile::exists(picture));
  EXPECT_EQ(QFileInfo(picture).absolutePath(), appdata::folder() + "/image/urlicon");
  // Counted from image/urlicon, two steps up reach the data folder and three reach its parent, so
  // both places are checked for a stray picture.
  EXPECT_FALSE(QFile::exists(appdata::folder() + "/escaped.png"));
  EXPECT_FALSE(QFile::exists(QFileInfo(appdata::folder()).absolutePath() + "/escaped.png"));
  EXPECT_EQ(usualsites::load(file)[1].title, "../../../escaped");
}

TEST_F(Panel, WhatCannotBeLoadedLeavesTheCellEmpty) {
  const QString file = writeUserSites(q(server.url("/home")));
  const QString before = readAll(file);
  OnlineBottomWidget panel(file, nullptr);
  OnlineUsuallyWebItem* cell = panel.cells()[3];
  // One entry is too short, one holds a space and one has a scheme that is not for web pages. Each
  // still ends with a finished signal carrying false, so a caller waiting for it is not left
  // hanging.
  for (const char* typed : {"ab", "cute cats", "javascript:alert(1)"}) {
    bool ok = true;
    ASSERT_TRUE(add(cell, typed, "t", &ok)) << typed;
    EXPECT_FALSE(ok);
    EXPECT_TRUE(cell->isEmptyCell()) << typed;
    // The label may not exist yet in a cell that never started a load, hence the null test before
    // asking for its visibility.
    EXPECT_FALSE(cell->loadingLabel() && cell->loadingLabel()->isVisible()) << typed;
  }
  // An empty address (Cancel) does nothing at all.
  QSignalSpy finished(cell, SIGNAL(emitAddFinished(bool)));
  // Called directly and not through add(), which waits for a signal that an empty address does not
  // send.
  cell->addSite("", "");
  EXPECT_EQ(finished.count(), 0);
  EXPECT_TRUE(cell->isEmptyCell());
  EXPECT_EQ(readAll(file), before);
  // The server's address was only written into the file, so a single request here would mean that
  // a refused entry had been loaded.
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(Panel, TheDialogHandsOverWhatWasConfirmedOnly) {
  OnlineBottomWidget panel(writeUserSites(""), nullptr);
  AddNewWebDialog* dialog = AddNewWebDialog::Install(nullptr);
  // Install gets no parent here, yet the dialog belongs to the panel, and a second call returns
  // the same object. As a child it is deleted with the panel, so the pointer must not outlive it.
  EXPECT_EQ(dialog->parentWidget(), &panel);
  EXPECT_EQ(AddNewWebDialog::Install(nullptr), dialog);
  EXPECT_EQ(dialog->windowTitle(), "Add New Website");
  EXPECT_EQ(dialog->size(), QSize(474, 284));

  // OK keeps the entries; two lines come out with a paragraph separator.
  dialog->urlEdit()->setPlainText("www.site.com\nsecond");
  dialog->titleEdit()->setText("Site");
  dialog->show();
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  // The line break comes back as U+2029 and not as '\n', which matters to code that splits or
  // checks this address.
  EXPECT_EQ(dialog->getUrl(), QString("www.site.com") + QChar(0x2029) + "second");
  EXPECT_EQ(dialog->getTitle(), "Site");
  EXPECT_EQ(dialog->titleEdit()->text(), "Site");

  // Cancel clears both.
  dialog->show();
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->getUrl(), "");
  EXPECT_EQ(dialog->getTitle(), "");
  EXPECT_EQ(dialog->urlEdit()->toPlainText(), "");

  // Closing by the window frame after an earlier OK gives no site either.
  dialog->urlEdit()->setPlainText("www.site.com");
  dialog->show();
  // The OK has to come first: it stores an address, so the empty result after the close shows that
  // closing wipes it and not that it was never set.
  dialog->OnBtnOK();
  EXPECT_EQ(dialog->getUrl(), "www.site.com");
  dialog->show();
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->getUrl(), "");
  EXPECT_EQ(dialog->titleEdit()->text(), "");
}

TEST_F(Panel, APressOnAnEmptyCellRunsTheDialog) {
  server.setBody("/green", colourPage("#11aa44", "Green"));
  const QString file = writeUserSites(q(server.url("/home")));
  OnlineBottomWidget panel(file, nullptr);
  OnlineUsuallyWebItem* cell = panel.cells()[5];
  QSignalSpy finished(cell, SIGNAL(emitAddFinished(bool)));
  // The timer is armed before the press, because a dialog running its own event loop would keep
  // mouseClick from returning until OK is clicked.
  QTimer::singleShot(50, [&] {
    AddNewWebDialog* dialog = AddNewWebDialog::Install(nullptr);
    dialog->urlEdit()->setPlainText(q(server.url("/green")));
    dialog->titleEdit()->setText("My green");
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  });
  QTest::mouseClick(cell, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
  // A title typed in the dialog wins over the page's own, "Green", and it names both the record
  // and the picture file.
  EXPECT_EQ(usualsites::load(file)[5].title, "My green");
  EXPECT_EQ(QColor(QImage(usualsites::thumbnailPath("My green")).pixel(5, 5)), QColor(0x11, 0xaa, 0x44));
}

TEST_F(Panel, PictureAndLogoShowWhatTheyAreGivenUntilTheCellIsEmptied) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString logo = dir.filePath("logo.png");
  // PNG stores colours without loss, so the exact red can be expected back from the logo widget.
  QImage red(21, 16, QImage::Format_RGB32);
  red.fill(QColor(200, 10, 10));
  ASSERT_TRUE(red.save(logo));

  OnlineBottomWidget panel(writeUserSites(""), nullptr);
  panel.resize(800, 480);
  // A child of a window that was never shown reports itself as not visible, so the visibility
  // checks below need this.
  panel.show();
  OnlineUsuallyWebItem* cell = panel.cells()[1];
  ASSERT_TRUE(cell->isEmptyCell());
  EXPECT_FALSE(cell->logoWidget()->isVisible());

  // No picture exists for this title, yet setting the path is enough to make the cell count as
  // filled and show its image widget.
  cell->setWebImage(usualsites::thumbnailPath("No such site"));
  EXPECT_FALSE(cell->isEmptyCell());
  EXPECT_TRUE(cell->imageWidget()->isVisible());
  cell->setLogoImage(logo);
  EXPECT_TRUE(cell->logoWidget()->isVisible());
  // The logo widget takes the size of the picture it is given, so pixel (10, 8) below lies near
  // its middle.
  EXPECT_EQ(cell->logoWidget()->size(), QSize(21, 16));
  EXPECT_EQ(QColor(cell->logoWidget()->grab().toImage().pixel(10, 8)), QColor(200, 10, 10));

  cell->OnBtnClose();
  EXPECT_TRUE(cell->isEmptyCell());
  EXPECT_FALSE(cell->logoWidget()->isVisible());
}

}  // namespace

namespace {

// The data folder turns read-only under the panel (another owner, a full
// disk): no save can replace the file. Mode bits do not stop root, so this
// runs as an ordinary user.
TEST_F(Panel, AnAddThatCannotBeRecordedReportsFailure) {
  // An ASSERT that fails inside the lambda returns from the lambda only, not from the test body
  // around it.
  testsupport::runAsOrdinaryUser([this] {
    server.setBody("/red", colourPage("#cc2200", "Red"));
    const QString file = writeUserSites(q(server.url("/home")));
    OnlineBottomWidget panel(file, nullptr);
    const QByteArray before = [&file] {
      QFile f(file);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString data = QFileInfo(file).absolutePath();
    // Read and execute let the file be opened, but without the write bit nothing can be created or
    // renamed in the folder.
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
    bool ok = true;
    // The page itself loads and the signal arrives, so add() returns true. The false in ok comes
    // from the record that could not be saved.
    ASSERT_TRUE(add(panel.cells()[3], q(server.url("/red")), "Red", &ok));
    EXPECT_FALSE(ok);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The write bit is given back because the data folder is shared with the other tests.
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  });
}

}  // namespace
