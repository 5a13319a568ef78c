// The chooser's logic: selection, stars kept in step across pages, search.
#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>
#include <functional>

#include "format_test_support.h"

namespace {

QStringList paths(const QList<FormatTile>& tiles) {
  QStringList out;
  for (const FormatTile& t : tiles) out << t.iconPath;
  return out;
}

// The index holds only until the page's tiles change. -1 means the page has no such tile; of two
// tiles with one path the first is returned.
int indexOf(const FormatChooser& c, int page, const QString& path) {
  const QList<FormatTile>& tiles = c.tiles(page);
  for (int i = 0; i < tiles.size(); ++i)
    if (tiles[i].iconPath == path) return i;
  return -1;
}

// Every page agrees with the favourites page: an entry is starred on pages
// 0..4 and on the search page exactly when the favourites page lists it
// starred. An un-starred tile stays on the favourites page only while that
// page is shown, and no entry is listed there twice.
void expectInStep(const FormatChooser& c, const std::string& when) {
  // One set takes each path listed on the favourites page, the other only those still starred; the
  // starred set is what the other pages are compared with below.
  QSet<QString> starred;
  QSet<QString> listed;
  for (const FormatTile& t : c.tiles(ItemFavorite)) {
    EXPECT_FALSE(listed.contains(t.iconPath)) << when << ": listed twice " << t.iconPath.toStdString();
    listed.insert(t.iconPath);
    if (t.favorite)
      starred.insert(t.iconPath);
    else
      EXPECT_EQ(c.currentPage(), ItemFavorite) << when << ": un-starred tile left behind";
  }
  for (int page : {ItemVideo, ItemAudio, ItemHD, ItemWeb, ItemDevice, ItemSearch})
    for (const FormatTile& t : c.tiles(page))
      EXPECT_EQ(t.favorite, starred.contains(t.iconPath))
          << when << ": page " << page << " " << t.iconPath.toStdString();
}

// At most the chosen entry's tiles are marked, and only on the shown page
// once it has been shown with that choice.
void expectChosenMarked(const FormatChooser& c, const std::string& when) {
  // With nothing chosen the path is empty and the right-hand side is false for each tile, so a
  // mark left over from an earlier choice fails here.
  for (const FormatTile& t : c.tiles(c.currentPage()))
    EXPECT_EQ(t.state == FormatItemSelected, !c.chosenIconPath().isEmpty() && t.iconPath == c.chosenIconPath())
        << when << ": " << t.iconPath.toStdString();
}

struct Step {
  const char* what;
  std::function<void(FormatChooser&)> act;
};

// Each test starts from its own temporary folder, a freshly written small catalogue and a chooser
// loaded from it; run() then plays a list of steps built by star(), show(), press() and finish().
class Chooser : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir.path() + "/format.xml";
    formattest::writeFile(m_path, formattest::smallCatalogue());
    ASSERT_TRUE(m_chooser.load(m_path));
  }
  // Checks that the pages agree before the first step and after each one, so a failure names the
  // step that broke them and not only the end state.
  void run(const std::vector<Step>& steps) {
    expectInStep(m_chooser, "start");
    for (const Step& s : steps) {
      s.act(m_chooser);
      expectInStep(m_chooser, s.what);
      expectChosenMarked(m_chooser, s.what);
    }
  }
  // Builds the step without performing it. The index is found when the step runs, because stars
  // move tiles on the favourites page. The path is captured as a bare pointer, so callers pass
  // string literals. An entry that is not found ends only this step.
  std::function<void(FormatChooser&)> star(int page, const char* path) {
    return [page, path](FormatChooser& c) {
      const int i = indexOf(c, page, path);
      ASSERT_GE(i, 0) << path;
      c.pressStar(page, i);
    };
  }
  std::function<void(FormatChooser&)> show(int page) {
    return [page](FormatChooser& c) { c.showPage(page); };
  }
  std::function<void(FormatChooser&)> press(int page, const char* path) {
    return [page, path](FormatChooser& c) {
      const int i = indexOf(c, page, path);
      ASSERT_GE(i, 0) << path;
      c.pressTile(page, i);
    };
  }
  std::function<void(FormatChooser&)> finish() {
    return [](FormatChooser& c) { c.finish(); };
  }
  // Declared first and so destroyed last, which keeps the folder in place as long as the chooser
  // that was loaded from it.
  QTemporaryDir m_dir;
  QString m_path;
  FormatChooser m_chooser;
};

}  // namespace

TEST_F(Chooser, StartsOnTheFavouritesWithNothingChosen) {
  EXPECT_EQ(m_chooser.currentPage(), ItemFavorite);
  EXPECT_EQ(paths(m_chooser.tiles(ItemFavorite)), (QStringList{"/v/mp4.png", "/h/ts.png"}));
  EXPECT_FALSE(m_chooser.canAccept());
  EXPECT_TRUE(m_chooser.chosenIdentifier().isEmpty());
  for (int page = 0; page < FormatChooser::kPageCount; ++page)
    for (const FormatTile& t : m_chooser.tiles(page)) EXPECT_EQ(t.state, FormatItemNormal);
  // The search page holds its ten tiles from the start, while searchResults() says which of them
  // the typed text finds.
  EXPECT_EQ(m_chooser.tiles(ItemSearch).size(), 10);
  EXPECT_TRUE(m_chooser.searchResults().isEmpty());  // nothing typed: nothing found
}

TEST_F(Chooser, StarOnAPageThenOk) {
  run({{"show Video", show(ItemVideo)}, {"star AVI", star(ItemVideo, "/v/avi.png")}});
  EXPECT_EQ(paths(m_chooser.tiles(ItemFavorite)), (QStringList{"/v/mp4.png", "/h/ts.png", "/v/avi.png"}));
  // The star is already listed on the favourites page above; the file is read only after finish(),
  // which saves it.
  run({{"OK", finish()}});
  const QByteArray file = formattest::readFile(m_path);
  // The flag of the AVI entry itself must have turned true. Either of two indentations of the
  // flag's line is accepted, twelve spaces or eight.
  EXPECT_TRUE(file.contains("<n>AVI---avi</n>\n            <f>true</f>") ||
              file.contains("<n>AVI---avi</n>\n        <f>true</f>"))
      << file.constData();
  // The favourites list holds its own copy of the entry, with the icon path before the name, so
  // one star has to reach two places in the file.
  EXPECT_TRUE(file.contains("<filepath>/v/avi.png</filepath>\n        <name>AVI---avi</name>")) << file.constData();
}

// Each case is played on a new chooser, then saved and loaded again, so both the pages in memory
// and the file must end with the stated favourites in the stated order.
TEST_F(Chooser, StarSequences) {
  const struct {
    const char* what;
    std::vector<Step> steps;
    QStringList favourites;  // the favourites page afterwards
    QStringList starred;     // starred entries on the Video page afterwards
  } cases[] = {
      {"star twice changes nothing",
       {{"show Video", show(ItemVideo)}, {"star AVI", star(ItemVideo, "/v/avi.png")},
        {"star AVI again", star(ItemVideo, "/v/avi.png")}},
       {"/v/mp4.png", "/h/ts.png"},
       {"/v/mp4.png"}},
      {"un-star on the search page, then another page",
       {{"show Search", show(ItemSearch)}, {"un-star MP4", star(ItemSearch, "/v/mp4.png")},
        {"show Audio", show(ItemAudio)}},
       {"/h/ts.png"},
       {}},
      {"un-star on the favourites page stays shown until the page is left",
       {{"un-star MP4", star(ItemFavorite, "/v/mp4.png")}, {"show HD", show(ItemHD)}},
       {"/h/ts.png"},
       {}},
      {"un-star and star again on the favourites page keeps the place",
       {{"un-star MP4", star(ItemFavorite, "/v/mp4.png")}, {"star MP4", star(ItemFavorite, "/v/mp4.png")},
        {"show Web", show(ItemWeb)}},
       {"/v/mp4.png", "/h/ts.png"},
       {"/v/mp4.png"}},
      {"un-star on the favourites page, then Cancel",
       {{"un-star MP4", star(ItemFavorite, "/v/mp4.png")}, {"Cancel", finish()}},
       {"/h/ts.png"},
       {}},
      {"stars from several pages line up in order of starring",
       {{"show Device", show(ItemDevice)}, {"star Lumia", star(ItemDevice, "/d/lumia.png")},
        {"show Search", show(ItemSearch)}, {"star WAV", star(ItemSearch, "/a/wav.png")},
        {"star AVI", star(ItemSearch, "/v/avi.png")}, {"show Video", show(ItemVideo)},
        {"un-star MP4", star(ItemVideo, "/v/mp4.png")}, {"show Favorite", show(ItemFavorite)}},
       {"/h/ts.png", "/d/lumia.png", "/a/wav.png", "/v/avi.png"},
       {"/v/avi.png"}},
      {"a star while a tile is chosen",
       {{"show Video", show(ItemVideo)}, {"choose AVI", press(ItemVideo, "/v/avi.png")},
        {"star AVI", star(ItemVideo, "/v/avi.png")}, {"show Favorite", show(ItemFavorite)}},
       {"/v/mp4.png", "/h/ts.png", "/v/avi.png"},
       {"/v/mp4.png", "/v/avi.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp writes the small catalogue over what the case before has saved; without it the stars
    // of one case would leak into the next.
    TearDown();
    SetUp();
    FormatChooser fresh;
    ASSERT_TRUE(fresh.load(m_path));
    expectInStep(fresh, "start");
    for (const Step& s : c.steps) {
      s.act(fresh);
      expectInStep(fresh, s.what);
      expectChosenMarked(fresh, s.what);
    }
    EXPECT_EQ(paths(fresh.tiles(ItemFavorite)), c.favourites);
    QStringList starred;
    for (const FormatTile& t : fresh.tiles(ItemVideo))
      if (t.favorite) starred << t.iconPath;
    EXPECT_EQ(starred, c.starred);

    // What the next start reads agrees with what was shown.
    fresh.finish();
    FormatChooser next;
    ASSERT_TRUE(next.load(m_path));
    expectInStep(next, "next start");
    EXPECT_EQ(paths(next.tiles(ItemFavorite)), c.favourites);
  }
}

// Follows one choice across pages: AVI chosen on Video shows on Search, has no tile on Favorite,
// and gives way to MP4, which Video then shows marked.
TEST_F(Chooser, SelectionSequence) {
  FormatChooser& c = m_chooser;
  run({{"show Video", show(ItemVideo)}});
  EXPECT_TRUE(c.pressTile(ItemVideo, 0));
  EXPECT_EQ(c.chosenIconPath(), "/v/mp4.png");
  EXPECT_EQ(c.chosenIdentifier(), "mp4");
  EXPECT_TRUE(c.canAccept());
  EXPECT_FALSE(c.pressTile(ItemVideo, 0));  // pressing the chosen tile again does nothing
  EXPECT_TRUE(c.pressTile(ItemVideo, 1));
  EXPECT_EQ(c.tiles(ItemVideo)[0].state, FormatItemNormal);
  EXPECT_EQ(c.tiles(ItemVideo)[1].state, FormatItemSelected);
  EXPECT_EQ(c.chosenIdentifier(), "avi");

  // Another page shows the chosen entry marked when it holds it.
  run({{"show Search", show(ItemSearch)}});
  // Index 1 on the search page is AVI, as on Video, because the Video tiles come first there.
  EXPECT_EQ(c.tiles(ItemSearch)[1].state, FormatItemSelected);
  run({{"show Favorite", show(ItemFavorite)}});
  for (const FormatTile& t : c.tiles(ItemFavorite)) EXPECT_EQ(t.state, FormatItemNormal);
  EXPECT_TRUE(c.pressTile(ItemFavorite, 0));
  EXPECT_EQ(c.chosenIdentifier(), "mp4");
  run({{"show Video", show(ItemVideo)}});
  EXPECT_EQ(c.tiles(ItemVideo)[0].state, FormatItemSelected);
  EXPECT_EQ(c.tiles(ItemVideo)[1].state, FormatItemNormal);

  // The choice and OK survive OK and Cancel.
  c.finish();
  EXPECT_TRUE(c.canAccept());
  EXPECT_EQ(c.chosenIdentifier(), "mp4");
  EXPECT_FALSE(c.pressTile(ItemVideo, 5));  // out of range
  EXPECT_FALSE(c.pressTile(9, 0));
}

// Index 9 on the search page is the last of its ten tiles. The two rows that give ts have other
// choices between them, because pressing a tile that is already chosen returns false and would
// fail the ASSERT.
TEST_F(Chooser, ChosenIdentifierOfEachCategory) {
  const struct {
    int page;
    int index;
    const char* identifier;
  } cases[] = {
      {ItemVideo, 1, "avi"}, {ItemAudio, 0, "mp3"}, {ItemHD, 1, "ts"}, {ItemWeb, 1, "webm"},
      {ItemDevice, 0, "m4v"}, {ItemFavorite, 1, "ts"}, {ItemSearch, 9, "wmv"},
  };
  for (const auto& k : cases) {
    m_chooser.showPage(k.page);
    ASSERT_TRUE(m_chooser.pressTile(k.page, k.index));
    EXPECT_EQ(m_chooser.chosenIdentifier(), k.identifier);
  }
}

// The rows run on one chooser in this order, so each also shows that the results of the row before
// are replaced. Letter case is ignored: mp finds MP4. The label is searched and not the
// identifier: v does not find the search page's last tile, whose identifier is wmv. Signs such as
// . and * stand for themselves and are no pattern.
TEST_F(Chooser, SearchTable) {
  const struct {
    const char* text;
    QStringList found;
  } cases[] = {
      {"mp", {"MP4", "MP3"}},
      {"", {}},  // an empty field finds nothing, even right after a search that found tiles
      {"mp", {"MP4", "MP3"}},
      {"  ", {}},  // blanks are searched for as typed, not dropped
      {" ", {"HD MKV", "HD TS"}},
      {" mp", {}},
      {"mp ", {}},
      {" mkv", {"HD MKV"}},
      {"hd ", {"HD MKV", "HD TS"}},
      {"v", {"AVI", "WAV", "HD MKV", "FLV"}},
      {".", {}},
      {"*", {}},
      {"(", {}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    m_chooser.search(c.text);
    QStringList found;
    for (int i : m_chooser.searchResults())
      found << formatname::label(m_chooser.tiles(ItemSearch)[i].itemName);
    EXPECT_EQ(found, c.found) << "'" << c.text << "'";
  }
}

TEST(ChooserStars, AnEntryOnTwoPagesEndsWithOneStarEverywhere) {
  // The same icon path under Video and Device: both tiles, and both of their
  // copies on the search page, follow every press.
  QTemporaryDir dir;
  const QString path = dir.path() + "/format.xml";
  formattest::writeFile(path, "<?xml version='1.0' encoding='UTF-8'?>\n<Format><Video>" +
                                  formattest::entry("/x/same.png", "Same---mp4", "false") +
                                  formattest::entry("/v/avi.png", "AVI---avi", "false") + "</Video><Device>" +
                                  formattest::entry("/x/same.png", "Same---mp4", "false") +
                                  "</Device><Favorite></Favorite></Format>\n");
  FormatChooser c;
  ASSERT_TRUE(c.load(path));
  // Collects four flags in a fixed order: one from Video, one from Device and two from Search. A
  // copy that goes missing changes the length and fails too.
  auto starsOf = [&](const QString& icon) {
    QList<bool> stars;
    for (int page : {ItemVideo, ItemDevice, ItemSearch})
      for (const FormatTile& t : c.tiles(page))
        if (t.iconPath == icon) stars << t.favorite;
    return stars;
  };
  // Index 2 on Search is the Device copy, since the search page lists Video's two tiles first:
  // same, avi, same.
  const struct {
    const char* what;
    int page;
    int index;
    bool starred;
  } presses[] = {
      {"star on Video", ItemVideo, 0, true},
      {"un-star the Device copy on Search", ItemSearch, 2, false},
      {"star on Device", ItemDevice, 0, true},
      {"un-star on Video", ItemVideo, 0, false},
  };
  for (const auto& p : presses) {
    // The favourites page must not be the one shown during a press: an un-starred tile would stay
    // listed there until the page is left, and the empty list expected below would not hold.
    c.showPage(p.page);
    c.pressStar(p.page, p.index);
    EXPECT_EQ(starsOf("/x/same.png"), (QList<bool>{p.starred, p.starred, p.starred, p.starred})) << p.what;
    // The entry is listed once, although two tiles outside the search page carry its star.
    EXPECT_EQ(paths(c.tiles(ItemFavorite)), p.starred ? QStringList{"/x/same.png"} : QStringList{}) << p.what;
  }
}
