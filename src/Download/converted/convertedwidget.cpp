#include "convertedwidget.h"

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
#include <QPixmap>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "Download/downloaded/listactions.h"
#include "Preferences/preferences.h"
#include "common/deletetipdialog.h"
#include "common/messagebox.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "convertedbar.h"

namespace {
QString image(const QString& name) { return QIAnyUtil::getResourcePath() + "/image/" + name; }

void setColours(QWidget* w, const QColor& text) {
  QPalette p = w->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) p.setColor(g, QPalette::WindowText, text);
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  w->setPalette(p);
}
}  // namespace

void Ui_ConvertedWidget::setupUi(QWidget* form) {
  if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("ConvertedWidget"));
  form->resize(739, 343);
  form->setMouseTracking(true);
  verticalLayoutWidget_4 = new QWidget(form);
  verticalLayoutWidget_4->setObjectName(QStringLiteral("verticalLayoutWidget_4"));
  verticalLayoutWidget_4->setGeometry(QRect(100, 100, 561, 181));
  m_verticalLayout = new QVBoxLayout(verticalLayoutWidget_4);
  m_verticalLayout->setObjectName(QStringLiteral("m_verticalLayout"));
  m_verticalLayout->setSpacing(0);
  m_verticalLayout->setContentsMargins(0, 0, 0, 0);
  scrollArea = new QScrollArea(verticalLayoutWidget_4);
  scrollArea->setObjectName(QStringLiteral("scrollArea"));
  scrollArea->setMouseTracking(true);
  scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setWidgetResizable(true);
  scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
  m_scrollAreaWidget = new QWidget();
  m_scrollAreaWidget->setObjectName(QStringLiteral("m_scrollAreaWidget"));
  m_scrollAreaWidget->setGeometry(QRect(0, 0, 557, 135));
  m_scrollAreaWidget->setMouseTracking(true);
  verticalLayoutWidget_5 = new QWidget(m_scrollAreaWidget);
  verticalLayoutWidget_5->setObjectName(QStringLiteral("verticalLayoutWidget_5"));
  verticalLayoutWidget_5->setGeometry(QRect(90, 40, 301, 81));
  listLayout = new QVBoxLayout(verticalLayoutWidget_5);
  listLayout->setObjectName(QStringLiteral("listLayout"));
  listLayout->setSpacing(0);
  listLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout = new QVBoxLayout();
  m_listLayout->setObjectName(QStringLiteral("m_listLayout"));
  m_listLayout->setSpacing(0);
  listLayout->addLayout(m_listLayout);
  listLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  m_labelMeg = new QLabel(m_scrollAreaWidget);
  m_labelMeg->setObjectName(QStringLiteral("m_labelMeg"));
  m_labelMeg->setGeometry(QRect(60, 0, 451, 31));
  QFont megFont(QStringLiteral("Arial"));
  megFont.setPointSize(12);
  megFont.setBold(true);
  m_labelMeg->setFont(megFont);
  setColours(m_labelMeg, QColor(36, 134, 159));
  scrollArea->setWidget(m_scrollAreaWidget);
  m_verticalLayout->addWidget(scrollArea);

  gridLayout = new QGridLayout();
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  gridLayout->setSpacing(0);
  gridLayout->setContentsMargins(10, -1, 10, -1);
  gridLayout->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Minimum), 0, 0);
  m_btnBigDisplay = new QImageButton(verticalLayoutWidget_4);
  m_btnBigDisplay->setObjectName(QStringLiteral("m_btnBigDisplay"));
  gridLayout->addWidget(m_btnBigDisplay, 1, 0);
  gridLayout->addItem(new QSpacerItem(11, 20, QSizePolicy::Minimum, QSizePolicy::Minimum), 1, 1);
  m_btnSmallDisplay = new QImageButton(verticalLayoutWidget_4);
  m_btnSmallDisplay->setObjectName(QStringLiteral("m_btnSmallDisplay"));
  gridLayout->addWidget(m_btnSmallDisplay, 1, 2);
  gridLayout->addItem(new QSpacerItem(70, 20, QSizePolicy::Minimum, QSizePolicy::Minimum), 1, 3);
  m_searchEdit = new QLineEdit(verticalLayoutWidget_4);
  m_searchEdit->setObjectName(QStringLiteral("m_searchEdit"));
  m_searchEdit->setFixedWidth(144);
  m_searchEdit->setFont(QFont(QStringLiteral("Tahoma")));
  setColours(m_searchEdit, QColor(0, 55, 66));
  gridLayout->addWidget(m_searchEdit, 1, 4);
  gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 5);
  m_labTotalCount = new QLabel(verticalLayoutWidget_4);
  m_labTotalCount->setObjectName(QStringLiteral("m_labTotalCount"));
  m_labTotalCount->setFont(QFont(QStringLiteral("Tahoma")));
  setColours(m_labTotalCount, QColor(0, 55, 66));
  gridLayout->addWidget(m_labTotalCount, 1, 6);
  gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Minimum), 1, 7);
  gridLayout->addItem(new QSpacerItem(20, 7, QSizePolicy::Minimum, QSizePolicy::Minimum), 2, 0);
  m_verticalLayout->addLayout(gridLayout);
  retranslateUi(form);
}

void Ui_ConvertedWidget::retranslateUi(QWidget* form) {
  auto tr = [](const char* text) { return QCoreApplication::translate("ConvertedWidget", text); };
  form->setWindowTitle(tr("Form"));
  m_labelMeg->setText(tr("Oops! No videos found. Please try again with other words."));
  m_btnBigDisplay->setText(tr("PushButton"));
  m_btnSmallDisplay->setText(tr("PushButton"));
  m_labTotalCount->setText(tr("TextLabel"));
}

ConvertedWidget::ConvertedWidget(QWidget* parent)
    : QWidget(parent), m_listFile(MediaListFile::convertedListPath(), false), m_prompter(appPrompter()) {
  setupUi(this);
  setLayout(m_verticalLayout);
  setMouseTracking(true);
  m_scrollAreaWidget->setLayout(listLayout);
  scrollArea->setFrameStyle(0);
  QPalette white = m_scrollAreaWidget->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    white.setColor(g, QPalette::Window, QColor(255, 255, 255, 255));
  m_scrollAreaWidget->setPalette(white);
  m_scrollAreaWidget->setAutoFillBackground(true);

  m_footer = new QPixmap(image("FOOT_2.png"));
  m_searchIcon = new QPixmap(image("search_image.png"));
  m_btnBigDisplay->setBtnImage(image("lliebiao_btn.png"));
  m_btnBigDisplay->setToolTip(QStringLiteral("Medium Icons "));
  m_btnSmallDisplay->setBtnImage(image("lliebiao2_btn.png"));
  m_btnSmallDisplay->setToolTip(QStringLiteral("List"));
  m_btnBigDisplay->setEnabled(false);
  m_labelMeg->hide();

  m_menu = new QMenu(this);
  m_actPlay = m_menu->addAction(QStringLiteral("Play"));
  m_actRename = m_menu->addAction(QStringLiteral("Rename"));
  m_menu->addSeparator();
  m_actDelete = m_menu->addAction(QStringLiteral("Delete"));
  m_actDeleteAll = m_menu->addAction(QStringLiteral("Delete ALL"));
  m_menu->addSeparator();
  m_actOpenFolder = m_menu->addAction(QStringLiteral("Open the converted folder"));
  m_actClearInvalid = m_menu->addAction(QStringLiteral("Clear invalid files"));

  m_searchEdit->setStyleSheet(QStringLiteral("QLineEdit {background-color:transparent;border:none}"));
  connect(m_btnBigDisplay, SIGNAL(clicked()), this, SLOT(OnBtnBigDisplay()));
  connect(m_btnSmallDisplay, SIGNAL(clicked()), this, SLOT(OnBtnSmallDisplay()));
  connect(m_searchEdit, SIGNAL(textChanged(QString)), this, SLOT(SearchTextChanged(QString)));
  connect(m_actPlay, SIGNAL(triggered()), this, SLOT(OnACtionPlay()));
  connect(m_actRename, SIGNAL(triggered()), this, SLOT(OnACtionRename()));
  connect(m_actDelete, SIGNAL(triggered()), this, SLOT(OnACtionDelete()));
  connect(m_actDeleteAll, SIGNAL(triggered()), this, SLOT(OnACtionDeleteAll()));
  connect(m_actOpenFolder, SIGNAL(triggered()), this, SLOT(OnACtionOpenFolder()));
  connect(m_actClearInvalid, SIGNAL(triggered()), this, SLOT(OnACtionClearInvalidFile()));
}

ConvertedWidget::~ConvertedWidget() {
  delete m_footer;
  delete m_searchIcon;
  qDeleteAll(m_allRows);
  m_allRows.clear();
  m_visibleRows.clear();
}

void ConvertedWidget::setPrompter(Prompter* prompter) {
  m_prompter = prompter ? prompter : silentPrompter();
  for (ConvertedBar* row : m_allRows) row->setPrompter(m_prompter);
}

QAction* ConvertedWidget::action(const QString& text) const {
  for (QAction* a : m_menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

void ConvertedWidget::setCountLabel(int count) {
  m_labTotalCount->setText(QString("%1%2%3").arg(QStringLiteral("Total: ")).arg(count).arg(QStringLiteral(" Video(s)")));
}

ConvertedBar* ConvertedWidget::makeRow(const QString& path) {
  auto* row = new ConvertedBar(m_scrollAreaWidget);
  m_allRows.append(row);
  row->setPrompter(m_prompter);
  row->SetVideoPath(path);
  connect(row, SIGNAL(emitMousePress()), this, SLOT(respondMouseStateEmit()));
  connect(row, SIGNAL(emitDelete()), this, SLOT(respondDeleteEmit()));
  connect(row, SIGNAL(emitVideoPlay(QString)), this, SLOT(respondVideoPlayEmit(QString)));
  connect(row, SIGNAL(emitshowTreeMenu()), this, SLOT(respondShowTreeMenu()));
  return row;
}

void ConvertedWidget::InitVideoList() {
  for (const MediaListFile::Item& item : m_listFile.load()) {
    ConvertedBar* row = makeRow(item.filepath);
    m_listLayout->addWidget(row);
    m_visibleRows.append(row);
  }
  emit emitConvertCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
}

void ConvertedWidget::AddNewItemBar(QString fileName) {
  ConvertedBar* row = makeRow(fileName);
  row->setBarHeightMAX(m_large);
  m_listLayout->addWidget(row);
  SearchTextChanged(m_searchText);
  emit emitConvertCount(m_allRows.size());
  if (m_allRows.size() == 1) emit emitChangeShowWindow();
  m_listFile.add({fileName, QString()});
}

void ConvertedWidget::deleteXml(QString path, bool whole) {
  if (whole)
    m_listFile.removeAll();
  else
    m_listFile.removeFirst(path);
}

void ConvertedWidget::SearchTextChanged(QString text) {
  m_searchText = text;
  m_visibleRows.clear();
  for (ConvertedBar* row : m_allRows) {
    const bool match = row->getVideoName().contains(text, Qt::CaseSensitive);
    row->setVisible(match);
    if (match) m_visibleRows.append(row);
  }
  emit emitConvertCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
  m_labelMeg->setVisible(m_visibleRows.isEmpty());
}

void ConvertedWidget::OnBtnBigDisplay() {
  m_large = true;
  m_btnBigDisplay->setEnabled(false);
  m_btnSmallDisplay->setEnabled(true);
  for (ConvertedBar* row : m_allRows) row->setBarHeightMAX(true);
}

void ConvertedWidget::OnBtnSmallDisplay() {
  m_large = false;
  m_btnSmallDisplay->setEnabled(false);
  m_btnBigDisplay->setEnabled(true);
  for (ConvertedBar* row : m_allRows) row->setBarHeightMAX(false);
}

void ConvertedWidget::respondMouseStateEmit() {
  auto* row = qobject_cast<ConvertedBar*>(sender());
  if (!row) return;
  if (m_current && m_visibleRows.contains(m_current) && m_current != row) m_current->setMouseState(0);
  m_current = row;
}

void ConvertedWidget::respondDeleteEmit() {
  m_pendingDelete = qobject_cast<ConvertedBar*>(sender());
  askDelete(1);
}

void ConvertedWidget::respondVideoPlayEmit(QString path) { listactions::play(path); }

void ConvertedWidget::respondShowTreeMenu() {
  for (QAction* a : {m_actPlay, m_actRename, m_actDelete, m_actOpenFolder}) a->setEnabled(true);
  m_menu->popup(QCursor::pos());
}

void ConvertedWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::RightButton) return;
  for (QAction* a : {m_actPlay, m_actRename, m_actDelete, m_actOpenFolder}) a->setEnabled(false);
  m_menu->popup(QCursor::pos());
}

void ConvertedWidget::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void ConvertedWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int W = width(), H = height();
  if (m_footer && !m_footer->isNull()) painter.drawPixmap(QRect(0, H - 49, W, 49), *m_footer);
  if (m_searchIcon && !m_searchIcon->isNull()) painter.drawPixmap(101, H - 37, *m_searchIcon);
  m_labelMeg->move((m_scrollAreaWidget->width() - m_labelMeg->width()) / 2,
                   (m_scrollAreaWidget->height() - m_labelMeg->height()) / 2);
}

void ConvertedWidget::OnACtionPlay() {
  if (m_current) listactions::play(m_current->getVideoPath());
}

void ConvertedWidget::OnACtionRename() {
  if (m_current) m_current->OnBtnEdit();
}

void ConvertedWidget::OnACtionDelete() { askDelete(2); }
void ConvertedWidget::OnACtionDeleteAll() { askDelete(3); }

void ConvertedWidget::OnACtionOpenFolder() {
  if (m_current) listactions::openFolderOf(m_current->getVideoPath());
}

void ConvertedWidget::askDelete(int kind) {
  if (!Preferences::s_showDeleteWindow) {
    Delete(kind);
    return;
  }
  if (!m_deleteDialog) {
    m_deleteDialog = new DeleteTipDialog(this);
    connect(m_deleteDialog, SIGNAL(emitDelete(int)), this, SLOT(Delete(int)));
  }
  m_deleteDialog->setType(kind);
  m_deleteDialog->show();
}

void ConvertedWidget::Delete(int kind) {
  if (kind == 1)
    OnBarbtnDelete();
  else if (kind == 2)
    ActionDeleteBar();
  else
    ActionDeleteALL();
}

// The row goes once the current event is over: the request may have come
// from one of its own signals.
void ConvertedWidget::removeRow(ConvertedBar* row, bool fromFile) {
  m_listLayout->removeWidget(row);
  row->hide();
  if (m_current == row) m_current = nullptr;
  if (fromFile) deleteXml(row->getVideoPath(), false);
  m_allRows.removeOne(row);
  m_visibleRows.removeOne(row);
  row->deleteLater();
}

void ConvertedWidget::OnBarbtnDelete() {
  ConvertedBar* row = m_pendingDelete;
  m_pendingDelete = nullptr;
  if (!row) return;
  if (m_visibleRows.contains(row)) {
    m_current = nullptr;
    removeRow(row, true);
  }
  emit emitConvertCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
  if (m_visibleRows.isEmpty()) SearchTextChanged(m_searchText);
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
}

void ConvertedWidget::ActionDeleteBar() {
  ConvertedBar* row = m_current;
  if (row && m_visibleRows.contains(row)) {
    m_current = nullptr;
    removeRow(row, true);
  }
  emit emitConvertCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
  if (m_visibleRows.isEmpty()) SearchTextChanged(m_searchText);
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
}

void ConvertedWidget::ActionDeleteALL() {
  m_current = nullptr;
  if (m_visibleRows.size() == m_allRows.size()) {
    for (ConvertedBar* row : QList<ConvertedBar*>(m_allRows)) removeRow(row, false);
    emit emitConvertCount(0);
    emit emitChangeShowWindow();
    deleteXml(QString(), true);
    return;
  }
  for (ConvertedBar* row : QList<ConvertedBar*>(m_visibleRows)) removeRow(row, true);
  SearchTextChanged(m_searchText);
  emit emitConvertCount(m_allRows.size());
  setCountLabel(0);
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
}

void ConvertedWidget::OnACtionClearInvalidFile() {
  for (int i = m_allRows.size() - 1; i >= 0; --i) {
    ConvertedBar* row = m_allRows[i];
    if (!QFileInfo(row->getVideoPath()).isFile()) removeRow(row, false);
  }
  emit emitConvertCount(m_allRows.size());
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
  setCountLabel(m_visibleRows.size());
}
