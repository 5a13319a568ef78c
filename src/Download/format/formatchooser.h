#pragma once
// What the format chooser knows, without a window: its seven tile pages (the
// five categories, the favourites and the search page), which tile is chosen,
// the stars and their agreement across pages, the search, and the save of the
// catalogue on OK or Cancel. The dialog shows these pages and forwards the
// user's presses here.
#include <QList>
#include <QObject>
#include <QString>

#include "formatcatalogue.h"

class Prompter;

struct FormatTile {
  QString iconPath;  // the entry's identity
  QString itemName;
  bool favorite = false;
  bool favoriteChanged = false;  // the star was pressed an odd number of times
  QFormatItemState state = FormatItemNormal;  // normal or chosen
};

class FormatChooser : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageCount = 7;

  explicit FormatChooser(QObject* parent = nullptr);

  // Reads the user's catalogue (see FormatCatalogue::loadUserCopy) and builds
  // the pages; saves go to the user's copy. False when nothing could be read.
  bool loadUserCopy(Prompter* prompter);
  // Reads the given file and saves back to it.
  bool load(const QString& path);

  const QList<FormatTile>& tiles(int page) const;
  // Indices into the search page's tiles of those the search shows, in order.
  const QList<int>& searchResults() const { return m_searchResults; }
  QString searchText() const { return m_searchText; }
  int currentPage() const { return m_current; }

  QString chosenIconPath() const { return m_chosenIconPath; }
  QString chosenItemName() const { return m_chosenItemName; }
  // True once a tile has been chosen; it stays so.
  bool canAccept() const { return m_canAccept; }

  // Leaves the shown page for another; the tile of the chosen entry is
  // marked on it.
  void showPage(int page);
  // The user pressed a tile. False, and nothing changes, when it was
  // already the chosen one.
  bool pressTile(int page, int index);
  // The user pressed a tile's star: its entry becomes a favourite or stops
  // being one on every page at once. A tile un-starred on the shown
  // favourites page stays there, star off, until that page is left.
  void pressStar(int page, int index);
  // Shows on the search page the tiles whose label holds the text.
  void search(const QString& text);
  // The search page becomes a copy of these entries, in this order.
  void setSearchTiles(const QList<FormatEntry>& entries);
  // A copy of `entry` at the end of `page`, in place of the page's tiles of
  // the same icon path.
  void addTile(int page, const FormatEntry& entry);
  // Takes the tile at `index` off `page`; false, and nothing changes, for an
  // index outside the page.
  bool removeTile(int page, int index);

  // Bringing the stars in step from one page to the others. A changed tile
  // is one whose star was pressed an odd number of times since the last step.
  // From the favourites page: its changed tiles (starred off) leave it and
  // every other page shows their star off.
  void favoriteToOthers();
  // From the search page, or from category page `page` (0..4): the
  // favourites page drops its tile of each changed entry and gains a copy at
  // its end when the entry is now a favourite; the other pages take the star.
  void searchToOthers();
  void othersToFandS(int page);
  // The step that fits the page shown.
  void syncFavorites();

  // The identifier of the chosen entry for conversion; empty before a tile
  // was chosen.
  QString chosenIdentifier() const;
  // The entries of a page as they would be saved (the favourites page: the
  // starred ones).
  QList<FormatEntry> entries(int page) const;
  // Writes the flags and the favourites into the catalogue, once; or does so
  // through the given steps.
  bool save();
  bool save(const FormatCatalogue::SaveSteps& steps);
  // OK or Cancel: the stars are brought in step and the catalogue written.
  bool finish();

  // The catalogue's problem when it was read (see FormatCatalogue::Problem).
  FormatCatalogue::Problem problem() const { return m_catalogue.problem(); }

 signals:
  // The tiles of a page, their flags or their states changed.
  void pageChanged(int page);

 private:
  void build();
  void markChosen(int page);
  void changedToFavorites(int page);
  // Every page but the favourites shows the stars of `changed`.
  void setStars(const QList<FormatTile>& changed);

  FormatCatalogue m_catalogue;
  QString m_path;  // where saves go
  QList<FormatTile> m_pages[kPageCount];
  QList<int> m_searchResults;
  QString m_searchText;
  int m_current = ItemFavorite;
  QString m_chosenIconPath;
  QString m_chosenItemName = QStringLiteral("MP4");
  bool m_canAccept = false;
};
