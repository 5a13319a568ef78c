// The tab strip: adding, choosing, closing by button and menu, the arrows,
// and titles shortened to the tab.
#include <gtest/gtest.h>

#include <QAction>
#include <QPointer>
#include <QMenu>
#include <QSignalSpy>

#include "Online/onlineheadtabwidget.h"
#include "Online/onlineheadtoolwidget.h"
#include "common/qimagebutton.h"
#include "online_test_support.h"

using namespace onlinetest;

namespace {

// Each test drives a shown strip, 900 pixels wide, through real mouse clicks and reads the outcome
// from its tabs and signals. The fixture owns the pages and the strip only gets plain pointers to
// them, so TearDown destroys the strip while the pages are still alive.
class TabStrip : public ::testing::Test {
 protected:
  void SetUp() override {
    useBuiltResources();
    strip = std::make_unique<OnlineHeadTabWidget>();
    strip->resize(900, 30);
    strip->show();
  }
  void TearDown() override {
    strip.reset();
    // Reached through a static call and not owned by the fixture, so it is deleted by hand, after
    // the strip.
    delete OnlineHeadToolWidget::GetToolWidget(nullptr);
  }
  // n tabs with pages after the first empty one; the last is selected.
  void addPages(int n) {
    for (int i = 0; i < n; ++i) {
      // While the first empty tab is there and nothing has been closed, pages[i] belongs to tab i
      // + 1.
      pages.push_back(std::make_unique<FakePage>());
      strip->addNewTab(QUrl(), pages.back().get());
    }
  }
  // Looks the tab up anew on each call, so after a close the same index can mean another tab.
  OnlingTabButton* tab(int i) const { return strip->tabs().at(i); }
  // Gives -1 when no tab is selected, because the null button is not in the list.
  int selected() const { return strip->tabs().indexOf(strip->getBtnWebTab()); }
  void clickTab(int i, Qt::MouseButton button = Qt::LeftButton) { QTest::mouseClick(tab(i), button); }

  std::unique_ptr<OnlineHeadTabWidget> strip;
  std::vector<std::unique_ptr<FakePage>> pages;
};

TEST_F(TabStrip, StartsWithOneEmptySelectedTabAndNoArrows) {
  ASSERT_EQ(strip->tabs().size(), 1);
  EXPECT_EQ(tab(0)->title(), "New Tab");
  EXPECT_EQ(tab(0)->getWidget(), nullptr);
  // State 2 is the selected tab; the others report 0.
  EXPECT_EQ(tab(0)->state(), 2);
  EXPECT_EQ(strip->getBtnWebTab(), tab(0));
  strip->grab();  // placement runs at paint
  EXPECT_FALSE(strip->leftButton()->isVisible());
  EXPECT_FALSE(strip->rightButton()->isVisible());
  // "+" right after the tab area.
  EXPECT_EQ(strip->newTabButton()->x(), strip->tabArea()->geometry().right());
}

TEST_F(TabStrip, AddingSelectsTheNewTabAndFollowsThePageTitle) {
  QSignalSpy changes(strip.get(), SIGNAL(emitTabChange(QWidget*)));
  addPages(2);
  ASSERT_EQ(strip->tabs().size(), 3);
  EXPECT_EQ(selected(), 2);
  EXPECT_EQ(tab(0)->state(), 0);
  EXPECT_EQ(tab(1)->state(), 0);
  EXPECT_EQ(tab(2)->state(), 2);
  ASSERT_EQ(changes.count(), 2);
  EXPECT_EQ(changes.at(1).at(0).value<QWidget*>(), pages[1].get());
  // The last tab is selected, so only the way to the left is open.
  EXPECT_TRUE(strip->leftButton()->isEnabled());
  EXPECT_FALSE(strip->rightButton()->isEnabled());
  // The title must reach the tab of the page that sent it, even though another tab is selected.
  emit pages[0]->emitWebTitle("Loopback page");
  EXPECT_EQ(tab(1)->title(), "Loopback page");
  EXPECT_EQ(tab(1)->toolTip(), "Loopback page");
  emit pages[0]->emitWebTitle("error!");
  EXPECT_EQ(tab(1)->title(), "error!");
}

TEST_F(TabStrip, ClickingChoosesOnceAndARightClickOnlyOpensTheMenu) {
  addPages(2);
  // Created after the pages are added, so the selections made by adding them are not counted.
  QSignalSpy changes(strip.get(), SIGNAL(emitTabChange(QWidget*)));
  clickTab(0);
  ASSERT_EQ(changes.count(), 1);
  // The first tab has no page, so the change is announced with a null pointer.
  EXPECT_EQ(changes.at(0).at(0).value<QWidget*>(), nullptr);
  EXPECT_EQ(selected(), 0);
  EXPECT_EQ(tab(2)->state(), 0);
  clickTab(0);  // already selected: nothing
  EXPECT_EQ(changes.count(), 1);
  clickTab(1, Qt::RightButton);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(selected(), 0);
  EXPECT_TRUE(strip->menu()->isVisible());
  strip->menu()->hide();
  EXPECT_EQ(strip->menu()->actions().at(0)->text(), "Close");
  EXPECT_EQ(strip->menu()->actions().at(1)->text(), "Refresh");
  // The menu acts on the tab it was opened for.
  QSignalSpy closes(strip.get(), SIGNAL(emitTabClose(QWidget*)));
  strip->closeAction()->trigger();
  ASSERT_EQ(closes.count(), 1);
  // The tab that goes is the right-clicked one, tab 1 with pages[0], and not the selected tab 0,
  // whose selection stays.
  EXPECT_EQ(closes.at(0).at(0).value<QWidget*>(), pages[0].get());
  EXPECT_EQ(strip->tabs().size(), 2);
  EXPECT_EQ(selected(), 0);
}

TEST_F(TabStrip, TheLastTabsCloseButtonEmptiesItAndASecondPressDoesNothing) {
  // Only one tab, with a page.
  strip->setMenuTab(tab(0));
  // The menu can remove even the only tab, unlike the close button. That clears the empty starting
  // tab, so the page added next is alone at index 0.
  strip->closeAction()->trigger();
  flushDeletes();
  addPages(1);
  ASSERT_EQ(strip->tabs().size(), 1);
  QSignalSpy closes(strip.get(), SIGNAL(emitTabClose(QWidget*)));
  QTest::mouseClick(tab(0)->closeButton(), Qt::LeftButton);
  ASSERT_EQ(strip->tabs().size(), 1);
  // An emptied tab reads "new tab" in lower case, while a fresh one reads "New Tab".
  EXPECT_EQ(tab(0)->title(), "new tab");
  EXPECT_EQ(tab(0)->getWidget(), nullptr);
  ASSERT_EQ(closes.count(), 1);
  EXPECT_EQ(closes.at(0).at(0).value<QWidget*>(), pages[0].get());
  // The tab no longer holds a page, so there is nothing to announce and the close count stays at
  // 1.
  QTest::mouseClick(tab(0)->closeButton(), Qt::LeftButton);
  EXPECT_EQ(closes.count(), 1);
  EXPECT_EQ(strip->tabs().size(), 1);
}

TEST_F(TabStrip, ClosingSelectsTheRightNeighbourFirstAndDeletesTheTabLater) {
  addPages(3);  // tabs: empty, p0, p1, p2 (selected)
  // Closing a tab that is not selected changes no selection.
  QSignalSpy changes(strip.get(), SIGNAL(emitTabChange(QWidget*)));
  QSignalSpy closes(strip.get(), SIGNAL(emitTabClose(QWidget*)));
  // The guarded pointer turns null when the button is destroyed, which makes the moment of
  // deletion visible.
  QPointer<OnlingTabButton> closed = tab(1);
  QTest::mouseClick(tab(1)->closeButton(), Qt::LeftButton);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(closes.count(), 1);
  EXPECT_EQ(strip->tabs().size(), 3);
  EXPECT_EQ(strip->getBtnWebTab()->getWidget(), pages[2].get());
  // Deleted once its own signal has returned, not inside it.
  EXPECT_FALSE(closed.isNull());
  flushDeletes();
  EXPECT_TRUE(closed.isNull());

  // The selected last tab: its left neighbour is chosen, before the close is told.
  QList<QString> order;
  QObject::connect(strip.get(), &OnlineHeadTabWidget::emitTabChange, [&](QWidget* p) { order << (p ? "change" : "change-empty"); });
  QObject::connect(strip.get(), &OnlineHeadTabWidget::emitTabClose, [&](QWidget*) { order << "close"; });
  // The strip now holds empty, p1, p2. Closing p2 at index 2 has no right neighbour to fall back
  // on, so p1 is chosen.
  QTest::mouseClick(tab(2)->closeButton(), Qt::LeftButton);
  EXPECT_EQ(order, (QList<QString>{"change", "close"}));
  EXPECT_EQ(strip->getBtnWebTab()->getWidget(), pages[1].get());

  // The selected first tab: the new first tab is chosen.
  clickTab(0);
  // The click on the empty tab has just recorded "change-empty"; only the close that follows is to
  // be compared.
  order.clear();
  QTest::mouseClick(tab(0)->closeButton(), Qt::LeftButton);
  EXPECT_EQ(order, (QList<QString>{"change", "close"}));
  ASSERT_EQ(strip->tabs().size(), 1);
  EXPECT_EQ(strip->getBtnWebTab(), tab(0));
  EXPECT_EQ(tab(0)->getWidget(), pages[1].get());
  flushDeletes();
}

TEST_F(TabStrip, TheMenuRemovesTheOnlyTabAndPlusStartsAgain) {
  QSignalSpy closes(strip.get(), SIGNAL(emitTabClose(QWidget*)));
  strip->setMenuTab(tab(0));
  strip->closeAction()->trigger();
  EXPECT_EQ(strip->tabs().size(), 0);
  EXPECT_EQ(strip->getBtnWebTab(), nullptr);
  EXPECT_EQ(closes.count(), 1);
  // Placement runs at paint, so the grab is needed before visibility is checked.
  strip->grab();
  EXPECT_FALSE(strip->tabArea()->isVisible());
  // Without a menu tab the menu does nothing.
  strip->closeAction()->trigger();
  // The first close also made the strip forget its menu tab; otherwise the second trigger would
  // act on a removed button.
  EXPECT_EQ(closes.count(), 1);
  flushDeletes();

  QTest::mouseClick(strip->newTabButton(), Qt::LeftButton);
  ASSERT_EQ(strip->tabs().size(), 1);
  EXPECT_EQ(strip->getBtnWebTab(), tab(0));
  strip->grab();
  EXPECT_FALSE(strip->leftButton()->isVisible());
  EXPECT_FALSE(strip->rightButton()->isVisible());
  EXPECT_TRUE(strip->tabArea()->isVisible());
}

TEST_F(TabStrip, ArrowsMoveTheSelectionAndStopAtTheEnds) {
  addPages(2);  // empty, p0, p1 (selected)
  QSignalSpy changes(strip.get(), SIGNAL(emitTabChange(QWidget*)));
  strip->grab();
  EXPECT_TRUE(strip->leftButton()->isVisible());
  EXPECT_TRUE(strip->rightButton()->isVisible());
  QTest::mouseClick(strip->leftButton(), Qt::LeftButton);
  EXPECT_EQ(selected(), 1);
  EXPECT_EQ(changes.last().at(0).value<QWidget*>(), pages[0].get());
  QTest::mouseClick(strip->leftButton(), Qt::LeftButton);
  EXPECT_EQ(selected(), 0);
  EXPECT_EQ(changes.last().at(0).value<QWidget*>(), nullptr);
  EXPECT_FALSE(strip->leftButton()->isEnabled());
  const int before = changes.count();
  // Calls the slot directly, since a disabled button would swallow the click and the slot's own
  // stop at the first tab would go untested.
  strip->OnBtnLeft();
  EXPECT_EQ(selected(), 0);
  EXPECT_EQ(changes.count(), before);
  QTest::mouseClick(strip->rightButton(), Qt::LeftButton);
  QTest::mouseClick(strip->rightButton(), Qt::LeftButton);
  EXPECT_EQ(selected(), 2);
  EXPECT_FALSE(strip->rightButton()->isEnabled());
}

TEST_F(TabStrip, ManyTabsShareTheWidthAndTheirTitlesFit) {
  // With the starting tab this makes 13 tabs to share the strip.
  addPages(12);
  emit pages[3]->emitWebTitle("A rather long page title that cannot fit on one narrow tab");
  strip->grab();
  // What is left for tabs after both arrows, the "+" button and one pixel.
  const int available = strip->width() - 1 - 2 * strip->leftButton()->width() - strip->newTabButton()->width();
  EXPECT_LE(strip->tabArea()->width(), available);
  EXPECT_LE(strip->newTabButton()->geometry().right(), strip->width());
  const QFontMetrics metrics(QFont("Tahoma", 10, 50));
  for (OnlingTabButton* t : strip->tabs()) {
    const QString shown = t->shownTitle();
    const int boxWidth = t->width() - 31;
    // The title box is the tab less a third of its height: a tab 28 high leaves 28 - 27 / 3 = 19
    // pixels.
    const int boxHeight = t->height() - (t->height() - 1) / 3;
    if (!shown.isEmpty()) {
      // The very tall rectangle lets the text wrap freely, so the measured height is what the
      // title really needs at this width. A tab narrower than 31 pixels counts as width 0.
      EXPECT_LE(metrics.boundingRect(QRect(0, 0, qMax(boxWidth, 0), 100000), Qt::TextWrapAnywhere, shown).height(),
                boxHeight);
    }
  }
  // Tab 4 shows pages[3], the one with the long title.
  EXPECT_TRUE(tab(4)->shownTitle().endsWith("...") || tab(4)->shownTitle().isEmpty());
  // Even a tab with no room for "..." paints (and ends).
  tab(4)->setMaximumWidth(20);
  tab(4)->resize(20, 28);
  // At width 20 the box would be 20 - 31 = -11 pixels wide, so not even the dots fit and the shown
  // title is empty.
  EXPECT_EQ(tab(4)->shownTitle(), QString());
  tab(4)->grab();
}

TEST_F(TabStrip, TheCloseMarkIsLargeEnoughAndBesideTheTitle) {
  addPages(2);
  for (OnlingTabButton* t : strip->tabs()) {
    t->grab();  // places the mark as a paint does
    QImageButton* close = t->closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_GE(close->width(), 14) << "a mark too small to aim at";
    EXPECT_GE(close->height(), 14);
    EXPECT_TRUE(t->rect().contains(close->geometry()));
    // The mark stands to the left of the title, so its right edge must end before the text begins.
    EXPECT_LT(close->geometry().right(), t->textBox().left()) << "the mark lies over the title";
    // On the title's first line, not up in the corner.
    EXPECT_GE(close->geometry().bottom(), t->textBox().top() + 4);
  }
}

}  // namespace
