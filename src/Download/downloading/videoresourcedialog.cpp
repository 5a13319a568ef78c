/*
 * Lets the user pick a resource from a list and a folder to save it to, and keeps both answers for
 * the caller. The caller hands over the list, the address and the folder, shows the dialog, and
 * reads the index and folder text once the download button has hidden it. Model and dialog share
 * the caller's list: the check boxes write the `checked` flag of the items themselves, and the
 * button handler reads those flags back. The list and its items must therefore outlive their use
 * here.
 */
#include "videoresourcedialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>

#include "Preferences/preferences.h"
#include "common/filechooser.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"

// ---------------------------------------------------------------- model

VideoResourceModel::VideoResourceModel(QObject* parent) : QAbstractTableModel(parent) {}

void VideoResourceModel::setRoot(QList<ResourcedItem*>* list) {
  // The reset brackets the pointer swap, so attached views drop their old indexes and ask for
  // counts and data again. A null list gives 0 rows and 0 columns.
  beginResetModel();
  m_root = list;
  // The flags live in the caller's items, so a list shown before would otherwise come back with
  // its old checks.
  if (m_root)
    for (ResourcedItem* item : *m_root) item->checked = false;
  endResetModel();
}

int VideoResourceModel::rowCount(const QModelIndex&) const { return m_root ? m_root->size() : 0; }

int VideoResourceModel::columnCount(const QModelIndex&) const { return m_root ? 3 : 0; }

QVariant VideoResourceModel::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1 and ends here too, before the list is accessed.
  if (!m_root || index.row() < 0 || index.row() >= m_root->size()) return QVariant();
  ResourcedItem* item = m_root->at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == 0) return item->name;
      if (index.column() == 1) return item->type;
      // The clamp comes before the cast: a size of -1 would turn into 18446744073709551615 as
      // quint64, while here it shows as 0.
      if (index.column() == 2) return QIAnyUtil::size2String(quint64(qMax<qint64>(0, item->size)));
      return QVariant();
    case Qt::BackgroundRole:
      return index.row() % 2 == 0 ? QBrush(QColor(219, 233, 236)) : QBrush(Qt::white);
    case Qt::ForegroundRole:
      return QBrush(QColor(0, 55, 66));
    // Reading this role can change an item. With three unchecked items, asking for row 0 checks
    // it, and rows 1 and 2 then find a checked item and stay unchecked. Which row gets the check
    // thus depends on which one the view asks for first.
    case Qt::CheckStateRole: {
      if (index.column() != m_checkColumn) return QVariant();
      bool any = false;
      for (ResourcedItem* other : *m_root) any = any || other->checked;
      // The table always shows one checked row.
      if (!any) item->checked = true;
      return item->checked ? Qt::Checked : Qt::Unchecked;
    }
    default:
      return QVariant();
  }
}

bool VideoResourceModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  if (role == Qt::CheckStateRole && index.column() == m_checkColumn && m_root &&
      index.row() < m_root->size()) {
    // Only this row changes and the other checks stay, so several rows can be checked at once;
    // OnBtnDown then takes the first.
    m_root->at(index.row())->checked = value.toInt() == Qt::Checked;
    // Makes the view redraw the cell. If the last check was just removed, that redraw goes through
    // data(), which checks a row again.
    emit dataChanged(index, index);
  }
  return true;
}

QVariant VideoResourceModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case 0: return QStringLiteral("Name");
    case 1: return QStringLiteral("Type");
    case 2: return QStringLiteral("Size");
    default: return QVariant();
  }
}

Qt::ItemFlags VideoResourceModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.column() == m_checkColumn)
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// ---------------------------------------------------------------- dialog

namespace {

// Active and inactive groups get the same colour, so the text does not change when the window
// loses focus.
void colours(QWidget* w, const QColor& text) {
  QPalette palette = w->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(g, QPalette::WindowText, text);
    palette.setColor(g, QPalette::Text, text);
  }
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(118, 116, 108));
  w->setPalette(palette);
}

}  // namespace

VideoResourceDialog::VideoResourceDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("VideoResourceDialog"));
  resize(445, 471);
  label = new QLabel(QStringLiteral("Download link"), this);
  label->setGeometry(21, 10, 131, 21);
  QFont bold(QStringLiteral("Tahoma"), 10);
  bold.setBold(true);
  label->setFont(bold);
  colours(label, QColor(36, 134, 159));
  m_labURL = new QLabel(QStringLiteral("TextLabel"), this);
  m_labURL->setObjectName(QStringLiteral("m_labURL"));
  m_labURL->setGeometry(21, 40, 399, 71);
  m_labURL->setFont(QFont(QStringLiteral("Tahoma")));
  m_labURL->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_labURL->setWordWrap(true);
  m_labURL->setMargin(2);
  m_labURL->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                    Qt::LinksAccessibleByMouse);
  colours(m_labURL, QColor(36, 134, 159));
  m_tableView = new QTableView(this);
  m_tableView->setGeometry(20, 130, 401, 161);
  m_tableView->setFont(QFont(QStringLiteral("Tahoma")));
  colours(m_tableView, QColor(0, 55, 66));
  m_tableView->setAutoScrollMargin(7);
  m_tableView->setTextElideMode(Qt::ElideRight);
  m_tableView->setWordWrap(false);
  m_btnCustomize = new QImageButton(this);
  m_btnCustomize->setGeometry(20, 310, 75, 23);
  m_labDownPath = new QLineEdit(this);
  m_labDownPath->setGeometry(20, 340, 371, 31);
  m_labDownPath->setFont(QFont(QStringLiteral("Tahoma")));
  colours(m_labDownPath, QColor(36, 134, 159));
  m_labDownPath->setDragEnabled(true);
  // A long folder does not fit: the whole of it is in the tool tip, also
  // while the user types.
  connect(m_labDownPath, &QLineEdit::textChanged, m_labDownPath, &QLineEdit::setToolTip);
  m_btnOpen = new QImageButton(this);
  m_btnOpen->setGeometry(389, 340, 41, 31);
  m_btnDown = new QImageButton(this);
  m_btnDown->setGeometry(313, 380, 75, 23);
  setWindowFlags(Qt::Dialog);
  setWindowTitle(QStringLiteral("Download"));
  m_background.load(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + QStringLiteral("/image/news_bg.png"));
  // A picture that failed to load is null and measures 0 by 0, so the dialog then keeps its 445 by
  // 471. The controls have fixed positions and do not follow the new size.
  if (!m_background.isNull()) resize(m_background.width(), m_background.height());
  // Must come last: it uses the buttons and the table made above, and the first folder it shows
  // reaches the tool tip through the connection already made.
  Init();
}

// The model has no parent, so nothing else deletes it. The list behind it stays with its owner.
VideoResourceDialog::~VideoResourceDialog() { delete m_model; }

void VideoResourceDialog::Init() {
  const QString images = QIAnyUtil::getResourcePath() + QStringLiteral("/image/");
  m_btnDown->setBtnImage(images + QStringLiteral("Download_Now_btn.png"));
  m_btnCustomize->setBtnImage(images + QStringLiteral("Customize_btn.png"));
  m_btnOpen->setBtnImage(images + QStringLiteral("btn_folder.png"));
  m_btnOpen->move(389, 338);
  // These connections are matched by name at run time: renaming a slot still compiles, but the
  // button then does nothing except log a warning.
  connect(m_btnDown, SIGNAL(clicked()), this, SLOT(OnBtnDown()));
  connect(m_btnCustomize, SIGNAL(clicked()), this, SLOT(OnBtnCustomize()));
  connect(m_btnOpen, SIGNAL(clicked()), this, SLOT(OnBtnOpen()));
  m_tableView->verticalHeader()->hide();
  m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Stops cell editors from opening; clicks on a check box still reach setData.
  m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_tableView->setStyleSheet(QStringLiteral(
      "QTableView::item{selection-background-color:rgb(100,166,182);min-height: 17px;}"));
  m_tableView->horizontalHeader()->setMinimumHeight(19);
  m_tableView->horizontalHeader()->setStyleSheet(QStringLiteral(
      " QHeaderView::section  { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:2,stop:0 "
      "#BEBEBE, stop: 0.5 #BEBEBE,stop: 0.6 #BEBEBE, stop:2 #BEBEBE); color: gray; border: 1px "
      "solid #8C8C8C; }"));
  m_tableView->setShowGrid(false);
  m_tableView->horizontalHeader()->setStretchLastSection(true);
  m_labDownPath->setStyleSheet(QStringLiteral("QLineEdit {background-color:transparent;border:none}"));
  showFolder(Preferences::s_DownloadPath);
}

void VideoResourceDialog::showFolder(const QString& folder) {
  m_labDownPath->setText(folder);
  // setText leaves the cursor at the end, which scrolls a long folder to its
  // last characters; where the file goes is told by the beginning.
  m_labDownPath->setCursorPosition(0);
}

// The model is made on the first call and reused later, so the dialog can be given another list.
void VideoResourceDialog::setResoured(QList<ResourcedItem*>* list) {
  m_list = list;
  if (!m_model) {
    m_model = new VideoResourceModel(nullptr);
    m_model->setCheckBoxColumn(0);
  }
  m_model->setRoot(m_list);
  m_tableView->setModel(m_model);
  // Widths come after setModel because the header has no sections until a model supplies columns.
  // The last section stretches, so it takes what 265 and 50 leave of the 401 wide table, about 86
  // less the frame.
  m_tableView->setColumnWidth(0, 265);
  m_tableView->setColumnWidth(1, 50);
  m_tableView->setColumnWidth(2, 50);
}

void VideoResourceDialog::setURL(QString url) { m_labURL->setText(url); }

void VideoResourceDialog::setDownPath(QString folder) { showFolder(folder); }

// The field can be edited, so this may be empty or name a folder that does not exist.
QString VideoResourceDialog::getDownPath() const { return m_labDownPath->text(); }

// The first checked row wins: flags no, yes, yes give index 1. A null or empty list leaves the
// index as it was, -1 in a fresh dialog.
void VideoResourceDialog::OnBtnDown() {
  if (m_list) {
    for (int i = 0; i < m_list->size(); ++i) {
      if (m_list->at(i)->checked) {
        m_index = i;
        break;
      }
    }
    // The table shows its first row checked while none is: that is the
    // choice, also when the button is pressed before the table was drawn.
    if (m_index < 0 && !m_list->isEmpty()) m_index = 0;
  }
  // Hiding ends a running exec() but sets no accepted result, so in a fresh dialog an index other
  // than -1 is what tells a choice from a closed window.
  hide();
}

// Replaces typed text with the preference as it stands at the moment of the click.
void VideoResourceDialog::OnBtnCustomize() { showFolder(Preferences::s_DownloadPath); }

void VideoResourceDialog::OnBtnOpen() {
  const QString folder = fileChooser()->existingDirectory(
      this, QStringLiteral("Open Directory"), QStringLiteral("/home"),
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  // An empty answer means no folder was chosen, and the one shown stays.
  if (!folder.isEmpty()) showFolder(folder);
}

void VideoResourceDialog::paintEvent(QPaintEvent*) {
  // Loaded at each paint, so a different path from Update() takes effect at the next repaint. The
  // window keeps its size and the picture is stretched to it.
  m_background.load(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + QStringLiteral("/image/news_bg.png"));
  QPainter painter(this);
  painter.drawPixmap(0, 0, width(), height(), m_background);
}
