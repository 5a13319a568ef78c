/*
 * Builds a list page's form and runs the rows in it: loading, adding, searching, selecting,
 * resizing and deleting. Rows come from the list file or from addRow; both ways go through
 * makeRow, which wires the row's signals to the page, and the row then waits under a key until its
 * file's facts arrive. m_visibleRows is the part of m_allRows that matches the search, so a
 * deletion takes the row out of both. Delete requests pass through askDelete to Delete, at once or
 * after the dialog. Derived pages supply the row kind and the count signal through virtual
 * methods.
 */
#include "medialistpage.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "Download/downloaded/listactions.h"
#include "Download/downloaded/mediafactsreader.h"
#include "Download/medialistrow.h"
#include "Preferences/preferences.h"
#include "common/deletetipdialog.h"
#include "common/listscrollbar.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/steadyscrollarea.h"

namespace {
QString image(const QString& name) { return QIAnyUtil::getResourcePath() + "/image/" + name; }
}  // namespace

void Ui_MediaListPage::setupUi(QWidget* form, const Look& look) {
  if (form->objectName().isEmpty()) form->setObjectName(QString::fromLatin1(look.formName));
  form->resize(look.formSize);
  if (look.arialFont) {
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    form->setFont(font);
  }
  form->setMouseTracking(true);

  verticalLayoutWidget = new QWidget(form);
  verticalLayoutWidget->setObjectName(QString::fromLatin1(look.holderName));
  if (!look.holderGeometry.isNull()) verticalLayoutWidget->setGeometry(look.holderGeometry);
  m_verticalLayout = new QVBoxLayout(verticalLayoutWidget);
  m_verticalLayout->setObjectName(QStringLiteral("m_verticalLayout"));
  m_verticalLayout->setSpacing(0);
  m_verticalLayout->setContentsMargins(0, 0, 0, 0);

  scrollArea = new SteadyScrollArea(verticalLayoutWidget);
  scrollArea->setObjectName(QStringLiteral("scrollArea"));
  scrollArea->setMouseTracking(true);
  scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setWidgetResizable(true);
  scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
  // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
  m_scrollAreaWidget = new QWidget();
  m_scrollAreaWidget->setObjectName(QStringLiteral("m_scrollAreaWidget"));
  if (!look.contentGeometry.isNull()) m_scrollAreaWidget->setGeometry(look.contentGeometry);
  m_scrollAreaWidget->setMouseTracking(true);
  rowsHolder = new QWidget(m_scrollAreaWidget);
  rowsHolder->setObjectName(QString::fromLatin1(look.rowsHolderName));
  if (!look.rowsHolderGeometry.isNull()) rowsHolder->setGeometry(look.rowsHolderGeometry);
  rowsBox = new QVBoxLayout(rowsHolder);
  rowsBox->setObjectName(QString::fromLatin1(look.rowsBoxName));
  rowsBox->setSpacing(0);
  rowsBox->setContentsMargins(0, 0, 0, 0);
  m_listLayout = new QVBoxLayout();
  m_listLayout->setObjectName(QStringLiteral("m_listLayout"));
  m_listLayout->setSpacing(0);
  rowsBox->addLayout(m_listLayout);
  // The expanding spacer under the row layout takes up the spare height, so a few rows stay at the
  // top instead of spreading out.
  rowsBox->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  m_labelMeg = new QLabel(m_scrollAreaWidget);
  m_labelMeg->setObjectName(QStringLiteral("m_labelMeg"));
  // The label is placed by hand and belongs to no layout; paintEvent centres it later.
  m_labelMeg->setGeometry(QRect(look.labelMegX, 0, 451, 31));
  QFont megFont(QStringLiteral("Arial"));
  megFont.setPointSize(12);
  megFont.setBold(true);
  m_labelMeg->setFont(megFont);
  setListTextColour(m_labelMeg, QColor(36, 134, 159));
  scrollArea->setWidget(m_scrollAreaWidget);
  m_verticalLayout->addWidget(scrollArea);

  // Grid row 1 holds the controls: large button, gap, small button, gap, search field, stretch,
  // count, gap. Rows 0 and 2 hold just spacers that give the bar its height.
  gridLayout = new QGridLayout();
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  gridLayout->setSpacing(0);
  gridLayout->setContentsMargins(10, -1, 10, -1);
  gridLayout->addItem(new QSpacerItem(20, look.topGap, QSizePolicy::Minimum, QSizePolicy::Minimum), 0, 0);
  m_btnBigDisplay = new QImageButton(verticalLayoutWidget);
  m_btnBigDisplay->setObjectName(QStringLiteral("m_btnBigDisplay"));
  gridLayout->addWidget(m_btnBigDisplay, 1, 0);
  gridLayout->addItem(new QSpacerItem(look.buttonGap.width(), look.buttonGap.height(), look.buttonGapPolicy,
                                      QSizePolicy::Minimum),
                      1, 1);
  m_btnSmallDisplay = new QImageButton(verticalLayoutWidget);
  m_btnSmallDisplay->setObjectName(QStringLiteral("m_btnSmallDisplay"));
  gridLayout->addWidget(m_btnSmallDisplay, 1, 2);
  gridLayout->addItem(new QSpacerItem(70, 20, QSizePolicy::Minimum, QSizePolicy::Minimum), 1, 3);
  m_searchEdit = new QLineEdit(verticalLayoutWidget);
  m_searchEdit->setObjectName(QStringLiteral("m_searchEdit"));
  m_searchEdit->setFixedWidth(144);
  if (look.styledSearch) {
    m_searchEdit->setFont(QFont(QStringLiteral("Tahoma")));
    setListTextColour(m_searchEdit, QColor(0, 55, 66));
  }
  gridLayout->addWidget(m_searchEdit, 1, 4);
  // The one expanding column in the bar: it takes the extra width and pushes the count to the
  // right edge.
  gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 5);
  m_labTotalCount = new QLabel(verticalLayoutWidget);
  m_labTotalCount->setObjectName(QStringLiteral("m_labTotalCount"));
  m_labTotalCount->setFont(QFont(QStringLiteral("Tahoma")));
  setListTextColour(m_labTotalCount, QColor(0, 55, 66));
  gridLayout->addWidget(m_labTotalCount, 1, 6);
  gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Minimum), 1, 7);
  gridLayout->addItem(new QSpacerItem(20, 7, QSizePolicy::Minimum, QSizePolicy::Minimum), 2, 0);
  m_verticalLayout->addLayout(gridLayout);
  // Has to come last, as it sets texts on labels and buttons made above.
  retranslateUi(form, look.formName);
}

void Ui_MediaListPage::retranslateUi(QWidget* form, const char* context) {
  // Texts are looked up under the form's name, so two forms can translate the same words
  // differently. Without a translation the source text comes back.
  auto tr = [context](const char* text) { return QCoreApplication::translate(context, text); };
  form->setWindowTitle(tr("Form"));
  m_labelMeg->setText(tr("Oops! No videos found. Please try again with other words."));
  // The drawn size, or more where the font standing in for Arial is wider:
  // the whole sentence shows.
  m_labelMeg->resize(m_labelMeg->size().expandedTo(m_labelMeg->sizeHint()));
  m_btnBigDisplay->setText(tr("PushButton"));
  m_btnSmallDisplay->setText(tr("PushButton"));
  m_labTotalCount->setText(tr("TextLabel"));
}

MediaListPage::MediaListPage(QWidget* parent, const Look& look, const Rules& rules, const MediaListFile& listFile,
                             Prompter* prompter)
    : QWidget(parent),
      m_rules(rules),
      m_footer(image("FOOT_2.png")),
      m_searchIcon(image("search_image.png")),
      m_list(listFile),
      m_prompter(prompter) {
  m_list.setPrompter(m_prompter);
  setupUi(this, look);
  // The layout was made on verticalLayoutWidget. setLayout moves it to the page and reparents the
  // widgets in it, so the scroll area and the bar follow the page's size.
  setLayout(m_verticalLayout);
  setMouseTracking(true);
  // The same move for the rows: rowsBox leaves rowsHolder and manages the scrolled widget itself,
  // so the rows take that widget's width.
  m_scrollAreaWidget->setLayout(rowsBox);
  scrollArea->setFrameStyle(QFrame::NoFrame);
  ListScrollBar::install(scrollArea);
  QPalette white = m_scrollAreaWidget->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    white.setColor(g, QPalette::Window, QColor(255, 255, 255));
  // The palette colour shows only because autoFillBackground is switched on next. All three colour
  // groups are set, so the list stays white in an inactive or disabled window too.
  m_scrollAreaWidget->setPalette(white);
  m_scrollAreaWidget->setAutoFillBackground(true);

  m_btnBigDisplay->setBtnImage(image("lliebiao_btn.png"));
  m_btnSmallDisplay->setBtnImage(image("lliebiao2_btn.png"));
  m_btnBigDisplay->setToolTip(QStringLiteral("Medium Icons "));
  m_btnSmallDisplay->setToolTip(QStringLiteral("List"));
  m_btnBigDisplay->setEnabled(false);  // large rows to start with
  m_labelMeg->hide();
  m_menu = new QMenu(this);

  m_searchEdit->setStyleSheet(QStringLiteral("QLineEdit {background-color:transparent;border:none}"));
  connect(m_btnBigDisplay, SIGNAL(clicked()), this, SLOT(OnBtnBigDisplay()));
  connect(m_btnSmallDisplay, SIGNAL(clicked()), this, SLOT(OnBtnSmallDisplay()));
  connect(m_searchEdit, SIGNAL(textChanged(QString)), this, SLOT(SearchTextChanged(QString)));
}

MediaListPage::~MediaListPage() { deleteRows(); }

// Deletes the rows directly, without removeRow: the list file is not touched and forgetRow is not
// called. m_selected and the waiting entries are QPointers and turn null by themselves.
void MediaListPage::deleteRows() {
  m_visibleRows.clear();
  qDeleteAll(m_allRows);
  m_allRows.clear();
}

// Null stands for the silent prompter, so the list and the rows are handed a real object. Rows
// made later get the current one in makeRow.
void MediaListPage::setPrompter(Prompter* prompter) {
  m_prompter = prompter ? prompter : silentPrompter();
  m_list.setPrompter(m_prompter);
  for (MediaListRow* row : m_allRows) row->setPrompter(m_prompter);
}

// slot must be a SLOT() string naming a slot of the page, because the connection is made by name.
// The list the action joins decides whether mousePressEvent disables it.
QAction* MediaListPage::addMenuAction(const QString& text, const char* slot, Needs needs) {
  QAction* a = m_menu->addAction(text);
  connect(a, SIGNAL(triggered()), this, slot);
  (needs == Needs::Row ? m_rowActions : m_pageActions).append(a);
  return a;
}

// Finds an entry by its exact text, the first one if texts repeat, and gives null if there is
// none.
QAction* MediaListPage::action(const QString& text) const {
  for (QAction* a : m_menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

void MediaListPage::setCountLabel(int count) {
  // A count of 3 gives "Total: 3 Video(s)".
  m_labTotalCount->setText(QString("%1%2%3").arg(QStringLiteral("Total: ")).arg(count).arg(QStringLiteral(" Video(s)")));
}

// Adds the row to m_allRows but neither to the layout nor to m_visibleRows; loadRows and addRow do
// that in their own ways.
MediaListRow* MediaListPage::makeRow(const QString& path, const QString& url) {
  MediaListRow* row = createRow(path, url);
  m_allRows.append(row);
  row->setPrompter(m_prompter);
  connect(row, SIGNAL(emitMousePress()), this, SLOT(respondMouseStateEmit()));
  connect(row, SIGNAL(emitDelete()), this, SLOT(respondDeleteEmit()));
  connect(row, SIGNAL(emitVideoPlay(QString)), this, SLOT(respondVideoPlayEmit(QString)));
  connect(row, SIGNAL(emitshowTreeMenu()), this, SLOT(respondShowTreeMenu()));
  connect(row, SIGNAL(emitFileRenamed(QString, QString)), this, SLOT(respondFileRenamed(QString, QString)));
  return row;
}

// Needs createRow, which is pure virtual here, so it must be called once the derived page is being
// constructed, not from this class's constructor. The rows came from the list file and are not
// added to it again. No search is applied: all rows start out visible.
void MediaListPage::loadRows() {
  QVector<MediaFactsReader::Request> requests;
  // Rows made here keep their own large form.
  for (const MediaList::Item& item : m_list.load()) {
    MediaListRow* row = makeRow(item.filepath, item.url);
    m_listLayout->addWidget(row);
    requests.append(factsRequest(row));
  }
  m_visibleRows = m_allRows;
  announceCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
  // The requests go out together after the loop, when the rows are already laid out and counted.
  readFacts(requests);
}

MediaFactsReader::Request MediaListPage::factsRequest(MediaListRow* row) {
  // Counts up and is not reused, so a late answer can't reach a newer row. The first key is 1.
  const quint64 key = ++m_nextFactsKey;
  m_waitingFacts.insert(key, row);
  return {key, row->getVideoPath(), row->infoStreams()};
}

void MediaListPage::readFacts(const QVector<MediaFactsReader::Request>& requests) {
  if (requests.isEmpty()) return;
  if (!m_factsReader) {
    // Made on first use because the thumbnail size is asked of a row. A request is built from a
    // row already in m_allRows, so with the empty case returned above, first() has a row to give.
    m_factsReader = new MediaFactsReader(m_allRows.first()->thumbnailSize(), this);
    connect(m_factsReader, &MediaFactsReader::factsRead, this, &MediaListPage::factsRead);
  }
  m_factsReader->read(requests);
}

void MediaListPage::factsRead(quint64 key, const MediaFacts& facts) {
  // A row deleted meanwhile has left its QPointer null: its facts are dropped.
  if (MediaListRow* row = m_waitingFacts.take(key)) row->showFacts(facts);
}

void MediaListPage::addRow(const QString& path, const QString& url) {
  MediaListRow* row = makeRow(path, url);
  // The row shows its name and size now and its facts once they are read.
  readFacts({factsRequest(row)});
  // A new row follows the size chosen on the page, which may be the small one by now.
  row->setBarHeightMAX(m_large);
  m_listLayout->addWidget(row);
  // Runs the current search again, so the new row is hidden if its name doesn't match. This also
  // puts it in m_visibleRows and hides the "no videos" label if it does match.
  SearchTextChanged(m_searchText);
  announceCount(m_allRows.size());
  // makeRow has already appended the row, so a size of 1 means the page was empty before.
  if (m_allRows.size() == 1) emit emitChangeShowWindow();
  m_list.add({path, url});
  qDebug() << "listed" << path;
}

// With whole set, path is ignored and the entire list is cleared.
void MediaListPage::deleteXml(QString path, bool whole) {
  if (whole)
    m_list.clear();
  else
    m_list.remove(path);
}

void MediaListPage::respondFileRenamed(QString oldPath, QString newPath) { m_list.rename(oldPath, newPath); }

void MediaListPage::saveAtExit() { m_list.saveAtExit(); }

// Rebuilds m_visibleRows from scratch and keeps the text for later calls. An empty text is
// contained in every name and shows all rows. The two counts differ: with 5 rows of which 2 match,
// announceCount gets 5 and the label says 2. The message label also appears when the page has no
// rows at all.
void MediaListPage::SearchTextChanged(QString text) {
  m_searchText = text;
  m_visibleRows.clear();
  for (MediaListRow* row : m_allRows) {
    const bool match = row->getVideoName().contains(text, m_rules.search);
    row->setVisible(match);
    if (match) m_visibleRows.append(row);
  }
  announceCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
  m_labelMeg->setVisible(m_visibleRows.isEmpty());
}

void MediaListPage::OnBtnBigDisplay() {
  // Remembered for rows added later. The button of the size in use is disabled, so it works as the
  // mark of the current choice.
  m_large = true;
  m_btnBigDisplay->setEnabled(false);
  m_btnSmallDisplay->setEnabled(true);
  for (MediaListRow* row : m_allRows) row->setBarHeightMAX(true);
}

void MediaListPage::OnBtnSmallDisplay() {
  m_large = false;
  m_btnSmallDisplay->setEnabled(false);
  m_btnBigDisplay->setEnabled(true);
  for (MediaListRow* row : m_allRows) row->setBarHeightMAX(false);
}

void MediaListPage::respondMouseStateEmit() {
  // sender() is set only while a row's signal is being delivered; called directly, this does
  // nothing.
  auto* row = qobject_cast<MediaListRow*>(sender());
  if (!row) return;
  // The pressed row has already put itself in state 2, so the page only has to return the previous
  // one to 0.
  if (m_selected && m_visibleRows.contains(m_selected) && m_selected != row) m_selected->setMouseState(0);
  m_selected = row;
}

void MediaListPage::respondDeleteEmit() {
  // Kept in a QPointer because the dialog may be answered much later, when the row could be gone.
  m_pendingDelete = qobject_cast<MediaListRow*>(sender());
  askDelete(1);
}

void MediaListPage::respondVideoPlayEmit(QString path) { listactions::play(path); }

bool MediaListPage::fitRowMenu() {
  // Undoes mousePressEvent, which disables these entries when the menu opens over the empty page.
  for (QAction* a : m_rowActions) a->setEnabled(true);
  return true;
}

void MediaListPage::respondShowTreeMenu() {
  // The row emits emitMousePress before the menu signal, so m_selected is already the row under
  // the cursor.
  if (fitRowMenu()) m_menu->popup(QCursor::pos());
}

void MediaListPage::mousePressEvent(QMouseEvent* e) {
  // A press on a row is accepted by the row's own handler and doesn't come here, so this menu is
  // for the space around the rows.
  if (e->button() != Qt::RightButton) return;
  for (QAction* a : m_rowActions) a->setEnabled(false);
  for (QAction* a : m_pageActions) a->setEnabled(true);
  m_menu->popup(QCursor::pos());
}

void MediaListPage::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void MediaListPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int W = width(), H = height();
  // The footer picture is stretched across the full width of the bottom 49 pixels.
  if (!m_footer.isNull()) painter.drawPixmap(QRect(0, H - 49, W, 49), m_footer);
  // The search field itself is transparent and borderless: its box and the
  // magnifier are drawn where the field actually stands in the bottom bar.
  const QRect field(m_searchEdit->mapTo(this, QPoint(0, 0)), m_searchEdit->size());
  const int iconWidth = m_searchIcon.isNull() ? 0 : m_searchIcon.width();
  // Widens the field to the left for the icon. With a field at x 200 and an icon 16 wide, the box
  // starts at 200 - 24 = 176; the icon is drawn at 181 and ends 3 pixels before the field.
  const QRect box = field.adjusted(-(iconWidth + 8), -2, 4, 2);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(QColor(176, 196, 202), 1));
  painter.setBrush(Qt::white);
  // The half-pixel inset puts the 1-pixel pen on pixel centres, which keeps the antialiased
  // outline sharp.
  painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  painter.restore();
  if (!m_searchIcon.isNull())
    painter.drawPixmap(box.left() + 5, field.center().y() - m_searchIcon.height() / 2 + 1, m_searchIcon);
  // No layout moves this label, so it is centred again at each paint of the page.
  m_labelMeg->move((m_scrollAreaWidget->width() - m_labelMeg->width()) / 2,
                   (m_scrollAreaWidget->height() - m_labelMeg->height()) / 2);
}

void MediaListPage::OnACtionPlay() {
  // As the row's own play: a file that is gone or not a file is told.
  if (m_selected) m_selected->VideoStartPlay();
}

void MediaListPage::OnACtionRename() {
  if (m_selected) m_selected->OnBtnEdit();
}

void MediaListPage::OnACtionDelete() { askDelete(2); }
void MediaListPage::OnACtionDeleteAll() { askDelete(3); }

void MediaListPage::OnACtionOpenFolder() {
  if (m_selected) listactions::openFolderOf(m_selected->getVideoPath(), m_prompter);
}

// kind is 1 for a row's own delete, 2 for the selected row and 3 for all shown rows. With the
// confirmation switched off, Delete runs at once; otherwise this returns after show() and the
// dialog's signal calls Delete.
void MediaListPage::askDelete(int kind) {
  if (!Preferences::s_showDeleteWindow) {
    Delete(kind);
    return;
  }
  if (!m_deleteDialog) {
    // Made once and reused, so the signal is connected a single time.
    m_deleteDialog = new DeleteTipDialog(this);
    connect(m_deleteDialog, SIGNAL(emitDelete(int)), this, SLOT(Delete(int)));
  }
  m_deleteDialog->setType(kind);
  m_deleteDialog->show();
}

void MediaListPage::Delete(int kind) {
  if (kind == 1)
    OnBarbtnDelete();
  else if (kind == 2)
    ActionDeleteBar();
  else
    ActionDeleteALL();
}

// Takes a row off the page; it is destroyed once the current event is over,
// since the delete may have come from one of its own signals.
void MediaListPage::removeRow(MediaListRow* row, bool fromFile) {
  m_listLayout->removeWidget(row);
  row->hide();
  if (m_selected == row) m_selected = nullptr;
  // Called while the row still exists, so a derived page can compare the pointer or read from it.
  forgetRow(row);
  // fromFile is false when the caller clears the whole list itself or wants the item to stay.
  if (fromFile) deleteXml(row->getVideoPath(), false);
  m_allRows.removeOne(row);
  m_visibleRows.removeOne(row);
  row->deleteLater();
}

void MediaListPage::deleteOne(MediaListRow* row) {
  // Only a row that is currently shown is deleted. A null or hidden row falls through to the
  // refresh below.
  if (row && m_visibleRows.contains(row)) {
    m_selected = nullptr;
    removeRow(row, true);
  }
  announceCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
  // After the last shown row has gone, the search runs again to bring up the message label, even
  // if other rows are still hidden.
  if (m_visibleRows.isEmpty()) SearchTextChanged(m_searchText);
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
}

void MediaListPage::OnBarbtnDelete() {
  MediaListRow* row = m_pendingDelete;
  // Cleared before the deletion, so one request can't be carried out twice.
  m_pendingDelete = nullptr;
  if (row || m_rules.refreshWithoutPendingRow) deleteOne(row);
}

// The pointer is passed by value, so deleteOne can reset m_selected and still hold the row.
void MediaListPage::ActionDeleteBar() { deleteOne(m_selected); }

void MediaListPage::ActionDeleteALL() {
  m_selected = nullptr;
  // The visible rows are a subset of all rows, so equal sizes mean the search hides nothing and
  // the list can be cleared in one step. With 5 rows and 2 shown, the code below removes those 2
  // and keeps 3.
  if (m_visibleRows.size() == m_allRows.size()) {
    // Loops over a copy, since removeRow takes each row out of m_allRows.
    for (MediaListRow* row : QList<MediaListRow*>(m_allRows)) removeRow(row, false);
    announceCount(0);
    emit emitChangeShowWindow();
    deleteXml(QString(), true);
    if (m_rules.clearAllResetsCountLabel) setCountLabel(0);
    return;
  }
  // Rows hidden by the search stay, with their items.
  for (MediaListRow* row : QList<MediaListRow*>(m_visibleRows)) removeRow(row, true);
  announceCount(m_allRows.size());
  // The rows left over don't match the text, so this normally ends with a count of 0 and the
  // message label shown.
  SearchTextChanged(m_searchText);
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
}

void MediaListPage::OnACtionClearInvalidFile() {
  // The items stay in the list file: the next load drops them.
  for (int i = m_allRows.size() - 1; i >= 0; --i) {
    // The loop runs from the end because removeRow shrinks the list; the lower indexes stay valid.
    // Hidden rows are checked too. A missing path and a folder both fail isFile().
    MediaListRow* row = m_allRows[i];
    if (!QFileInfo(row->getVideoPath()).isFile()) removeRow(row, false);
  }
  announceCount(m_allRows.size());
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
  setCountLabel(m_visibleRows.size());
}
