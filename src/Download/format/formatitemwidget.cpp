/*
 * Keeps a page's tile widgets in step with the chooser's page of the same number. The chooser must
 * be set first; setInit or InitSearchWidget then fixes the page number through attach, which
 * follows pageChanged and fills the page. A press goes from the tile to a slot here, which passes
 * the tile's index to the logic, and a pageChanged for this page leads back into refresh. That
 * works because m_items and the logic's tiles share their order.
 */
#include "formatitemwidget.h"

#include <QDebug>
#include <QVBoxLayout>

#include "common/listscrollbar.h"
#include "common/qianyutil.h"
#include "formatchooser.h"
#include "formatitem.h"
#include "formatitemwidget_form.h"

FormatItemWidget::FormatItemWidget(QWidget* parent) : QScrollArea(parent), ui(new Ui::FormatItemWidget) {
  ui->setupUi(this);
  ui->m_scrollAreaWidget->SetImageBackgroud(QIAnyUtil::getResourcePath() + "/image/bg_white.png", false);
  // The form's spacers are the first items, so this puts them at the bottom, with the tiles above;
  // a tile added later lies higher in its column.
  for (QVBoxLayout* box : {ui->m_LayoutF, ui->m_LayoutM, ui->m_LayoutL}) box->setDirection(QBoxLayout::BottomToTop);
  setStyleSheet("QScrollArea {border:#f1fdff;}");
  // The lists' bar: on the white tile pages the platform's near-white
  // handle over its grey groove reads the wrong way round.
  ListScrollBar::install(this);
}

FormatItemWidget::~FormatItemWidget() { delete ui; }

void FormatItemWidget::setInit(QString tag) {
  for (int page = 0; page <= ItemFavorite; ++page)
    if (FormatCatalogue::categoryTag(page) == tag) attach(page);
}

void FormatItemWidget::InitSearchWidget(QList<FormatItem*>& tiles) {
  if (!m_chooser) return;
  QList<FormatEntry> entries;
  for (FormatItem* tile : tiles) entries.append({tile->getfilePath(), tile->getItemName(), tile->getFavorite()});
  // Must come before attach, which fills the page from the logic at once.
  m_chooser->setSearchTiles(entries);
  attach(ItemSearch);
}

void FormatItemWidget::attach(int page) {
  // The first page number stays: m_page is -1 until then, and a later call changes nothing and
  // connects nothing twice.
  if (!m_chooser || m_page >= 0) return;
  m_page = page;
  connect(m_chooser, SIGNAL(pageChanged(int)), this, SLOT(PageChanged(int)));
  refresh();
}

void FormatItemWidget::SearchItem(QString& text) {
  if (m_chooser && m_page == ItemSearch) m_chooser->search(text);
}

void FormatItemWidget::addItem(FormatItem* tile) {
  if (m_chooser && tile) m_chooser->addTile(m_page, {tile->getfilePath(), tile->getItemName(), tile->getFavorite()});
}

void FormatItemWidget::removeItem(int index) {
  if (!m_chooser || !m_chooser->removeTile(m_page, index)) qDebug() << "index error.........";
}

void FormatItemWidget::Save(QDomDocument& document, QDomElement& category) {
  if (m_chooser) FormatCatalogue::writeFlags(document, category, m_chooser->entries(m_page));
}

QString FormatItemWidget::getType() const {
  return m_page >= 0 && m_page < ItemFavorite ? FormatCatalogue::categoryTag(m_page) : QString();
}

// Shown tiles go round the columns: 0, 1 and 2 to F, M and L, then 3 to F again.
QVBoxLayout* FormatItemWidget::boxFor(int index) const {
  switch (index % 3) {
    case 0: return ui->m_LayoutF;
    case 1: return ui->m_LayoutM;
    default: return ui->m_LayoutL;
  }
}

// Compares pointers only, so a null or foreign sender gives -1 and the press slots do nothing.
int FormatItemWidget::indexOf(QObject* tile) const {
  for (int i = 0; i < m_items.size(); ++i)
    if (m_items[i] == tile) return i;
  return -1;
}

void FormatItemWidget::PageChanged(int page) {
  // The chooser's signal reaches the attached pages alike; each picks out its own number.
  if (page == m_page) refresh();
}

void FormatItemWidget::ItemPress(QString filePath, QString itemName, bool all) {
  if (all || !m_chooser) return;
  const int index = indexOf(sender());
  if (index < 0) return;
  // The logic marks the choice on this page, which repaints through refresh().
  m_chooser->pressTile(m_page, index);
  // Comes after pressTile, so a listener that asks the chooser already meets the new choice.
  emit emitItemPress(filePath, itemName);
}

void FormatItemWidget::FavoritePress(QString) {
  const int index = indexOf(sender());
  if (index >= 0 && m_chooser) m_chooser->pressStar(m_page, index);
}

void FormatItemWidget::removeLayoutWidget() {
  // The column of a tile is not recorded, so all three are tried; a box ignores a widget it does
  // not hold. The tiles stay alive and keep their visibility.
  for (FormatItem* tile : m_shown)
    for (QVBoxLayout* box : {ui->m_LayoutF, ui->m_LayoutM, ui->m_LayoutL}) box->removeWidget(tile);
  m_shown.clear();
}

void FormatItemWidget::refresh() {
  if (!m_chooser) return;
  const QList<FormatTile>& tiles = m_chooser->tiles(m_page);

  // Tiles are reused by position; a surplus one may be the sender of the
  // signal that led here, so it goes later.
  bool reflow = m_items.size() != tiles.size();
  if (m_items.size() > tiles.size()) {
    // Clears m_shown before tiles go, so it keeps no pointer to a deleted one. With 7 widgets for
    // 5 tiles, the last two go.
    removeLayoutWidget();
    while (m_items.size() > tiles.size()) {
      FormatItem* surplus = m_items.takeLast();
      surplus->hide();
      surplus->deleteLater();
    }
  }
  while (m_items.size() < tiles.size()) {
    auto* tile = new FormatItem(ui->m_scrollAreaWidget);
    tile->hide();
    connect(tile, SIGNAL(emitItemPress(QString,QString,bool)), this, SLOT(ItemPress(QString,QString,bool)));
    connect(tile, SIGNAL(emitFavoritePress(QString)), this, SLOT(FavoritePress(QString)));
    m_items.append(tile);
  }

  for (int i = 0; i < tiles.size(); ++i) {
    FormatItem* tile = m_items[i];
    const FormatTile& data = tiles[i];
    // The second test tries an icon that failed to load again at each refresh.
    if (tile->getfilePath() != data.iconPath || !tile->hasIcon()) tile->setIcon(data.iconPath);
    if (tile->getItemName() != data.itemName) tile->setItemName(data.itemName);
    // setBtnState toggles, so it may run only where tile and logic differ.
    if (tile->getFavorite() != data.favorite) tile->setBtnState();
    tile->setFavoriteChange(data.favoriteChanged);
    // Only a step into or out of selected is passed on; a hovered tile stays hovered while the
    // logic holds it as not selected.
    if (data.state == FormatItemSelected && tile->getItemState() != FormatItemSelected)
      tile->setItemState(FormatItemSelected);
    else if (data.state != FormatItemSelected && tile->getItemState() == FormatItemSelected)
      tile->setItemState(FormatItemNormal);
  }

  QList<int> shown;
  if (m_page == ItemSearch) {
    // The results are indexes into the page's tiles, used below to pick from m_items.
    shown = m_chooser->searchResults();
  } else {
    for (int i = 0; i < tiles.size(); ++i) shown << i;
  }
  QList<FormatItem*> wanted;
  for (int i : shown) wanted << m_items[i];
  // Laying out again only when the shown tiles change keeps the one under
  // the pointer from losing its hover look after a press on its star.
  if (reflow || wanted != m_shown) {
    removeLayoutWidget();
    for (FormatItem* tile : m_items)
      if (!wanted.contains(tile)) tile->hide();
    for (int position = 0; position < wanted.size(); ++position) {
      // The column follows the place among the shown tiles, not the tile's index: results 4 and 7
      // take places 0 and 1, so columns F and M.
      boxFor(position)->addWidget(wanted[position]);
      wanted[position]->show();
    }
    m_shown = wanted;
  }
  update();
}
