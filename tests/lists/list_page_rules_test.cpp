// The downloaded and the converted list pages share one page and one row
// base; these are the places where the two pages part, side by side, so a
// rule given to the wrong page shows here.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downloadedwidget.h"
#include "common/deletetipdialog.h"
#include "common/qimagebutton.h"
#include "common/retractlabel.h"
#include "list_pages_support.h"
#include "lists_support.h"

namespace {

using liststest::pathsIn;

// Each record holds the callables that drive one page and the outcomes in which that page differs,
// so a single TEST_P body runs once per record and checks both pages. The callables cast the base
// pointer to the concrete page, so a record may only be used with a page that its own make
// returned. The fixture builds such a page over emptied lists for every run. The last test stands
// outside the fixture and drives the rows directly, because there the two kinds of row are handled
// differently.
struct PageKind {
  const char* name;
  std::function<MediaListPage*()> make;
  std::function<void(MediaListPage*, const QString&)> add;
  std::function<MediaListRow*(MediaListPage*, int)> row;
  std::function<int(MediaListPage*)> rowCount;
  const char* countSignal;
  QString (*listPath)();
  // What each page does differently.
  bool searchIgnoresCase;
  // When false, the label keeps the total from before the emptying, although the count signal
  // still reports 0.
  bool emptyingZeroesTheLabel;
  bool aGoneRowsDeleteRefreshesTheCount;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in PageKind's namespace;
// failures then show the page's name instead of raw bytes.
void PrintTo(const PageKind& kind, std::ostream* os) { *os << kind.name; }

// The initialisers are positional: the three closing flags follow the field order, and swapping
// two of them would still compile. An index past the last row gives a null row from value(i).
const PageKind kPages[] = {
    {"downloaded", [] { return new DownloadedWidget; },
     [](MediaListPage* p, const QString& f) { static_cast<DownloadedWidget*>(p)->addNewItemBar(f, ""); },
     [](MediaListPage* p, int i) -> MediaListRow* { return static_cast<DownloadedWidget*>(p)->allRows().value(i); },
     [](MediaListPage* p) { return static_cast<DownloadedWidget*>(p)->allRows().size(); },
     SIGNAL(emitDownedCount(int)), &MediaListFile::downloadedListPath, true, true, true},
    {"converted", [] { return new ConvertedWidget; },
     [](MediaListPage* p, const QString& f) { static_cast<ConvertedWidget*>(p)->AddNewItemBar(f); },
     [](MediaListPage* p, int i) -> MediaListRow* { return static_cast<ConvertedWidget*>(p)->allRows().value(i); },
     [](MediaListPage* p) { return static_cast<ConvertedWidget*>(p)->allRows().size(); },
     SIGNAL(emitConvertCount(int)), &MediaListFile::convertedListPath, false, false, false},
};

class ListPageRules : public ::testing::TestWithParam<PageKind> {
 protected:
  void SetUp() override {
    liststest::startEmptyLists(dir.path());
    page.reset(GetParam().make());
    page->resize(800, 500);
    page->show();
  }
  // The page goes first, while its folder and the recording handlers still exist. The preference
  // is static, so a value left true would carry over into later tests.
  void TearDown() override {
    page.reset();
    Preferences::s_showDeleteWindow = false;
  }
  QString file(const QString& name) { return liststest::writeFile(dir.path() + "/" + name); }
  QString label() const { return page->m_labTotalCount->text(); }

  QTemporaryDir dir;
  liststest::RecordingDesktop desktop;
  std::unique_ptr<MediaListPage> page;
};

TEST_P(ListPageRules, SearchMindsCaseOnlyOnTheConvertedPage) {
  const PageKind& kind = GetParam();
  kind.add(page.get(), file("Alpha.mp4"));
  kind.add(page.get(), file("beta.mp4"));
  page->m_searchEdit->setText("alpha");
  EXPECT_EQ(label(), kind.searchIgnoresCase ? "Total: 1 Video(s)" : "Total: 0 Video(s)");
  // isHidden() reads the widget's own flag: the no-match text is hidden exactly when "alpha" found
  // "Alpha.mp4".
  EXPECT_EQ(page->m_labelMeg->isHidden(), kind.searchIgnoresCase);
  EXPECT_EQ(kind.row(page.get(), 0)->isHidden(), !kind.searchIgnoresCase);
  EXPECT_TRUE(kind.row(page.get(), 1)->isHidden());
  page->m_searchEdit->setText("");
  EXPECT_EQ(label(), "Total: 2 Video(s)");
}

TEST_P(ListPageRules, TheBottomBarAndTheNoMatchTextShowWhole) {
  // At the drawn size and maximised, whatever font stands in for the page's.
  for (int width : {800, 1600}) {
    SCOPED_TRACE(width);
    page->resize(width, width == 800 ? 500 : 940);
    page->m_searchEdit->setText("nothing matches this");
    // Lets pending layout and paint work finish, so that the grab and the sizes below belong to
    // the new width.
    QCoreApplication::processEvents();
    const QImage face = page->grab().toImage();
    QLabel* none = page->m_labelMeg;
    EXPECT_FALSE(none->isHidden());
    EXPECT_GE(none->width(), none->sizeHint().width()) << "the sentence is cut";
    EXPECT_GE(none->height(), none->sizeHint().height());
    EXPECT_GE(none->x(), 0);

    // The search field can be seen: a white box around it, and the
    // magnifier inside that box beside it, on the field's middle line.
    const QLineEdit* search = page->m_searchEdit;
    // Mapped to page coordinates, which match the grabbed image's pixels only at a device pixel
    // ratio of 1.
    const QRect field(search->mapTo(page.get(), QPoint(0, 0)), search->size());
    EXPECT_EQ(face.pixelColor(field.right() - 2, field.center().y()), QColor(Qt::white));
    int inked = 0, sumY = 0;
    // Scans the 24 columns left of the field for dark pixels and averages their rows. For a field
    // on rows 40 to 59 the middle is 49; ink spread evenly over rows 43 to 56 averages 49.5 and
    // passes.
    for (int x = field.left() - 24; x < field.left(); ++x)
      for (int y = field.top(); y <= field.bottom(); ++y)
        if (face.pixelColor(x, y).lightness() < 200) {
          ++inked;
          sumY += y;
        }
    // Has to be an ASSERT: with no ink found, the average below would divide by zero.
    ASSERT_GT(inked, 10) << "no magnifier beside the field";
    EXPECT_NEAR(double(sumY) / inked, field.center().y(), 3.0);
    // QLineEdit emits textChanged only for a different text, so without this the next width's
    // setText would change nothing.
    page->m_searchEdit->setText("");
  }
}

TEST_P(ListPageRules, EmptyingTheListLeavesTheLabelOnTheConvertedPage) {
  const PageKind& kind = GetParam();
  kind.add(page.get(), file("a.mp4"));
  kind.add(page.get(), file("b.mp4"));
  // The spies start after the rows were added, so they hold only what the emptying emits.
  QSignalSpy counts(page.get(), kind.countSignal);
  QSignalSpy emptiness(page.get(), SIGNAL(emitChangeShowWindow()));
  page->OnACtionDeleteAll();
  EXPECT_EQ(kind.rowCount(page.get()), 0);
  EXPECT_FALSE(QFile::exists(kind.listPath()));
  ASSERT_EQ(counts.size(), 1);
  EXPECT_EQ(counts[0][0].toInt(), 0);
  EXPECT_EQ(emptiness.size(), 1);
  EXPECT_EQ(label(), kind.emptyingZeroesTheLabel ? "Total: 0 Video(s)" : "Total: 2 Video(s)");
}

// The confirmation waits without blocking; the row it was asked for may go
// meanwhile. Nothing is deleted then, and only the downloaded page refreshes.
TEST_P(ListPageRules, ADeleteConfirmedAfterItsRowWentDeletesNothing) {
  const PageKind& kind = GetParam();
  const QString a = file("a.mp4"), b = file("b.mp4");
  kind.add(page.get(), a);
  kind.add(page.get(), b);
  // SetUp turned the question off; without this no dialog would be there to confirm.
  Preferences::s_showDeleteWindow = true;
  emit kind.row(page.get(), 0)->emitDelete();  // the row's own delete button
  ASSERT_NE(page->deleteDialog(), nullptr);
  ASSERT_TRUE(page->deleteDialog()->isVisible());

  QFile::remove(a);
  // Drops the row whose file has just been removed, while the dialog asking about it is still
  // open.
  page->OnACtionClearInvalidFile();
  // A row released through deleteLater dies only when this event is delivered, and processEvents()
  // would not deliver it here. The confirmation must meet a row that is really gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(kind.rowCount(page.get()), 1);

  // Created after the clearing, so only a refresh caused by the confirmation is counted.
  QSignalSpy counts(page.get(), kind.countSignal);
  page->deleteDialog()->m_btnOK->click();
  EXPECT_EQ(kind.rowCount(page.get()), 1);
  EXPECT_EQ(kind.row(page.get(), 0)->getVideoPath(), b);
  EXPECT_EQ(pathsIn(kind.listPath()), (QStringList{a, b}));  // the gone row's item waits for the next load
  EXPECT_EQ(counts.size(), kind.aGoneRowsDeleteRefreshesTheCount ? 1 : 0);
  EXPECT_EQ(label(), "Total: 1 Video(s)");
}

// The lambda's text becomes the end of each test's name, as in
// ADeleteConfirmedAfterItsRowWentDeletesNothing/converted, so the names in kPages must be unique
// and valid in a test name.
INSTANTIATE_TEST_SUITE_P(BothPages, ListPageRules, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageKind>& info) { return std::string(info.param.name); });

// Renaming in place opens the editor on either kind of row, but never while
// the row's file is being converted.
TEST(ListRowRules, RenameWaitsForTheConversionToEnd) {
  liststest::prepareListWindows();
  QTemporaryDir dir;
  QFile::remove(MediaListFile::downloadedListPath());
  QFile::remove(MediaListFile::convertedListPath());
  Preferences::s_ConvertPath = dir.path() + "/Convert";
  const QString clip = dir.path() + "/clip.mkv";
  ASSERT_TRUE(liststest::makeClip(clip, 4.0, "640x480"));
  // A missing editor and a hidden one both count as not editing.
  auto editing = [](RetractLabel* name) { return name->editor() && !name->editor()->isHidden(); };

  ConvertedWidget converted;
  converted.show();
  converted.AddNewItemBar(clip);
  ConvertedBar* plain = converted.allRows()[0];
  plain->OnBtnEdit();
  EXPECT_TRUE(editing(plain->m_labVideoName));

  DownloadedWidget downloaded;
  downloaded.show();
  downloaded.addNewItemBar(clip, "");
  VideoConvertBar* row = downloaded.allRows()[0];
  row->StartToConvertVideo("ts");
  // Without this check, a conversion that never started would make the refusal below meaningless.
  ASSERT_EQ(row->getConvertState(), VideoConvertBar::Converting);
  row->OnBtnEdit();
  EXPECT_FALSE(editing(row->m_labVideoName));
  // A paused conversion still holds the file, so renaming stays refused until the row is Idle.
  row->m_btnPause->click();
  ASSERT_EQ(row->getConvertState(), VideoConvertBar::Paused);
  row->OnBtnEdit();
  EXPECT_FALSE(editing(row->m_labVideoName));
  row->cancelConversion();
  // No events run in between, so cancelConversion() must have set the state by the time it
  // returns.
  ASSERT_EQ(row->getConvertState(), VideoConvertBar::Idle);
  row->OnBtnEdit();
  EXPECT_TRUE(editing(row->m_labVideoName));
}

}  // namespace
