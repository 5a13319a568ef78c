// The browser's tool bar: one instance, its buttons' signals, the address
// completed on Enter and Go alike, Copy, and its look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>

#include "Online/onlineheadtoolwidget.h"
#include "common/qimagebutton.h"
#include "online_test_support.h"

using namespace onlinetest;

namespace {

// The first call creates the bar under the parent it is given, and while that bar lives later
// calls return it and ignore their argument. Deletion has to reset the stored pointer, or the next
// call would hand out a dangling one.
TEST(ToolBar, OneInstanceMadeAgainOnceDeleted) {
  useBuiltResources();
  QWidget parent;
  OnlineHeadToolWidget* bar = OnlineHeadToolWidget::GetToolWidget(&parent);
  EXPECT_EQ(bar->parentWidget(), &parent);
  QWidget other;
  EXPECT_EQ(OnlineHeadToolWidget::GetToolWidget(&other), bar);
  EXPECT_EQ(OnlineHeadToolWidget::GetToolWidget(nullptr), bar);
  // Deleting the child first takes it off the parent's list, so the parent's destructor at the end
  // of the test does not delete it again.
  delete bar;
  OnlineHeadToolWidget* again = OnlineHeadToolWidget::GetToolWidget(nullptr);
  // Only non-null is checked, because a new object may land at the old address and comparing it
  // with the deleted pointer would prove nothing.
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(again->parentWidget(), nullptr);
  EXPECT_FALSE(again->backButton()->isEnabled());
  EXPECT_FALSE(again->forwardButton()->isEnabled());
  EXPECT_EQ(again->height(), 25);
  EXPECT_EQ(again->homeButton()->toolTip(), "Home");
  EXPECT_EQ(again->backButton()->toolTip(), "Prev");
  EXPECT_EQ(again->forwardButton()->toolTip(), "Next");
  EXPECT_EQ(again->refreshButton()->toolTip(), "Refresh");
  EXPECT_EQ(again->copyButton()->toolTip(), "Copy");
  EXPECT_EQ(again->goButton()->toolTip(), "Go");
  delete again;
}

TEST(ToolBar, ButtonsSignalAndTheAddressIsCompletedOnEnterAndGo) {
  useBuiltResources();
  OnlineHeadToolWidget* bar = OnlineHeadToolWidget::GetToolWidget(nullptr);
  bar->resize(900, 25);
  bar->show();
  // Both buttons start disabled, and a disabled widget takes no clicks, so without these calls
  // their spies would stay at 0.
  bar->setbBtnBackEnable(true);
  bar->setbBtnForwardEnable(true);
  QSignalSpy home(bar, SIGNAL(emitHomePage()));
  QSignalSpy back(bar, SIGNAL(emitPrevPage()));
  QSignalSpy forward(bar, SIGNAL(emitAfterPage()));
  QSignalSpy refresh(bar, SIGNAL(emitRefreshPage()));
  QTest::mouseClick(bar->homeButton(), Qt::LeftButton);
  QTest::mouseClick(bar->backButton(), Qt::LeftButton);
  QTest::mouseClick(bar->forwardButton(), Qt::LeftButton);
  QTest::mouseClick(bar->refreshButton(), Qt::LeftButton);
  EXPECT_EQ(home.count(), 1);
  EXPECT_EQ(back.count(), 1);
  EXPECT_EQ(forward.count(), 1);
  EXPECT_EQ(refresh.count(), 1);

  QSignalSpy load(bar, SIGNAL(emitLoadUrl(QString)));
  // Two characters are too few and three are enough. Letter case is kept, a scheme is recognised
  // in capitals too, and an "http" further along the address does not count as one. A leading dot
  // gains "www", and an inner space stops the load.
  const struct {
    const char* typed;
    const char* emitted;  // "" : nothing
  } cases[] = {
      {"ab", ""},
      {"abc", "http://abc"},
      {"WWW.Site.com", "http://WWW.Site.com"},
      {"//www.site.com", "http://www.site.com"},
      {".site.com", "http://www.site.com"},
      {"site.com/http-guide", "http://site.com/http-guide"},
      {"HTTPS://site.com", "HTTPS://site.com"},
      {"two words", ""},
  };
  for (const auto& c : cases) {
    for (bool byEnter : {true, false}) {
      // The spy lives through all the passes, so a count left from the previous one would spoil
      // the exact checks below.
      load.clear();
      bar->setLineEditUrl(c.typed);
      if (byEnter)
        QTest::keyClick(bar->lineEdit(), Qt::Key_Return);
      else
        QTest::mouseClick(bar->goButton(), Qt::LeftButton);
      // An empty expected string starts with its terminating zero, which selects the branch that
      // wants no signal.
      if (*c.emitted) {
        // This has to stop the test on failure, since the next line reads the first recorded
        // signal.
        ASSERT_EQ(load.count(), 1) << c.typed;
        EXPECT_EQ(load.at(0).at(0).toString(), c.emitted) << c.typed;
      } else {
        EXPECT_EQ(load.count(), 0) << c.typed;
      }
      // The line keeps what was typed.
      EXPECT_EQ(bar->GetLineEditUrl(), c.typed);
    }
  }
  delete bar;
}

TEST(ToolBar, CopyPutsTheLineOnTheClipboard) {
  useBuiltResources();
  OnlineHeadToolWidget* bar = OnlineHeadToolWidget::GetToolWidget(nullptr);
  bar->setLineEditUrl("http://127.0.0.1/copied");
  bar->OnCopyUrl();
  EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), "http://127.0.0.1/copied");
  // Copying an empty line must replace the earlier clipboard text, not leave it there.
  bar->setLineEditUrl("");
  bar->OnCopyUrl();
  EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), "");
  delete bar;
}

TEST(ToolBar, PaintsItsBandAndBottomLine) {
  useBuiltResources();
  OnlineHeadToolWidget* bar = OnlineHeadToolWidget::GetToolWidget(nullptr);
  bar->resize(900, 25);
  const QImage face = bar->grab().toImage();
  EXPECT_EQ(QColor(face.pixel(3, 2)), QColor(222, 241, 244));
  // Row 24 is the last of the 25. The line's colour is found at column 5 but the band's at column
  // 0, so the line starts a little in from the left edge.
  EXPECT_EQ(QColor(face.pixel(5, 24)), QColor(127, 157, 185));
  EXPECT_EQ(QColor(face.pixel(0, 24)), QColor(222, 241, 244));
  delete bar;
}

TEST(ToolBar, EveryButtonStandsWholeAndClearOfTheEdges) {
  // At the browser's drawn width and at a maximised window's: no button is
  // cut, and Go keeps a margin from the window's right edge as Home does
  // from the left one.
  useBuiltResources();
  OnlineHeadToolWidget* bar = OnlineHeadToolWidget::GetToolWidget(nullptr);
  for (int width : {859, 1600}) {
    SCOPED_TRACE(width);
    bar->resize(width, 25);
    bar->show();
    // Pending layout and resize events must be handled before button positions are read, or they
    // could still be those of the previous width.
    QApplication::processEvents();
    for (QImageButton* b : {bar->homeButton(), bar->backButton(), bar->forwardButton(), bar->refreshButton(),
                            bar->copyButton(), bar->goButton()}) {
      SCOPED_TRACE(b->toolTip().toStdString());
      EXPECT_GE(b->x(), 0);
      // QRect::right() is x + width - 1, so in a bar 859 wide the last column a button may cover
      // is 858.
      EXPECT_LE(b->geometry().right(), width - 1);
    }
    // If Home stood at x = 5, Go could end at column 854 at most in a bar 859 wide: 858 - 854
    // leaves 4 columns, just the 5 - 1 required.
    EXPECT_GE(width - 1 - bar->goButton()->geometry().right(), bar->homeButton()->x() - 1);
  }
  delete bar;
}

}  // namespace
