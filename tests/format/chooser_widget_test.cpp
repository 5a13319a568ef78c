// The chooser's widgets on the shipped catalogue and the drawn pictures: the
// dialog, its pages and tiles, the category bar, and what OK hands out.
#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "../common/widget_test_support.h"
#include "Download/format/conversiontable.h"
#include "Download/format/deviceformatwidget.h"
#include "Download/format/effectwidget.h"
#include "Download/format/formatbtnwidget.h"
#include "Download/format/formatchooser.h"
#include "Download/format/formatitem.h"
#include "Download/format/formatitembutton.h"
#include "Download/format/formatitemwidget.h"
#include "Download/format/formatwidget.h"
#include "common/appdatafile.h"
#include "common/messagebox.h"
#include "common/qimagebutton.h"
#include "format_test_support.h"
#include "ordinary_user.h"

namespace {

QString runtime() { return QStringLiteral(REELWARDEN_RUNTIME_DIR); }

// The one chooser of this process, made anew as on a first run over the
// shipped catalogue and pictures, so each test starts from the same state.
FormatWidget* chooser(formattest::RecordingPrompter* prompter = nullptr) {
  // Static because the dialog outlives the test that made it and may still use this prompter until
  // the next call deletes it.
  static formattest::RecordingPrompter quiet;
  // getFormatWidget makes the dialog when there is none, so there is one to delete in either case,
  // and the call at the end then builds a new one. The user's file goes after the delete, since
  // making a dialog can write it, and the resource path is set before the new dialog reads its
  // catalogue.
  delete FormatWidget::getFormatWidget(nullptr, &quiet);
  QFile::remove(appdata::folder() + "/format.xml");
  QIAnyUtil::overrideResourcePath(runtime());
  return FormatWidget::getFormatWidget(nullptr, prompter ? prompter : &quiet);
}

QStringList paths(const QList<FormatItem*>& tiles) {
  QStringList out;
  for (FormatItem* t : tiles) out << t->getfilePath();
  return out;
}

FormatItemButton* starOf(FormatItem* tile) { return tile->findChild<FormatItemButton*>("m_btnFav"); }

// Clicking a disabled Qt button does nothing, which would surface later as a puzzling failure; the
// ASSERT reports it here by name. It leaves only this helper, so the test itself goes on.
void click(QImageButton* b) {
  ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  b->click();
}

}  // namespace

TEST(ShippedPictures, EveryCatalogueEntryHasItsOwnDrawnIcon) {
  FormatCatalogue catalogue;
  ASSERT_TRUE(catalogue.load(runtime() + "/format.xml"));
  // Runs over the catalogue's own pages up to and including Favorite. The search page comes after
  // it and holds only copies of other pages' tiles.
  for (int page = 0; page <= ItemFavorite; ++page)
    for (const FormatEntry& e : catalogue.entries(page)) {
      const QImageReader reader(runtime() + e.iconPath);
      EXPECT_TRUE(reader.canRead()) << e.iconPath.toStdString();
      EXPECT_EQ(reader.size(), QSize(64, 64)) << e.iconPath.toStdString();
    }
}

// Walks one tile through normal, hovered and selected, and its star through off and on. frameAt
// tells which frame of the strip is drawn: 1 for a hovered tile, 2 for a selected one.
TEST(FormatTile, LabelStateAndStar) {
  widgettest::ResourceFolder folder;
  widgettest::writeStrip(folder.image("format_item.png"), 90, 116);
  widgettest::writeStrip(folder.image("star_btn.png"), 16, 16);
  widgettest::writeSolid(folder.root() + "/icons/x.png", 40, 30, Qt::black);
  FormatItem tile;
  tile.resize(90, 116);
  tile.setIcon("/icons/x.png");
  EXPECT_TRUE(tile.hasIcon());

  // The label is the text before the first "---", so A---b---c gives A, and a name without the
  // separator is its own label. getItemName() still returns the whole name.
  const struct {
    const char* name;
    const char* label;
  } names[] = {{"MP4---mp4", "MP4"}, {"mp4", "mp4"}, {"A---b---c", "A"}};
  for (const auto& n : names) {
    tile.setItemName(n.name);
    EXPECT_EQ(tile.labelText(), n.label);
    EXPECT_EQ(tile.getItemName(), n.name);
  }

  QSignalSpy pressed(&tile, SIGNAL(emitItemPress(QString,QString,bool)));
  widgettest::mouse(&tile, QEvent::MouseButtonPress, QPoint(20, 20), Qt::RightButton);
  EXPECT_EQ(pressed.count(), 0);
  widgettest::enter(&tile);
  EXPECT_EQ(tile.getItemState(), FormatItemHovered);
  EXPECT_EQ(widgettest::frameAt(&tile, 2, 40), 1);
  widgettest::mouse(&tile, QEvent::MouseButtonPress, QPoint(20, 20));
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed[0][0].toString(), "/icons/x.png");
  EXPECT_EQ(pressed[0][2].toBool(), false);
  EXPECT_EQ(tile.getItemState(), FormatItemSelected);
  EXPECT_EQ(widgettest::frameAt(&tile, 2, 40), 2);
  widgettest::mouse(&tile, QEvent::MouseButtonPress, QPoint(20, 20));
  EXPECT_EQ(pressed.count(), 1);  // already chosen: nothing
  // The mouse passing over a chosen tile must not take its selection away.
  widgettest::enter(&tile);
  widgettest::leave(&tile);
  EXPECT_EQ(tile.getItemState(), FormatItemSelected);
  // The icon sits centred, 8 pixels from the top.
  EXPECT_EQ(widgettest::pixel(&tile, 45, 20), QColor(Qt::black));
  EXPECT_NE(widgettest::pixel(&tile, 45, 6), QColor(Qt::black));

  FormatItemButton* star = starOf(&tile);
  ASSERT_NE(star, nullptr);
  QSignalSpy starred(&tile, SIGNAL(emitFavoritePress(QString)));
  widgettest::enter(star);
  EXPECT_EQ(star->itemButtonState(), ItemButtonHovered);
  widgettest::press(star, Qt::RightButton);
  EXPECT_FALSE(tile.getFavorite());
  // The press flips the star and the change flag together. A second press takes both back, so the
  // flag tells whether the star differs from where it started.
  widgettest::press(star);
  EXPECT_TRUE(tile.getFavorite());
  EXPECT_TRUE(tile.getFavoriteChange());
  EXPECT_EQ(star->itemButtonState(), ItemButtonFavorite);
  widgettest::leave(star);
  widgettest::enter(star);
  EXPECT_EQ(star->itemButtonState(), ItemButtonFavorite);  // a favourite's star stays lit
  widgettest::press(star);
  EXPECT_FALSE(tile.getFavorite());
  EXPECT_FALSE(tile.getFavoriteChange());
  EXPECT_EQ(star->itemButtonState(), ItemButtonNormal);
  EXPECT_EQ(starred.count(), 2);
  EXPECT_EQ(pressed.count(), 1);  // a press on the star never chooses the tile
  // Unlike a press, setBtnState turns the star on and leaves the change flag off.
  tile.setBtnState();
  EXPECT_TRUE(tile.getFavorite());
  EXPECT_FALSE(tile.getFavoriteChange());
}

// The bar remembers which format category was open and reports it again when the format view
// returns, HD in this test. Going to Favorite or Device in between leaves that memory alone.
TEST(CategoryBar, ButtonsAndSearchField) {
  QIAnyUtil::overrideResourcePath(runtime());
  FormatBtnWidget bar;
  QSignalSpy clicks(&bar, SIGNAL(emitClick(ItemBtnTag)));
  QSignalSpy typed(&bar, SIGNAL(emitTextChanged(QString)));
  auto last = [&] { return clicks.last()[0].value<ItemBtnTag>(); };

  EXPECT_TRUE(bar.categoryButton(ItemVideo)->isHidden());
  EXPECT_TRUE(bar.searchEdit()->isHidden());
  bar.ClickedFormat();
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_EQ(last(), ItemVideo);
  EXPECT_FALSE(bar.categoryButton(ItemAudio)->isHidden());
  bar.categoryButton(ItemHD)->click();
  EXPECT_EQ(last(), ItemHD);
  // The open category's button is disabled while the others stay enabled, so the same category
  // cannot be clicked twice in a row.
  EXPECT_FALSE(bar.categoryButton(ItemHD)->isEnabled());
  EXPECT_TRUE(bar.categoryButton(ItemVideo)->isEnabled());
  bar.ClickedFavotite();
  EXPECT_TRUE(bar.categoryButton(ItemHD)->isHidden());
  bar.ClickedFormat();
  EXPECT_EQ(last(), ItemHD);
  EXPECT_FALSE(bar.categoryButton(ItemHD)->isEnabled());
  bar.ClickedDevice();
  EXPECT_EQ(last(), ItemDevice);
  // Device is reported to the listener but does not become the current category.
  EXPECT_EQ(bar.currentCategory(), ItemHD);

  bar.ClickedSearch();
  EXPECT_FALSE(bar.searchEdit()->isHidden());
  bar.searchEdit()->setText("mp");
  // Clearing the field has to be reported as well, or the search page would keep the results of
  // the text before.
  bar.searchEdit()->setText("");
  ASSERT_EQ(typed.count(), 2);
  EXPECT_EQ(typed[1][0].toString(), "");
  bar.searchEdit()->setText("avi");
  // Leaving the search view and returning keeps the typed text and sends no further signal, so the
  // count stays at three: mp, empty, avi.
  bar.ClickedFavotite();
  bar.ClickedSearch();
  EXPECT_EQ(bar.searchEdit()->text(), "avi");
  EXPECT_EQ(typed.count(), 3);
}

TEST(FormatChooserDialog, OpensOnTheFavouritesWithNothingChosen) {
  formattest::RecordingPrompter prompter;
  FormatWidget* dialog = chooser(&prompter);
  EXPECT_TRUE(prompter.messages.isEmpty());
  EXPECT_EQ(FormatWidget::getFormatWidget(reinterpret_cast<QWidget*>(0x1)), dialog);  // later parents ignored
  EXPECT_EQ(dialog->currentPage(), dialog->page(ItemFavorite));
  // The button of the view that is open is disabled, and OK stays disabled until a tile is chosen.
  EXPECT_FALSE(dialog->button("m_btnFavotite")->isEnabled());
  EXPECT_TRUE(dialog->button("m_btnFormat")->isEnabled());
  EXPECT_FALSE(dialog->button("m_btnOK")->isEnabled());
  for (int tag = 0; tag < FormatChooser::kPageCount; ++tag)
    for (FormatItem* t : dialog->page(tag)->getItemList()) EXPECT_NE(t->getItemState(), FormatItemSelected);
  EXPECT_EQ(dialog->width(), 320);
  for (const char* name : {"m_btnFavotite", "m_btnFormat", "m_btnDevice", "m_btnSearch", "m_btnOK", "m_btnCancel"})
    EXPECT_EQ(dialog->button(name)->parentWidget(), dialog) << name;
  EXPECT_EQ(dialog->categoryBar()->parentWidget(), dialog);
  EXPECT_EQ(dialog->page(ItemVideo)->parentWidget(), dialog);
}

TEST(FormatChooserDialog, EveryShownTileHasItsIconAndLabel) {
  FormatWidget* dialog = chooser();
  for (int tag = 0; tag < FormatChooser::kPageCount; ++tag) {
    const QList<FormatItem*> tiles = dialog->page(tag)->getItemList();
    // An empty page would pass the loop below without checking anything, so it is refused first.
    EXPECT_FALSE(tiles.isEmpty()) << tag;
    for (FormatItem* t : tiles) {
      EXPECT_TRUE(t->hasIcon()) << t->getfilePath().toStdString();
      EXPECT_FALSE(t->labelText().isEmpty()) << t->getfilePath().toStdString();
    }
  }
}

// Opens each page in turn, chooses a tile and presses OK. One dialog serves all the rows, so a row
// inherits the choice and the category left by the row before.
TEST(FormatChooserDialog, OkHandsOutTheIdentifierOfATileOfEachCategory) {
  FormatWidget* dialog = chooser();
  const QStringList table = conversion::identifiers();
  QSignalSpy chosen(dialog, SIGNAL(emitChooseFormat(QString)));
  QSignalSpy chosenPath(dialog, SIGNAL(emitChooseItemPath(QString)));
  const struct {
    const char* what;
    std::function<void()> open;
    ItemBtnTag page;
  } cases[] = {
      // Video is the bar's current category at first: the format view opens on it.
      {"Video", [&] { click(dialog->button("m_btnFormat")); }, ItemVideo},
      {"Audio", [&] { dialog->OnBtnFormat(); click(dialog->categoryBar()->categoryButton(ItemAudio)); }, ItemAudio},
      {"HD", [&] { dialog->OnBtnFormat(); click(dialog->categoryBar()->categoryButton(ItemHD)); }, ItemHD},
      {"Web", [&] { dialog->OnBtnFormat(); click(dialog->categoryBar()->categoryButton(ItemWeb)); }, ItemWeb},
      {"Device", [&] { click(dialog->button("m_btnDevice")); }, ItemDevice},
      {"Favorite", [&] { click(dialog->button("m_btnFavotite")); }, ItemFavorite},
      {"Search", [&] { click(dialog->button("m_btnSearch")); dialog->categoryBar()->searchEdit()->setText("a"); },
       ItemSearch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialog->show();
    c.open();
    ASSERT_EQ(dialog->currentPage(), dialog->page(c.page));
    const QList<FormatItem*> shown = dialog->page(c.page)->shownItems();
    ASSERT_GE(shown.size(), 2);
    FormatItem* tile = shown.last();
    // An entry can be on several pages, so the last tile may already carry the choice of an
    // earlier row. Pressing it would change nothing, and the first tile is taken instead; this is
    // why two shown tiles are needed.
    if (tile->getItemState() == FormatItemSelected) tile = shown.first();
    widgettest::mouse(tile, QEvent::MouseButtonPress, QPoint(20, 20));
    EXPECT_EQ(tile->getItemState(), FormatItemSelected);
    EXPECT_TRUE(dialog->button("m_btnOK")->isEnabled());
    const int before = chosen.count();
    click(dialog->button("m_btnOK"));
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(chosen.count(), before + 1);
    const QString id = chosen.last()[0].toString();
    EXPECT_EQ(id, formatname::identifier(tile->getItemName()));
    // A catalogue name can be well formed and still carry an identifier that the conversion table
    // lacks; this catches it for the tiles tried.
    EXPECT_TRUE(table.contains(id)) << id.toStdString();
    EXPECT_EQ(chosenPath.last()[0].toString(), tile->getfilePath());
  }
}

TEST(FormatChooserDialog, AnEmptySearchShowsNoTileAndTheTopButtonsLeadBack) {
  FormatWidget* dialog = chooser();
  dialog->show();
  QLineEdit* field = dialog->categoryBar()->searchEdit();
  FormatItemWidget* search = dialog->page(ItemSearch);
  click(dialog->button("m_btnSearch"));
  ASSERT_EQ(dialog->currentPage(), search);
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(search->shownItems().isEmpty());  // opened with nothing typed

  const struct {
    const char* text;
    bool found;
  } cases[] = {{"mp", true}, {"", false}, {"MP", true}, {"  ", false}, {" mp4 ", false}, {"mp4", true}};
  for (const auto& c : cases) {
    // A line edit signals a change only when the text differs, and each row differs from the one
    // before it.
    field->setText(c.text);
    const QList<FormatItem*> shown = search->shownItems();
    EXPECT_EQ(!shown.isEmpty(), c.found) << "'" << c.text << "'";
    // isVisibleTo asks whether the tile would be seen if the page were, so shownItems() is checked
    // against the widgets' own visibility without depending on the window.
    for (FormatItem* t : search->getItemList())
      EXPECT_EQ(t->isVisibleTo(search), shown.contains(t)) << "'" << c.text << "' " << t->getfilePath().toStdString();
  }

  // With the field empty the other views still show their tiles.
  field->clear();
  click(dialog->button("m_btnFormat"));
  EXPECT_EQ(dialog->currentPage(), dialog->page(ItemVideo));
  EXPECT_FALSE(dialog->page(ItemVideo)->shownItems().isEmpty());
  EXPECT_TRUE(field->isHidden());
  click(dialog->categoryBar()->categoryButton(ItemAudio));
  EXPECT_FALSE(dialog->page(ItemAudio)->shownItems().isEmpty());
  click(dialog->button("m_btnDevice"));
  EXPECT_FALSE(dialog->page(ItemDevice)->shownItems().isEmpty());
  // The field was cleared above, so coming back must not bring back the results of mp4.
  click(dialog->button("m_btnSearch"));
  EXPECT_TRUE(search->shownItems().isEmpty());
  click(dialog->button("m_btnFavotite"));
  EXPECT_EQ(dialog->currentPage(), dialog->page(ItemFavorite));
  EXPECT_FALSE(dialog->page(ItemFavorite)->shownItems().isEmpty());
  dialog->hide();
}

TEST(FormatChooserDialog, StarsAgreeOnEveryPageAfterEachPress) {
  FormatWidget* dialog = chooser();
  dialog->show();
  auto expectInStep = [&](const char* when) {
    QSet<QString> favourites;
    for (FormatItem* t : dialog->page(ItemFavorite)->getItemList())
      if (t->getFavorite()) favourites.insert(t->getfilePath());
    // Page 5, the favourites page, is left out because the set was taken from it, and a tile
    // un-starred there stays listed until the page is left.
    for (int tag : {0, 1, 2, 3, 4, 6})
      for (FormatItem* t : dialog->page(tag)->getItemList())
        EXPECT_EQ(t->getFavorite(), favourites.contains(t->getfilePath())) << when << " " << t->getfilePath().toStdString();
    // The widgets show what the logic holds.
    for (int tag = 0; tag < FormatChooser::kPageCount; ++tag) {
      const QList<FormatTile>& tiles = dialog->chooser()->tiles(tag);
      const QList<FormatItem*> items = dialog->page(tag)->getItemList();
      // A tile widget and its entry in the logic share one index, so count and order must match.
      // The ASSERT also keeps tiles[i] within range.
      ASSERT_EQ(items.size(), tiles.size()) << when;
      for (int i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->getfilePath(), tiles[i].iconPath) << when;
    }
  };
  click(dialog->button("m_btnFormat"));
  dialog->categoryBar()->categoryButton(ItemWeb)->click();
  FormatItem* web = dialog->page(ItemWeb)->getItemList().first();
  // The star's first state is remembered and not assumed, so the test holds whether or not the
  // shipped catalogue stars this entry.
  const bool was = web->getFavorite();
  widgettest::press(starOf(web));
  expectInStep("star on Web");
  EXPECT_EQ(paths(dialog->page(ItemFavorite)->getItemList()).contains(web->getfilePath()), !was);

  click(dialog->button("m_btnSearch"));
  // The label finds this tile and perhaps others that contain it, so the right one is picked by
  // its icon path.
  dialog->categoryBar()->searchEdit()->setText(web->labelText());
  FormatItem* found = nullptr;
  for (FormatItem* t : dialog->page(ItemSearch)->shownItems())
    if (t->getfilePath() == web->getfilePath()) found = t;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->getFavorite(), !was);
  widgettest::press(starOf(found));
  expectInStep("star on Search");
  EXPECT_EQ(web->getFavorite(), was);

  click(dialog->button("m_btnFavotite"));
  const QList<FormatItem*> favourites = dialog->page(ItemFavorite)->getItemList();
  ASSERT_FALSE(favourites.isEmpty());
  const QString gone = favourites.first()->getfilePath();
  widgettest::press(starOf(favourites.first()));
  expectInStep("un-star on Favorite");
  EXPECT_TRUE(paths(dialog->page(ItemFavorite)->getItemList()).contains(gone));  // still shown
  click(dialog->button("m_btnDevice"));
  expectInStep("leave Favorite");
  EXPECT_FALSE(paths(dialog->page(ItemFavorite)->getItemList()).contains(gone));

  // Cancel writes what is shown; the next start reads it back.
  click(dialog->button("m_btnCancel"));
  // A separate chooser reads the file from disk, so the comparison covers saving and order, not
  // only what the dialog has in memory.
  FormatChooser next;
  ASSERT_TRUE(next.load(appdata::folder() + "/format.xml"));
  QStringList shownNow = paths(dialog->page(ItemFavorite)->getItemList());
  QStringList read;
  for (const FormatTile& t : next.tiles(ItemFavorite)) read << t.iconPath;
  EXPECT_EQ(read, shownNow);
}

TEST(FormatChooserDialog, OkEmitsBeforeSavingAndADeactivationCancelsOnce) {
  FormatWidget* dialog = chooser();
  const QString user = appdata::folder() + "/format.xml";
  dialog->show();
  click(dialog->button("m_btnFormat"));
  dialog->categoryBar()->categoryButton(ItemAudio)->click();
  FormatItem* tile = dialog->page(ItemAudio)->getItemList().first();
  // The star makes the coming save differ from the file on disk; without a change the last
  // comparison could not tell whether anything was written.
  widgettest::press(starOf(tile));
  widgettest::mouse(tile, QEvent::MouseButtonPress, QPoint(20, 20));
  const QByteArray before = formattest::readFile(user);
  QByteArray atEmit;
  // The slot runs inside the emit, on the same thread, so atEmit is the file as a receiver of the
  // format would find it, not yet saved.
  QObject::connect(dialog, &FormatWidget::emitChooseFormat, [&] { atEmit = formattest::readFile(user); });
  click(dialog->button("m_btnOK"));
  EXPECT_EQ(atEmit, before);
  EXPECT_NE(formattest::readFile(user), before);

  // Losing activation closes the chooser like Cancel, once.
  dialog->show();
  // The marker shows whether a save took place: if it is gone the chooser has written the file, if
  // it is still there it has not. The second deactivation meets a hidden dialog and must not save
  // again.
  formattest::writeFile(user, "marker");
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(dialog, &deactivate);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_NE(formattest::readFile(user), QByteArray("marker"));
  formattest::writeFile(user, "marker");
  QCoreApplication::sendEvent(dialog, &deactivate);
  EXPECT_EQ(formattest::readFile(user), QByteArray("marker"));
}

TEST(FormatChooserDialog, CancelOnTheFavouritesPageSavesWhatWasUnstarredThere) {
  FormatWidget* dialog = chooser();
  dialog->show();
  const QList<FormatItem*> favourites = dialog->page(ItemFavorite)->getItemList();
  ASSERT_GE(favourites.size(), 2);
  const QString gone = favourites.first()->getfilePath();
  const QString kept = favourites[1]->getfilePath();
  widgettest::press(starOf(favourites.first()));
  // The favourites page is still open here, so the un-starred tile is dropped by the closing
  // itself and not by a change of page.
  click(dialog->button("m_btnCancel"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(paths(dialog->page(ItemFavorite)->getItemList()).contains(gone));

  // The file holds the favourites without it, and its flag is off.
  FormatChooser next;
  ASSERT_TRUE(next.load(appdata::folder() + "/format.xml"));
  QStringList listed;
  for (const FormatTile& t : next.tiles(ItemFavorite)) listed << t.iconPath;
  EXPECT_FALSE(listed.contains(gone));
  EXPECT_TRUE(listed.contains(kept));
  // The entry also sits on a page of its own, whose flag has to be saved as off; otherwise that
  // page and the favourites would disagree at the next start.
  for (int tag = 0; tag < ItemFavorite; ++tag)
    for (const FormatTile& t : next.tiles(tag)) {
      if (t.iconPath == gone) {
        EXPECT_FALSE(t.favorite) << tag;
      }
    }
}

// Tile i goes to column i % 3: tiles 0 and 3 share column 0, tiles 1 and 4 share column 1, and
// tile 2 is alone in column 2.
TEST(FormatPage, FiveTilesFillTheColumnsLaterAbove) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/format.xml";
  QByteArray favourites;
  for (int i = 0; i < 5; ++i) favourites += "<p>/" + QByteArray::number(i) + ".png</p><n>F" + QByteArray::number(i) + "---mp4</n>";
  formattest::writeFile(path, "<r><Favorite>" + favourites + "</Favorite></r>");
  FormatChooser logic;
  ASSERT_TRUE(logic.load(path));
  FormatItemWidget page;
  page.resize(320, 400);
  page.setChooser(&logic);
  page.setInit("Favorite");
  page.show();
  const QList<FormatItem*> tiles = page.shownItems();
  ASSERT_EQ(tiles.size(), 5);
  EXPECT_EQ(page.boxFor(0)->indexOf(tiles[0]) >= 0 && page.boxFor(0)->indexOf(tiles[3]) >= 0, true);
  EXPECT_GE(page.boxFor(1)->indexOf(tiles[1]), 0);
  EXPECT_GE(page.boxFor(1)->indexOf(tiles[4]), 0);
  EXPECT_GE(page.boxFor(2)->indexOf(tiles[2]), 0);
  EXPECT_EQ(page.boxFor(2)->count(), 3);  // two spacers and one tile
  // The positions are compared only after pending events have run, so that the layout has placed
  // the tiles.
  QCoreApplication::processEvents();
  EXPECT_LT(tiles[3]->y(), tiles[0]->y());
  EXPECT_LT(tiles[4]->y(), tiles[1]->y());
}

TEST(FormatPage, PagesFollowTheirTagAndTheirTilesComeAndGoThroughTheLogic) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/format.xml";
  formattest::writeFile(path, formattest::smallCatalogue());
  FormatChooser logic;
  ASSERT_TRUE(logic.load(path));
  FormatItemWidget favourites, video, search, misspelt;
  // The pages get the logic before setInit(), which fills them from it by tag.
  for (FormatItemWidget* page : {&favourites, &video, &search, &misspelt}) page->setChooser(&logic);
  favourites.setInit("Favorite");
  video.setInit("Video");
  misspelt.setInit("video");  // tags are compared case-sensitively
  EXPECT_EQ(paths(favourites.getItemList()), (QStringList{"/v/mp4.png", "/h/ts.png"}));
  EXPECT_EQ(paths(video.getItemList()), (QStringList{"/v/mp4.png", "/v/avi.png"}));
  EXPECT_TRUE(misspelt.getItemList().isEmpty());

  // A copy goes to the end in place of a tile of the same icon path.
  favourites.addItem(video.getItemList()[0]);
  favourites.addItem(video.getItemList()[1]);
  QCoreApplication::processEvents();
  EXPECT_EQ(paths(favourites.getItemList()), (QStringList{"/h/ts.png", "/v/mp4.png", "/v/avi.png"}));
  // Three tiles have the indexes 0 to 2, so 3 is just past the end.
  favourites.removeItem(3);  // outside the page: nothing goes
  favourites.removeItem(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(paths(favourites.getItemList()), (QStringList{"/v/mp4.png", "/v/avi.png"}));
  EXPECT_EQ(paths(favourites.shownItems()), paths(favourites.getItemList()));
  // Adding to and removing from the favourites works on copies; the page the tiles came from keeps
  // its own.
  EXPECT_EQ(paths(video.getItemList()), (QStringList{"/v/mp4.png", "/v/avi.png"}));

  // The search page holds a copy of each tile it is given and shows those
  // that the text finds.
  QList<FormatItem*> formats = video.getItemList();
  search.InitSearchWidget(formats);
  EXPECT_EQ(paths(search.getItemList()), (QStringList{"/v/mp4.png", "/v/avi.png"}));
  QString text = "av";
  search.SearchItem(text);
  EXPECT_EQ(paths(search.shownItems()), QStringList{"/v/avi.png"});
  text = "zzz";
  search.SearchItem(text);
  EXPECT_TRUE(search.shownItems().isEmpty());
  // A result is on show before the text is emptied, so this fails if an empty search merely leaves
  // the page as it was.
  text = "av";
  search.SearchItem(text);
  text = "";
  search.SearchItem(text);
  EXPECT_TRUE(search.shownItems().isEmpty());
}

TEST(PlainForms, EffectAndDeviceFormatWidgetsHoldTheirButtons) {
  EffectWidget effect;
  EXPECT_EQ(effect.findChildren<QPushButton*>().size(), 7);
  DeviceFormatWidget device;
  EXPECT_EQ(device.findChildren<QPushButton*>().size(), 16);
  EXPECT_EQ(device.form().m_btnSurface->text(), "Sony");
  EXPECT_EQ(device.form().pushButton_17->geometry(), QRect(50, 220, 75, 23));
}

TEST(FormatChooserDialog, AnEmptyChooserSaysWhyWhenItOpens) {
  formattest::RecordingPrompter prompter;
  delete FormatWidget::getFormatWidget(nullptr, &prompter);  // start from nothing, like a new run
  prompter.messages.clear();
  // With the user's file removed as well, the chooser finds a catalogue in neither place.
  widgettest::ResourceFolder nothingShipped;
  QFile::remove(appdata::folder() + "/format.xml");
  FormatWidget* dialog = FormatWidget::getFormatWidget(nullptr, &prompter);
  EXPECT_EQ(prompter.messages, QStringList{FormatCatalogue::unusableMessage()});
  dialog->show();
  // One message came when the dialog was made and the second comes when it is shown.
  EXPECT_EQ(prompter.messages.size(), 2);
  dialog->OnBtnCancel();
  EXPECT_FALSE(QFile::exists(appdata::folder() + "/format.xml"));  // nothing read, nothing written
  delete dialog;

  // Without a prompter of its own the chooser tells the application's.
  Prompter* before = setAppPrompter(&prompter);
  dialog = FormatWidget::getFormatWidget(nullptr);
  EXPECT_EQ(prompter.messages.size(), 3);
  delete dialog;
  setAppPrompter(before);

  // With the shipped copy back, the next chooser is whole again and silent.
  prompter.messages.clear();
  QIAnyUtil::overrideResourcePath(runtime());
  dialog = FormatWidget::getFormatWidget(nullptr, &prompter);
  dialog->show();
  EXPECT_TRUE(prompter.messages.isEmpty());
  EXPECT_FALSE(dialog->page(ItemVideo)->getItemList().isEmpty());
  dialog->hide();
}

// A first Convert with a read-only data folder, before the catalogue was ever
// copied there: the shipped formats are shown, read where they ship, and a
// format can be chosen; nothing is written. Once the folder can be written,
// the next opening makes the user's copy. Mode bits do not stop root, so this
// runs as an ordinary user.
TEST(FormatChooserDialog, AFirstOpeningInAReadOnlyFolderShowsTheShippedFormats) {
  testsupport::runAsOrdinaryUser([] {
    formattest::RecordingPrompter prompter;
    delete FormatWidget::getFormatWidget(nullptr, &prompter);
    QIAnyUtil::overrideResourcePath(runtime());
    const QString data = appdata::folder();
    const QString user = data + "/format.xml";
    QFile::remove(user);
    // The owner may read and enter the folder but not create files in it. The old copy is removed
    // before this, because removing a file needs write access to its folder too.
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
    prompter.messages.clear();
    FormatWidget* dialog = FormatWidget::getFormatWidget(nullptr, &prompter);
    dialog->show();
    // One message covers both making and showing the dialog here, unlike an empty chooser, which
    // speaks at each.
    ASSERT_EQ(prompter.messages.size(), 1) << prompter.messages.join("|").toStdString();
    EXPECT_TRUE(prompter.messages[0].contains("could not be copied")) << prompter.messages[0].toStdString();
    EXPECT_TRUE(prompter.messages[0].contains(user));
    EXPECT_TRUE(prompter.messages[0].contains("make the folder writable"));
    EXPECT_EQ(dialog->page(ItemVideo)->getItemList().size(), 12);
    QSignalSpy chosen(dialog, SIGNAL(emitChooseFormat(QString)));
    dialog->OnBtnFormat();
    dialog->ChangeItemWidget(ItemVideo);
    // The logic object is a child of the dialog. The tile is chosen in it directly, and
    // ItemPress() then brings the OK button up to date.
    FormatChooser* logic = dialog->findChild<FormatChooser*>();
    ASSERT_NE(logic, nullptr);
    logic->pressTile(ItemVideo, 0);
    dialog->ItemPress(QString(), QString());
    EXPECT_TRUE(dialog->button("m_btnOK")->isEnabled());
    dialog->OnBtnOK();
    // The choice is still handed out although the catalogue cannot be saved.
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_FALSE(QFile::exists(user));

    // The folder mended, the next Convert reads the catalogue again.
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Showing the same dialog again is enough to retry: the message count stays at one and the
    // user's copy now exists.
    dialog->show();
    EXPECT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(logic->problem(), FormatCatalogue::Problem::None);
    EXPECT_TRUE(QFile::exists(user));
    EXPECT_EQ(dialog->page(ItemVideo)->getItemList().size(), 12);
    dialog->OnBtnCancel();
    // The dialog goes before the prompter it reports to, which is a local of this function.
    delete dialog;
  });
}

// No catalogue at all on the first opening; with the shipped one back, the
// next opening shows its formats and a format can be chosen without a new
// start.
TEST(FormatChooserDialog, AnEmptyChooserReadsTheCatalogueAgainWhenItOpensAgain) {
  formattest::RecordingPrompter prompter;
  delete FormatWidget::getFormatWidget(nullptr, &prompter);
  // Declared outside the block because the same dialog has to outlive the empty resource folder
  // and be opened again afterwards.
  FormatWidget* dialog = nullptr;
  {
    widgettest::ResourceFolder nothingShipped;
    QFile::remove(appdata::folder() + "/format.xml");
    prompter.messages.clear();
    dialog = FormatWidget::getFormatWidget(nullptr, &prompter);
    dialog->show();
    dialog->OnBtnCancel();
    EXPECT_TRUE(dialog->page(ItemVideo)->getItemList().isEmpty());
    // Opened again with still nothing there: empty, and said again.
    dialog->show();
    dialog->OnBtnCancel();
    const QString why = FormatCatalogue::unusableMessage();
    // One message comes from making the dialog and one from each of the two openings.
    EXPECT_EQ(prompter.messages, (QStringList{why, why, why}));
  }
  QIAnyUtil::overrideResourcePath(runtime());
  dialog->show();
  // The count is still three, so a successful reading adds no message.
  EXPECT_EQ(prompter.messages.size(), 3);
  EXPECT_EQ(dialog->page(ItemVideo)->getItemList().size(), 12);
  FormatChooser* logic = dialog->findChild<FormatChooser*>();
  ASSERT_NE(logic, nullptr);
  EXPECT_EQ(logic->problem(), FormatCatalogue::Problem::None);
  logic->pressTile(ItemVideo, 0);
  dialog->ItemPress(QString(), QString());
  EXPECT_TRUE(dialog->button("m_btnOK")->isEnabled());
  dialog->OnBtnCancel();
  delete dialog;
}
