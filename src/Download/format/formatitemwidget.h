#pragma once
// One tile page of the format chooser: a scroll area with the tiles of one
// page of the chooser's logic in three columns. The page shows what the logic
// holds and forwards presses on its tiles to it.
#include <QList>
#include <QScrollArea>

class FormatChooser;
class FormatItem;
class QDomDocument;
class QDomElement;
class QVBoxLayout;
namespace Ui {
class FormatItemWidget;
}

class FormatItemWidget : public QScrollArea {
  Q_OBJECT
 public:
  explicit FormatItemWidget(QWidget* parent = nullptr);
  ~FormatItemWidget() override;

  // The logic whose pages this one shows; set before setInit.
  void setChooser(FormatChooser* chooser) { m_chooser = chooser; }
  // Shows the category of this tag ("Video" .. "Device", "Favorite") and
  // follows its changes.
  void setInit(QString tag);
  // Makes this the search page, holding a copy of each of `tiles` (the
  // format pages' tiles), shown only when a search finds them.
  void InitSearchWidget(QList<FormatItem*>& tiles);
  int page() const { return m_page; }
  // The category's tag; empty for the favourites' and search pages' logic
  // too, as those are not categories of formats.
  QString getType() const;

  // Every tile of the page (the search page's hidden ones included), in the
  // logic's order; and those laid out, in order.
  QList<FormatItem*> getItemList() const { return m_items; }
  QList<FormatItem*> shownItems() const { return m_shown; }
  // The column box that holds the i-th shown tile.
  QVBoxLayout* boxFor(int index) const;

  // The search page shows the tiles whose label holds `text`.
  void SearchItem(QString& text);
  // A copy of `tile` at the end of this page, in place of this page's tiles
  // of the same icon path (the logic's page changes; the tiles follow).
  void addItem(FormatItem* tile);
  // Takes the tile at `index` off this page; an index outside the page
  // removes nothing.
  void removeItem(int index);
  // This category's flags into its element of the catalogue (`category`).
  void Save(QDomDocument& document, QDomElement& category);

 signals:
  void emitItemPress(QString filePath, QString itemName);

 public slots:
  void ItemPress(QString filePath, QString itemName, bool all);
  void FavoritePress(QString filePath);
  // Brings the tiles in line with the logic's page and lays them out again.
  void refresh();

 private slots:
  void PageChanged(int page);

 private:
  int indexOf(QObject* tile) const;
  void removeLayoutWidget();
  void attach(int page);

  Ui::FormatItemWidget* ui;
  FormatChooser* m_chooser = nullptr;
  int m_page = -1;
  QList<FormatItem*> m_items;  // owned, as children of the content widget
  QList<FormatItem*> m_shown;  // the laid-out tiles, not owned
};
