#include "formatchooser.h"

FormatChooser::FormatChooser(QObject* parent) : QObject(parent) {
  qRegisterMetaType<ItemBtnTag>("ItemBtnTag");
  qRegisterMetaType<QFormatItemState>("QFormatItemState");
}

bool FormatChooser::loadUserCopy(Prompter* prompter) {
  const bool loaded = m_catalogue.loadUserCopy(prompter);
  m_path = FormatCatalogue::userPath();
  build();
  return loaded;
}

bool FormatChooser::load(const QString& path) {
  const bool loaded = m_catalogue.load(path);
  m_path = path;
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
  search(m_searchText);
  markChosen(m_current);
  for (int page = 0; page < kPageCount; ++page) emit pageChanged(page);
}

void FormatChooser::markChosen(int page) {
  for (FormatTile& tile : m_pages[page]) {
    if (!m_chosenIconPath.isEmpty() && tile.iconPath == m_chosenIconPath)
      tile.state = FormatItemSelected;
    else if (tile.state == FormatItemSelected)
      tile.state = FormatItemNormal;
  }
}

void FormatChooser::settleFavorites() {
  // Tiles un-starred on the favourites page leave it once it is no longer
  // shown; the other pages already agree.
  QList<FormatTile>& favorites = m_pages[ItemFavorite];
  bool changed = false;
  for (int i = favorites.size() - 1; i >= 0; --i) {
    if (!favorites[i].favorite) {
      favorites.removeAt(i);
      changed = true;
    }
  }
  for (QList<FormatTile>& page : m_pages)
    for (FormatTile& tile : page) tile.favoriteChanged = false;
  if (changed) emit pageChanged(ItemFavorite);
}

void FormatChooser::showPage(int page) {
  if (page < 0 || page >= kPageCount) return;
  if (m_current == ItemFavorite && page != ItemFavorite) settleFavorites();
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
  pressed.favoriteChanged = !pressed.favoriteChanged;
  const FormatTile entry = pressed;

  for (int other = 0; other < kPageCount; ++other) {
    if (other == ItemFavorite) continue;
    bool changed = other == page;
    for (FormatTile& tile : m_pages[other]) {
      if (tile.iconPath == entry.iconPath && tile.favorite != entry.favorite) {
        tile.favorite = entry.favorite;
        changed = true;
      }
    }
    if (changed) emit pageChanged(other);
  }

  QList<FormatTile>& favorites = m_pages[ItemFavorite];
  bool listed = false;
  for (int i = favorites.size() - 1; i >= 0; --i) {
    if (favorites[i].iconPath != entry.iconPath) continue;
    if (entry.favorite || m_current == ItemFavorite) {
      favorites[i].favorite = entry.favorite;
      listed = true;
    } else {
      favorites.removeAt(i);
    }
  }
  if (entry.favorite && !listed) {
    FormatTile copy = entry;
    copy.favoriteChanged = false;
    copy.state = copy.iconPath == m_chosenIconPath && m_current == ItemFavorite ? FormatItemSelected
                                                                              : FormatItemNormal;
    favorites.append(copy);
  }
  emit pageChanged(ItemFavorite);
}

void FormatChooser::search(const QString& text) {
  m_searchText = text;
  m_searchResults.clear();
  const QList<FormatTile>& all = m_pages[ItemSearch];
  for (int i = 0; i < all.size(); ++i)
    if (formatname::matchesSearch(all[i].itemName, text)) m_searchResults.append(i);
  emit pageChanged(ItemSearch);
}

QString FormatChooser::chosenIdentifier() const {
  return m_canAccept ? formatname::identifier(m_chosenItemName) : QString();
}

bool FormatChooser::finish() {
  settleFavorites();
  QList<QList<FormatEntry>> categories;
  for (int page = 0; page < ItemFavorite; ++page) {
    QList<FormatEntry> entries;
    for (const FormatTile& tile : m_pages[page]) entries.append({tile.iconPath, tile.itemName, tile.favorite});
    categories.append(entries);
  }
  QList<FormatEntry> favorites;
  for (const FormatTile& tile : m_pages[ItemFavorite])
    if (tile.favorite) favorites.append({tile.iconPath, tile.itemName, true});
  return m_catalogue.save(m_path, categories, favorites);
}
