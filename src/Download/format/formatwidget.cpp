/*
 * Runs the chooser dialog: it builds the pages over one shared logic, switches between them and
 * saves on closing. A page's place in m_pages is also its tag and its number in the logic. A view
 * button tells the category bar through a signal, and ChangeItemWidget then brings the stars in
 * step from the page being left before it shows the next. A press on a tile goes through the logic
 * and comes back here only to enable OK. OK, Cancel and losing activation all hide, bring the
 * stars in step and save, in that order.
 */
#include "formatwidget.h"

#include <QDebug>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "common/messagebox.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "formatbtnwidget.h"
#include "formatchooser.h"
#include "formatitem.h"
#include "formatitemwidget.h"
#include "formatwidget_form.h"

bool FormatWidget::m_hasInit = false;
FormatWidget* FormatWidget::m_myself = nullptr;

FormatWidget* FormatWidget::getFormatWidget(QWidget* parent, Prompter* prompter) {
  if (!m_hasInit) {
    m_myself = new FormatWidget(parent, prompter ? prompter : appPrompter());
    m_hasInit = true;
  }
  return m_myself;
}

FormatWidget::FormatWidget(QWidget* parent, Prompter* prompter)
    : QWidget(parent), ui(new Ui::FormatWidget), m_prompter(prompter), m_chooser(new FormatChooser(this)) {
  ui->setupUi(this);
  // The layout moves onto the dialog with its widgets; the form's empty
  // carrier must not lie over them and catch the mouse.
  setLayout(ui->m_Layout);
  ui->verticalLayoutWidget->hide();
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  QPalette palette;
  palette.setColor(QPalette::All, QPalette::Window, QColor(218, 218, 218, 255));
  setPalette(palette);
  // The dialog filters its own events, so eventFilter sees a deactivation before the dialog
  // handles it.
  installEventFilter(this);

  m_btnWidget = new FormatBtnWidget(this);
  // Added before the pages, so the bar lies above them in the shared layout; InitConnect needs it
  // to exist as well.
  ui->m_addLayout->addWidget(m_btnWidget);
  InitBtn();
  InitItemWidget();
  InitConnect();

  // Opens the favourites as OnBtnFavotite does. It must follow InitConnect, as a signal sent
  // before the bar is connected would be lost.
  emit emitClickedFavotite();
  ChangeItemWidget(ItemFavorite);
  openView(ui->m_btnFavotite);
}

FormatWidget::~FormatWidget() {
  // A chooser that goes, for instance with its parent, clears both statics, so the next
  // getFormatWidget makes a new one and does not return a dangling pointer.
  if (m_myself == this) {
    m_myself = nullptr;
    m_hasInit = false;
  }
  ui->m_addLayout->removeWidget(m_btnWidget);
  delete m_btnWidget;
  delete ui;
}

// Gives null for a tag outside the pages, which ChangeItemWidget takes as no change.
FormatItemWidget* FormatWidget::page(int tag) const {
  return tag >= 0 && tag < m_pages.size() ? m_pages[tag] : nullptr;
}

// Looks the button up by the object name the form gave it; null when none matches.
QImageButton* FormatWidget::button(const char* name) const {
  return findChild<QImageButton*>(QString::fromLatin1(name));
}

void FormatWidget::InitBtn() {
  const QString image = QIAnyUtil::getResourcePath() + "/image/";
  ui->m_btnFavotite->setBtnImage(image + "Favorite_btn.png");
  ui->m_btnFormat->setBtnImage(image + "Format_btn.png");
  ui->m_btnDevice->setBtnImage(image + "Device_btn.png");
  ui->m_btnSearch->setBtnImage(image + "sreach_btn.png");
  ui->m_btnOK->setBtnImage(image + "OK_btn.png");
  ui->m_btnCancel->setBtnImage(image + "Cancel_btn.png");
  ui->m_btnOK->setEnabled(false);
}

void FormatWidget::InitItemWidget() {
  // Read before the pages are made, as they fill themselves from the logic when attached.
  m_chooser->loadUserCopy(m_prompter);
  QList<FormatItem*> formatTiles;
  for (int tag = 0; tag < FormatChooser::kPageCount; ++tag) {
    auto* itemPage = new FormatItemWidget();
    m_pages.append(itemPage);
    connect(itemPage, SIGNAL(emitItemPress(QString,QString)), this, SLOT(ItemPress(QString,QString)));
    itemPage->setChooser(m_chooser);
    if (tag == ItemSearch)
      itemPage->InitSearchWidget(formatTiles);
    else
      itemPage->setInit(FormatCatalogue::categoryTag(tag));
    if (tag < ItemFavorite) formatTiles += itemPage->getItemList();
    ui->m_addLayout->addWidget(itemPage);
    // The pages share one layout, where a hidden one takes no room; only the current page is
    // shown.
    itemPage->hide();
  }
  m_currentPage = m_pages[ItemFavorite];
  m_currentPage->show();
}

void FormatWidget::InitConnect() {
  connect(ui->m_btnDevice, SIGNAL(clicked()), this, SLOT(OnBtnDevice()));
  connect(ui->m_btnFavotite, SIGNAL(clicked()), this, SLOT(OnBtnFavotite()));
  connect(ui->m_btnFormat, SIGNAL(clicked()), this, SLOT(OnBtnFormat()));
  connect(ui->m_btnSearch, SIGNAL(clicked()), this, SLOT(OnBtnSearch()));
  connect(ui->m_btnOK, SIGNAL(clicked()), this, SLOT(OnBtnOK()));
  connect(ui->m_btnCancel, SIGNAL(clicked()), this, SLOT(OnBtnCancel()));
  connect(this, SIGNAL(emitClickedFormat()), m_btnWidget, SLOT(ClickedFormat()));
  connect(this, SIGNAL(emitClickedSearch()), m_btnWidget, SLOT(ClickedSearch()));
  connect(this, SIGNAL(emitClickedFavotite()), m_btnWidget, SLOT(ClickedFavotite()));
  connect(this, SIGNAL(emitClickedDevice()), m_btnWidget, SLOT(ClickedDevice()));
  // The way back for the format and device views: their button slots change no page themselves but
  // wait for this signal.
  connect(m_btnWidget, SIGNAL(emitClick(ItemBtnTag)), this, SLOT(ChangeItemWidget(ItemBtnTag)));
  connect(m_btnWidget, SIGNAL(emitTextChanged(QString)), this, SLOT(SearchText(QString)));
}

// Disables the button of the open view and enables the other three.
void FormatWidget::openView(QImageButton* disabled) {
  for (QImageButton* b : {ui->m_btnFavotite, ui->m_btnFormat, ui->m_btnDevice, ui->m_btnSearch})
    b->setEnabled(b != disabled);
}

void FormatWidget::OnBtnFavotite() {
  emit emitClickedFavotite();
  ChangeItemWidget(ItemFavorite);
  openView(ui->m_btnFavotite);
}

void FormatWidget::OnBtnFormat() {
  emit emitClickedFormat();  // the bar answers with its current category
  openView(ui->m_btnFormat);
}

void FormatWidget::OnBtnDevice() {
  emit emitClickedDevice();  // the bar answers with the device page
  openView(ui->m_btnDevice);
}

void FormatWidget::OnBtnSearch() {
  emit emitClickedSearch();
  ChangeItemWidget(ItemSearch);
  openView(ui->m_btnSearch);
}

void FormatWidget::ChangeItemWidget(ItemBtnTag tag) {
  FormatItemWidget* next = page(tag);
  if (!next) return;
  // Must run while m_currentPage is still the page being left, since that page decides the
  // direction. Going from favourites to search runs FavoriteToOthers.
  SynctheFavorite();
  m_chooser->showPage(tag);
  // Hide comes before show: when the next page is the current one, as at construction, the other
  // order would leave it hidden.
  if (m_currentPage) m_currentPage->hide();
  next->show();
  m_currentPage = next;
}

// Asks the logic and ignores the arguments; the page has passed the press on before it emits.
void FormatWidget::ItemPress(QString, QString) { ui->m_btnOK->setEnabled(m_chooser->canAccept()); }

void FormatWidget::SearchText(QString text) { m_pages[ItemSearch]->SearchItem(text); }

void FormatWidget::SynctheFavorite() {
  const int shown = m_pages.indexOf(m_currentPage);
  if (shown == ItemFavorite)
    FavoriteToOthers();
  else if (shown == ItemSearch)
    SearchToOthers();
  else
    OthersToFandS();
}

void FormatWidget::FavoriteToOthers() { m_chooser->favoriteToOthers(); }

void FormatWidget::SearchToOthers() { m_chooser->searchToOthers(); }

void FormatWidget::OthersToFandS() { m_chooser->othersToFandS(m_pages.indexOf(m_currentPage)); }

void FormatWidget::SaveXML() {
  FormatCatalogue::SaveSteps steps;
  steps.category = [this](QDomDocument& document, QDomElement& category, int tag) {
    // The tag is used as an index without a check, so save must hand over page numbers only.
    m_pages[tag]->Save(document, category);
  };
  steps.favorites = [this](QDomDocument& document, QDomElement& favorite) { SaveFavorite(document, favorite); };
  m_chooser->save(steps);
}

void FormatWidget::SaveFavorite(QDomDocument& document, QDomElement& favorite) {
  FormatCatalogue::writeFavorites(document, favorite, m_chooser->entries(ItemFavorite));
}

void FormatWidget::OnBtnOK() {
  // Comes first so that the deactivation brought on by hiding finds the dialog invisible and does
  // not run OnBtnCancel on top.
  hide();
  // Asked again, because the button's enabled state is renewed only by a press on a tile.
  if (m_chooser->canAccept()) {
    emit emitChooseItemPath(m_chooser->chosenIconPath());
    emit emitChooseFormat(m_chooser->chosenIdentifier());
  }
  qDebug().noquote() << QStringLiteral("\"%1\"--------------").arg(m_chooser->chosenIconPath());
  qDebug().noquote() << QStringLiteral("\"%1\"--------------------").arg(m_chooser->chosenItemName());
  // Before SaveXML, which writes the flags as the logic's pages hold them.
  SynctheFavorite();
  SaveXML();
}

void FormatWidget::OnBtnCancel() {
  hide();
  SynctheFavorite();
  SaveXML();
}

void FormatWidget::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // An empty chooser says why each time it opens; the shipped list shown in
  // place of the user's copy was told of once.
  const FormatCatalogue::Problem before = m_chooser->problem();
  const bool unusable = before == FormatCatalogue::Problem::Unusable;
  // The first opening shows what the constructor read and does not read again, even when that was
  // unusable.
  if (!m_shownBefore) {
    m_shownBefore = true;
    if (unusable) m_prompter->showMessage(FormatCatalogue::unusableMessage());
    return;
  }
  // The user's copy could not be used when last read: the folder may have
  // been mended since, so each later opening reads it again.
  if (unusable || before == FormatCatalogue::Problem::ReadOnly) m_chooser->loadUserCopy(unusable ? m_prompter : nullptr);
}

bool FormatWidget::eventFilter(QObject* object, QEvent* event) {
  // A click outside closes the chooser as Cancel does; once hidden, a late
  // deactivation must not save a second time.
  if (object == this && event->type() == QEvent::WindowDeactivate) {
    if (isVisible()) OnBtnCancel();
    // Stops the event here whether or not it closed the dialog.
    return true;
  }
  return QWidget::eventFilter(object, event);
}

void FormatWidget::paintEvent(QPaintEvent*) {
  // The two buttons are in no layout, so painting keeps them at the bottom edge: at height 506
  // they sit at y 468, not at the form's 460.
  ui->m_btnOK->move(150, height() - 38);
  ui->m_btnCancel->move(240, height() - 38);
  QPainter painter(this);
  const QString image = QIAnyUtil::getResourcePath() + "/image/";
  painter.drawImage(QRect(0, 0, width(), height()), QImage(image + "2222.png"));
  // Leaves one pixel free at the left, right and bottom: at height 506 the band covers rows 459 to
  // 504.
  painter.drawImage(QRect(1, height() - 47, width() - 2, 46), QImage(image + "bottom_format.png"));
}
