// The list pages under the pointer, with the mouse delivered through the
// window as the window system delivers it (a right press brings the context
// menu event after it): a right click opens one menu, and a conversion that
// ends leaves the rows where the pointer is.
#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "Download/converted/convertedbar.h"
#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downedvideoinfowidget.h"
#include "Download/downloaded/downloadedwidget.h"
#include "Download/downloaded/videoconvertbar.h"
#include "common/mouseimagewidget.h"
#include "common/qimagebutton.h"
#include "common/retractlabel.h"
#include "list_pages_support.h"
#include "lists_support.h"

namespace {

QPoint inWindow(QWidget* w, QPoint local) { return w->mapTo(w->window(), local); }
QPoint centreOf(QWidget* w) { return QPoint(w->width() / 2, w->height() / 2); }
QWindow* windowOf(QWidget* w) { return w->window()->windowHandle(); }

QList<QMenu*> menusShown() {
  QList<QMenu*> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) shown << menu;
  return shown;
}

void closeMenus() {
  for (QMenu* menu : menusShown()) menu->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void showActive(QWidget* page) {
  page->resize(800, 500);
  page->show();
  QApplication::setActiveWindow(page);
  ASSERT_TRUE(QTest::qWaitForWindowActive(page));
  QCoreApplication::processEvents();
}

class ListPointer : public ::testing::Test {
 protected:
  void SetUp() override { liststest::startEmptyLists(dir.path()); }
  QString file(const QString& name) { return liststest::writeFile(dir.path() + "/" + name); }

  QTemporaryDir dir;
  liststest::RecordingDesktop desktop;
};

TEST_F(ListPointer, ARightClickOpensTheRowsMenuAlone) {
  DownloadedWidget downloaded;
  ConvertedWidget converted;
  downloaded.addNewItemBar(file("a.mp4"), "http://site/a");
  converted.AddNewItemBar(file("b_corvane.mp4"));
  showActive(&downloaded);
  showActive(&converted);
  VideoConvertBar* d = downloaded.allRows()[0];
  ConvertedBar* c = converted.allRows()[0];
  struct Case {
    const char* what;
    QWidget* target;
    QPoint at;
    QMenu* menu;
  } cases[] = {
      {"downloaded: the name", d->m_labVideoName, QPoint(5, 10), downloaded.menu()},
      {"downloaded: the facts", d->m_infoWidget, QPoint(5, 5), downloaded.menu()},
      {"downloaded: the row's own ground", d, QPoint(d->width() / 2, d->height() - 5), downloaded.menu()},
      {"converted: the name", c->m_labVideoName, QPoint(5, 10), converted.menu()},
      {"converted: the facts", c->m_infoWidget, QPoint(5, 5), converted.menu()},
  };
  for (const Case& k : cases) {
    QTest::mousePress(windowOf(k.target), Qt::RightButton, Qt::NoModifier, inWindow(k.target, k.at));
    EXPECT_EQ(menusShown(), QList<QMenu*>{k.menu}) << k.what;
    closeMenus();
    QTest::mouseRelease(windowOf(k.target), Qt::RightButton, Qt::NoModifier, inWindow(k.target, k.at));
  }
  // The name stays selectable for copying by keyboard and mouse.
  EXPECT_TRUE(d->m_labVideoName->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// A conversion that ends hides the row's Stop button. The focus, when it was
// there (Pause and then Play leave it there), moves on to the next row; the
// list must not scroll after it while the user aims at another row.
TEST_F(ListPointer, AFinishedConversionLeavesTheRowsUnderThePointer) {
  const QString clip = dir.path() + "/clip.mp4";
  ASSERT_TRUE(liststest::makeClip(clip, 4.0));
  DownloadedWidget page;
  const int converting = 5;
  for (int i = 0; i < 10; ++i) page.addNewItemBar(i == converting ? clip : file(QString("f%1.mp4").arg(i)), "");
  showActive(&page);
  VideoConvertBar* row = page.allRows()[converting];
  VideoConvertBar* next = page.allRows()[converting + 1];
  VideoConvertBar* aimedRow = page.allRows()[converting - 2];
  QScrollBar* bar = page.scrollArea->verticalScrollBar();
  QWidget* view = page.scrollArea->viewport();
  // The converting row shows whole at the bottom; the next row's name lies below the view.
  const int rowBottom = row->mapTo(page.m_scrollAreaWidget, QPoint(0, row->height())).y();
  bar->setValue(qMax(0, rowBottom - view->height()));
  const auto top = [&](QWidget* w) { return w->mapTo(view, QPoint(0, 0)).y(); };
  ASSERT_GE(top(next->m_labVideoName), view->height());
  ASSERT_GE(top(aimedRow->m_btnConvert), 0);

  row->StartToConvertVideo("mp4");
  ASSERT_EQ(row->getConvertState(), VideoConvertBar::Converting);
  QCoreApplication::processEvents();  // the row paints, which places its controls
  QTest::mouseClick(windowOf(&page), Qt::LeftButton, Qt::NoModifier, inWindow(row->m_btnPause, centreOf(row->m_btnPause)));
  ASSERT_EQ(row->getConvertState(), VideoConvertBar::Paused);
  QTest::mouseClick(windowOf(&page), Qt::LeftButton, Qt::NoModifier, inWindow(row->m_btnPaly, centreOf(row->m_btnPaly)));
  ASSERT_EQ(row->getConvertState(), VideoConvertBar::Converting);
  ASSERT_EQ(QApplication::focusWidget(), row->m_btnStop);

  const QPoint aimed = inWindow(aimedRow->m_btnConvert, centreOf(aimedRow->m_btnConvert));
  QTest::mouseMove(windowOf(&page), aimed);
  const int before = bar->value();
  ASSERT_TRUE(liststest::waitFor([&] { return row->getConvertState() != VideoConvertBar::Converting; }, 240000));
  ASSERT_EQ(row->getConvertState(), VideoConvertBar::Finished);
  EXPECT_EQ(bar->value(), before);

  QTest::mouseClick(windowOf(&page), Qt::LeftButton, Qt::NoModifier, aimed);
  EXPECT_EQ(page.conversionTarget(), aimedRow);
  if (page.formatChooser()) page.formatChooser()->hide();
}

}  // namespace
