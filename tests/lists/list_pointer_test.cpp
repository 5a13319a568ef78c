// The list pages under the pointer, with the mouse delivered through the
// window as the window system delivers it (a right press brings the context
// menu event after it): a right click opens one menu.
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

}  // namespace
