/*
 * Holds each page as its own list of tile copies and keeps those copies in agreement. Loading
 * fills the pages from the catalogue, presses change tiles, and saving turns the tiles back into
 * entries. Copies of one entry are matched by icon path, across pages and within one. A pressed
 * star leaves a mark on its tile, which a sync step later uses up, and pageChanged reports pages
 * whose tiles may look different.
 */
#include "formatchooser.h"

FormatChooser::FormatChooser(QObject* parent) : QObject(parent) {
  qRegisterMetaType<ItemBtnTag>("ItemBtnTag");
  qRegisterMetaType<QFormatItemState>("QFormatItemState");
}

bool FormatChooser::loadUserCopy(Prompter* prompter) {
  const bool loaded = m_catalogue.loadUserCopy(prompter);
  // Set even when the shipped list is shown instead; the catalogue then refuses the save, so the
  // path goes unused.
  m_path = FormatCatalogue::userPath();
  build();
  return loaded;
}

bool FormatChooser::load(const QString& path) {
  const bool loaded = m_catalogue.load(path);
  m_path = path;
  // Runs after a failed load too: the catalogue has emptied its entries by then, so no tiles of an
  // earlier file remain.
  build();
  return loaded;
}

const QList<FormatTile>& FormatChooser::tiles(int page) const {
  static const QList<FormatTile> kNone;
  return page >= 0 && page < kPageCount ? m_pages[page] : kNone;
}

void FormatChooser::build() {
  for (QList<FormatTile>& page : m_pages) page.clear();
  for (int page = 0; page <= ItemFavorite; ++page) {
    for (const FormatEntry& entry : m_catalogue.entries(page)) {
      FormatTile tile;
      tile.iconPath = entry.iconPath;
      tile.itemName = entry.itemName;
      tile.favorite = entry.favorite;
      m_pages[page].append(tile);
      // The search page holds a copy of every format entry, in page order.
      if (page < ItemFavorite) m_pages[ItemSearch].append(tile);
    }
  }
  // Results are indices into the search page, so they must be worked out again once that page is
  // refilled.
  search(m_searchText);
  markChosen(m_current);
  for (int page = 0; page < kPageCount; ++page) emit pageChanged(page);
}

void FormatChooser::markChosen(int page) {
  for (FormatTile& tile : m_pages[page]) {
    // Before any choice the chosen path is empty, and an entry cut short can have an empty path as
    // well; the first test keeps such a tile from being marked.
    if (!m_chosenIconPath.isEmpty() && tile.iconPath == m_chosenIconPath)
      tile.state = FormatItemSelected;
    else if (tile.state == FormatItemSelected)
      tile.state = FormatItemNormal;
  }
}

void FormatChooser::showPage(int page) {
  if (page < 0 || page >= kPageCount) return;
  // Must come before m_current changes, because the sync step is picked by the page being left.
  syncFavorites();
  m_current = page;
  markChosen(page);
  emit pageChanged(page);
}

bool FormatChooser::pressTile(int page, int index) {
  if (page < 0 || page >= kPageCount || index < 0 || index >= m_pages[page].size()) return false;
  FormatTile& pressed = m_pages[page][index];
  if (pressed.state == FormatItemSelected) return false;
  m_chosenIconPath = pressed.iconPath;
  m_chosenItemName = pressed.itemName;
  m_canAccept = true;
  pressed.state = FormatItemSelected;
  for (FormatTile& tile : m_pages[page])
    if (tile.state == FormatItemSelected && tile.iconPath != m_chosenIconPath) tile.state = FormatItemNormal;
  emit pageChanged(page);
  return true;
}

void FormatChooser::pressStar(int page, int index) {
  if (page < 0 || page >= kPageCount || index < 0 || index >= m_pages[page].size()) return;
  FormatTile& pressed = m_pages[page][index];
  pressed.favorite = !pressed.favorite;
  // A second press cancels the first. On the favourites page, star off gives favorite false and
  // the mark true; pressing again restores both, and the tile stays when the page is left.
  pressed.favoriteChanged = !pressed.favoriteChanged;
  if (page == ItemFavorite) {
    // The tile stays listed while this page is shown; favoriteToOthers
    // takes it off when the page is left.
    setStars({pressed});
    emit pageChanged(ItemFavorite);
    return;
  }
  // The other pages follow at once rather than when this page is left, so
  // what any page shows is always what OK or Cancel would save.
  if (page == ItemSearch)
    searchToOthers();
  else
    othersToFandS(page);
}

void FormatChooser::setStars(const QList<FormatTile>& changed) {
  // The flag is set, not toggled, on the tile's own page too: an entry that
  // stands on two pages (and so twice on the search page) ends with one star
  // everywhere.
  for (int page = 0; page < kPageCount; ++page) {
    // Favourites gain and lose whole tiles instead, which the callers see to.
    if (page == ItemFavorite) continue;
    bool any = false;
    for (FormatTile& tile : m_pages[page]) {
      for (const FormatTile& c : changed) {
        if (tile.iconPath == c.iconPath && tile.favorite != c.favorite) {
          tile.favorite = c.favorite;
          any = true;
        }
      }
    }
    if (any) emit pageChanged(page);
  }
}

void FormatChooser::favoriteToOthers() {
  QList<FormatTile>& favorites = m_pages[ItemFavorite];
  QList<FormatTile> changed;
  // Runs backwards so that takeAt does not shift tiles still to be visited; prepend restores the
  // order. With marks at 1 and 3, tile 3 is taken first, yet the list ends as 1, 3.
  for (int i = favorites.size() - 1; i >= 0; --i) {
    if (!favorites[i].favoriteChanged) continue;
    changed.prepend(favorites.takeAt(i));
  }
  if (changed.isEmpty()) return;
  setStars(changed);
  emit pageChanged(ItemFavorite);
}

void FormatChooser::searchToOthers() { changedToFavorites(ItemSearch); }

void FormatChooser::othersToFandS(int page) {
  if (page >= 0 && page < ItemFavorite) changedToFavorites(page);
}

void FormatChooser::changedToFavorites(int page) {
  QList<FormatTile> changed;
  for (FormatTile& tile : m_pages[page]) {
    if (!tile.favoriteChanged) continue;
    // Cleared before the copy is made, so a repeated sync finds nothing left to do.
    tile.favoriteChanged = false;
    changed.append(tile);
  }
  if (changed.isEmpty()) return;
  QList<FormatTile>& favorites = m_pages[ItemFavorite];
  for (const FormatTile& c : changed) {
    if (c.favorite) {
      addTile(ItemFavorite, {c.iconPath, c.itemName, true});
    } else {
      for (int i = favorites.size() - 1; i >= 0; --i)
        if (favorites[i].iconPath == c.iconPath) favorites.removeAt(i);
    }
  }
  setStars(changed);
  emit pageChanged(page);
  emit pageChanged(ItemFavorite);
}

void FormatChooser::addTile(int page, const FormatEntry& entry) {
  if (page < 0 || page >= kPageCount) return;
  QList<FormatTile>& tiles = m_pages[page];
  for (int i = tiles.size() - 1; i >= 0; --i)
    if (tiles[i].iconPath == entry.iconPath) tiles.removeAt(i);
  FormatTile copy;
  copy.iconPath = entry.iconPath;
  copy.itemName = entry.itemName;
  copy.favorite = entry.favorite;
  // Only the shown page gets the chosen look here; showPage marks another page when it is opened.
  copy.state = copy.iconPath == m_chosenIconPath && m_current == page ? FormatItemSelected : FormatItemNormal;
  tiles.append(copy);
  if (page == ItemSearch) search(m_searchText);
  emit pageChanged(page);
}

bool FormatChooser::removeTile(int page, int index) {
  if (page < 0 || page >= kPageCount || index < 0 || index >= m_pages[page].size()) return false;
  m_pages[page].removeAt(index);
  if (page == ItemSearch) search(m_searchText);
  emit pageChanged(page);
  return true;
}

void FormatChooser::setSearchTiles(const QList<FormatEntry>& entries) {
  m_pages[ItemSearch].clear();
  for (const FormatEntry& entry : entries) {
    FormatTile tile;
    tile.iconPath = entry.iconPath;
    tile.itemName = entry.itemName;
    tile.favorite = entry.favorite;
    m_pages[ItemSearch].append(tile);
  }
  search(m_searchText);
  markChosen(ItemSearch);
}

void FormatChooser::syncFavorites() {
  if (m_current == ItemFavorite)
    favoriteToOthers();
  else if (m_current == ItemSearch)
    searchToOthers();
  else
    othersToFandS(m_current);
}

// Tiles stay in place and only their indices are collected, so a result can be passed straight to
// pressTile. Labels "HD TS", "MP3", "HDV" searched for "hd" give 0 and 2.
void FormatChooser::search(const QString& text) {
  m_searchText = text;
  m_searchResults.clear();
  const QList<FormatTile>& all = m_pages[ItemSearch];
  for (int i = 0; i < all.size(); ++i)
    if (formatname::matchesSearch(all[i].itemName, text)) m_searchResults.append(i);
  emit pageChanged(ItemSearch);
}

QString FormatChooser::chosenIdentifier() const {
  // The chosen name starts as "MP4", so without this test a format would be reported before one
  // was chosen.
  return m_canAccept ? formatname::identifier(m_chosenItemName) : QString();
}

bool FormatChooser::finish() {
  // Takes unstarred tiles off the favourites page if it is still shown, as leaving it would.
  syncFavorites();
  return save();
}

QList<FormatEntry> FormatChooser::entries(int page) const {
  QList<FormatEntry> out;
  for (const FormatTile& tile : tiles(page))
    if (page != ItemFavorite || tile.favorite) out.append({tile.iconPath, tile.itemName, tile.favorite});
  return out;
}

bool FormatChooser::save() {
  QList<QList<FormatEntry>> categories;
  // The catalogue writes flags by position, so category pages must keep the count and order they
  // were loaded with: tile 2 sets element 3 * 2 + 2 = 8.
  for (int page = 0; page < ItemFavorite; ++page) categories.append(entries(page));
  return m_catalogue.save(m_path, categories, entries(ItemFavorite));
}

// The pages are not consulted here; what changes in the document is up to the steps.
bool FormatChooser::save(const FormatCatalogue::SaveSteps& steps) { return m_catalogue.save(m_path, steps); }
