#include "downloadedwidget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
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

#include "Download/format/formatwidget.h"
#include "Preferences/preferences.h"
#include "common/deletetipdialog.h"
#include "common/filechooser.h"
#include "common/messagebox.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "listactions.h"
#include "videoconvertbar.h"

namespace {
QString image(const QString& name) { return QIAnyUtil::getResourcePath() + "/image/" + name; }

void setColours(QWidget* w, const QColor& text) {
  QPalette p = w->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) p.setColor(g, QPalette::WindowText, text);
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  w->setPalette(p);
}
}  // namespace

void Ui_DownloadedWidget::setupUi(QWidget* form) {
  if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("DownloadedWidget"));
  form->resize(756, 498);
  QFont font;
  font.setFamily(QStringLiteral("Arial"));
  form->setFont(font);
  form->setMouseTracking(true);

  verticalLayoutWidget = new QWidget(form);
  verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
  m_verticalLayout = new QVBoxLayout(verticalLayoutWidget);
  m_verticalLayout->setObjectName(QStringLiteral("m_verticalLayout"));
  m_verticalLayout->setSpacing(0);
  m_verticalLayout->setContentsMargins(0, 0, 0, 0);

  scrollArea = new QScrollArea(verticalLayoutWidget);
  scrollArea->setObjectName(QStringLiteral("scrollArea"));
  scrollArea->setMouseTracking(true);
  scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setWidgetResizable(true);
  scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
  m_scrollAreaWidget = new QWidget();
  m_scrollAreaWidget->setObjectName(QStringLiteral("m_scrollAreaWidget"));
  m_scrollAreaWidget->setMouseTracking(true);
  verticalLayoutWidget_2 = new QWidget(m_scrollAreaWidget);
  verticalLayoutWidget_2->setObjectName(QStringLiteral("verticalLayoutWidget_2"));
  m_ConvertLayout = new QVBoxLayout(verticalLayoutWidget_2);
  m_ConvertLayout->setObjectName(QStringLiteral("m_ConvertLayout"));
  m_ConvertLayout->setSpacing(0);
  m_ConvertLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout = new QVBoxLayout();
  m_listLayout->setObjectName(QStringLiteral("m_listLayout"));
  m_listLayout->setSpacing(0);
  m_ConvertLayout->addLayout(m_listLayout);
  m_ConvertLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  m_labelMeg = new QLabel(m_scrollAreaWidget);
  m_labelMeg->setObjectName(QStringLiteral("m_labelMeg"));
  m_labelMeg->resize(451, 31);
  QFont megFont(QStringLiteral("Arial"));
  megFont.setPointSize(12);
  megFont.setWeight(75);
  m_labelMeg->setFont(megFont);
  setColours(m_labelMeg, QColor(36, 134, 159));
  scrollArea->setWidget(m_scrollAreaWidget);
  m_verticalLayout->addWidget(scrollArea);

  gridLayout = new QGridLayout();
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  gridLayout->setSpacing(0);
  gridLayout->setContentsMargins(10, -1, 10, -1);
  gridLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Minimum), 0, 0);
  m_btnBigDisplay = new QImageButton(verticalLayoutWidget);
  m_btnBigDisplay->setObjectName(QStringLiteral("m_btnBigDisplay"));
  gridLayout->addWidget(m_btnBigDisplay, 1, 0);
  gridLayout->addItem(new QSpacerItem(11, 12, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 1);
  m_btnSmallDisplay = new QImageButton(verticalLayoutWidget);
  m_btnSmallDisplay->setObjectName(QStringLiteral("m_btnSmallDisplay"));
  gridLayout->addWidget(m_btnSmallDisplay, 1, 2);
  gridLayout->addItem(new QSpacerItem(70, 20, QSizePolicy::Minimum, QSizePolicy::Minimum), 1, 3);
  m_searchEdit = new QLineEdit(verticalLayoutWidget);
  m_searchEdit->setObjectName(QStringLiteral("m_searchEdit"));
  m_searchEdit->setFixedWidth(144);
  gridLayout->addWidget(m_searchEdit, 1, 4);
  gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 5);
  m_labTotalCount = new QLabel(verticalLayoutWidget);
  m_labTotalCount->setObjectName(QStringLiteral("m_labTotalCount"));
  m_labTotalCount->setFont(QFont(QStringLiteral("Tahoma")));
  setColours(m_labTotalCount, QColor(0, 55, 66));
  gridLayout->addWidget(m_labTotalCount, 1, 6);
  gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Minimum), 1, 7);
  gridLayout->addItem(new QSpacerItem(20, 7, QSizePolicy::Minimum, QSizePolicy::Minimum), 2, 0);
  m_verticalLayout->addLayout(gridLayout);
  retranslateUi(form);
}

void Ui_DownloadedWidget::retranslateUi(QWidget* form) {
  auto tr = [](const char* text) { return QCoreApplication::translate("DownloadedWidget", text); };
  form->setWindowTitle(tr("Form"));
  m_labelMeg->setText(tr("Oops! No videos found. Please try again with other words."));
  m_btnBigDisplay->setText(tr("PushButton"));
  m_btnSmallDisplay->setText(tr("PushButton"));
  m_labTotalCount->setText(tr("TextLabel"));
}

DownloadedWidget::DownloadedWidget(QWidget* parent, Prompter* prompter)
    : QWidget(parent),
      m_listFile(MediaListFile::downloadedListPath(), true),
      m_prompter(prompter ? prompter : appPrompter()) {
  setupUi(this);
  setLayout(m_verticalLayout);
  setMouseTracking(true);
  scrollArea->setFrameShape(QFrame::NoFrame);
  QPalette white = m_scrollAreaWidget->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    white.setColor(g, QPalette::Window, QColor(255, 255, 255));
  m_scrollAreaWidget->setPalette(white);
  m_scrollAreaWidget->setAutoFillBackground(true);
  m_scrollAreaWidget->setLayout(m_ConvertLayout);
  InitBtn();
  InitMenu();
  InitConnect();
  // A conversion still running when the program ends leaves nothing behind.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &DownloadedWidget::stopAllConversions);
}

DownloadedWidget::~DownloadedWidget() {
  delete m_footer;
  delete m_searchIcon;
  qDeleteAll(m_allRows);  // each row's job removes its partial output
  m_allRows.clear();
  m_visibleRows.clear();
}

void DownloadedWidget::setPrompter(Prompter* prompter) {
  m_prompter = prompter ? prompter : silentPrompter();
  for (VideoConvertBar* row : m_allRows) row->setPrompter(m_prompter);
}

void DownloadedWidget::setFormatChooser(QWidget* chooser) {
  if (m_formatChooser) disconnect(m_formatChooser, nullptr, this, nullptr);
  m_formatChooser = chooser;
  if (chooser) connect(chooser, SIGNAL(emitChooseFormat(QString)), this, SLOT(StartToConvertVideo(QString)));
}

void DownloadedWidget::InitBtn() {
  m_footer = new QPixmap(image("FOOT_2.png"));
  m_searchIcon = new QPixmap(image("search_image.png"));
  m_btnBigDisplay->setBtnImage(image("lliebiao_btn.png"));
  m_btnSmallDisplay->setBtnImage(image("lliebiao2_btn.png"));
  m_btnBigDisplay->setToolTip(QStringLiteral("Medium Icons "));
  m_btnSmallDisplay->setToolTip(QStringLiteral("List"));
  m_btnBigDisplay->setEnabled(false);
  m_labelMeg->hide();
}

void DownloadedWidget::InitMenu() {
  m_menu = new QMenu(this);
  m_actPlay = m_menu->addAction(QStringLiteral("Play"));
  m_actConvert = m_menu->addAction(QStringLiteral("Convert"));
  m_actRename = m_menu->addAction(QStringLiteral("Rename"));
  m_menu->addSeparator();
  m_actDelete = m_menu->addAction(QStringLiteral("Delete"));
  m_actDeleteAll = m_menu->addAction(QStringLiteral("Delete ALL"));
  m_menu->addSeparator();
  m_actCopyUrl = m_menu->addAction(QStringLiteral("Copy URL"));
  m_actSourcePage = m_menu->addAction(QStringLiteral("Go to Source Page"));
  m_actOpenFolder = m_menu->addAction(QStringLiteral("Open the downloaded folder"));
  m_menu->addSeparator();
  m_actImport = m_menu->addAction(QStringLiteral("Import"));
  m_actClearInvalid = m_menu->addAction(QStringLiteral("Clear invalid files"));
  m_menu->addSeparator();
}

void DownloadedWidget::InitConnect() {
  m_searchEdit->setStyleSheet(QStringLiteral("QLineEdit {background-color:transparent;border:none}"));
  connect(m_btnBigDisplay, SIGNAL(clicked()), this, SLOT(OnBtnBigDisplay()));
  connect(m_btnSmallDisplay, SIGNAL(clicked()), this, SLOT(OnBtnSmallDisplay()));
  connect(m_searchEdit, SIGNAL(textChanged(QString)), this, SLOT(SearchTextChanged(QString)));
  connect(m_actPlay, SIGNAL(triggered()), this, SLOT(OnACtionPlay()));
  connect(m_actConvert, SIGNAL(triggered()), this, SLOT(OnACtionConvert()));
  connect(m_actRename, SIGNAL(triggered()), this, SLOT(OnACtionRename()));
  connect(m_actDelete, SIGNAL(triggered()), this, SLOT(OnACtionDelete()));
  connect(m_actDeleteAll, SIGNAL(triggered()), this, SLOT(OnACtionDeleteAll()));
  connect(m_actCopyUrl, SIGNAL(triggered()), this, SLOT(OnACtionCopyURL()));
  connect(m_actSourcePage, SIGNAL(triggered()), this, SLOT(OnACtionTOSourcePage()));
  connect(m_actOpenFolder, SIGNAL(triggered()), this, SLOT(OnACtionOpenFolder()));
  connect(m_actImport, SIGNAL(triggered()), this, SLOT(OnACtionImport()));
  connect(m_actClearInvalid, SIGNAL(triggered()), this, SLOT(OnACtionClearInvalidFile()));
}

QAction* DownloadedWidget::action(const QString& text) const {
  for (QAction* a : m_menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

void DownloadedWidget::setCountLabel(int count) {
  m_labTotalCount->setText(QString("%1%2%3").arg(QStringLiteral("Total: ")).arg(count).arg(QStringLiteral(" Video(s)")));
}

VideoConvertBar* DownloadedWidget::makeRow(const QString& path, const QString& url) {
  auto* row = new VideoConvertBar(m_scrollAreaWidget);
  m_allRows.append(row);
  row->setPrompter(m_prompter);
  row->setVideoPath(path);
  row->setURL(url);
  connect(row, SIGNAL(emitMousePress()), this, SLOT(respondMouseStateEmit()));
  connect(row, SIGNAL(emitDelete()), this, SLOT(respondDeleteEmit()));
  connect(row, SIGNAL(emitVideoPlay(QString)), this, SLOT(respondVideoPlayEmit(QString)));
  connect(row, SIGNAL(emitConvert()), this, SLOT(respondConvert()));
  connect(row, SIGNAL(emitshowTreeMenu()), this, SLOT(respondShowTreeMenu()));
  connect(row, SIGNAL(emitConvertedVideo(QString)), this, SIGNAL(emitVideo(QString)));
  return row;
}

void DownloadedWidget::InitVideoConbarList() {
  for (const MediaListFile::Item& item : m_listFile.load()) {
    VideoConvertBar* row = makeRow(item.filepath, item.url);
    m_listLayout->addWidget(row);
  }
  emit emitDownedCount(m_allRows.size());
  m_visibleRows = m_allRows;
  setCountLabel(m_allRows.size());
}

void DownloadedWidget::addNewItemBar(QString path, QString url) {
  VideoConvertBar* row = makeRow(path, url);
  row->setBarHeightMAX(m_large);
  m_listLayout->addWidget(row);
  SearchTextChanged(m_searchText);
  emit emitDownedCount(m_allRows.size());
  if (m_allRows.size() == 1) emit emitChangeShowWindow();
  m_listFile.add({path, url});
}

void DownloadedWidget::deleteXml(QString path, bool whole) {
  if (whole)
    m_listFile.removeAll();
  else
    m_listFile.removeFirst(path);
}

void DownloadedWidget::AddDragFiles(QStringList files) {
  QStringList fresh;
  for (const QString& file : files) {
    bool listed = false;
    for (VideoConvertBar* row : m_allRows) listed = listed || row->getVideoPath() == file;
    if (!listed) fresh << file;
  }
  for (const QString& file : fresh) addNewItemBar(file, QString());
}

void DownloadedWidget::respondConvert() {
  auto* row = qobject_cast<VideoConvertBar*>(sender());
  if (!row) return;
  showChooserFor(row, 1);
}

void DownloadedWidget::showChooserFor(VideoConvertBar* row, int xOffset) {
  m_target = row;
  // The process's one chooser is taken when first needed, so its catalogue
  // is read (and any trouble with it told) when the user asks to convert.
  if (!m_formatChooser) setFormatChooser(FormatWidget::getFormatWidget(this, m_prompter));
  if (!m_formatChooser) return;
  const QPoint g = mapToGlobal(QPoint(0, 0));
  const int wc = m_formatChooser->width();
  m_formatChooser->move(g.x() + width() - wc + xOffset, g.y());
  m_formatChooser->resize(wc, height() - 40);
  m_formatChooser->show();
}

void DownloadedWidget::StartToConvertVideo(QString FormatName) {
  if (m_target) m_target->StartToConvertVideo(FormatName);
}

void DownloadedWidget::respondMouseStateEmit() {
  auto* row = qobject_cast<VideoConvertBar*>(sender());
  if (!row) return;
  if (m_selected && m_visibleRows.contains(m_selected) && m_selected != row) m_selected->setMouseState(0);
  m_selected = row;
}

void DownloadedWidget::respondDeleteEmit() {
  m_pendingDelete = qobject_cast<VideoConvertBar*>(sender());
  askDelete(1);
}

void DownloadedWidget::respondVideoPlayEmit(QString path) { listactions::play(path); }

void DownloadedWidget::respondShowTreeMenu() {
  if (!m_selected) return;
  const bool hasUrl = !m_selected->getURL().isEmpty();
  const int state = m_selected->getConvertState();
  const bool idle = state == VideoConvertBar::Idle || state == VideoConvertBar::Finished;
  m_actCopyUrl->setEnabled(hasUrl);
  m_actSourcePage->setEnabled(hasUrl);
  m_actConvert->setEnabled(idle);
  m_actRename->setEnabled(idle);
  for (QAction* a : {m_actPlay, m_actDelete, m_actDeleteAll, m_actOpenFolder, m_actImport, m_actClearInvalid})
    a->setEnabled(true);
  m_menu->popup(QCursor::pos());
}

void DownloadedWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::RightButton) return;
  for (QAction* a : {m_actPlay, m_actConvert, m_actRename, m_actDelete, m_actCopyUrl, m_actSourcePage,
                     m_actOpenFolder})
    a->setEnabled(false);
  for (QAction* a : {m_actDeleteAll, m_actImport, m_actClearInvalid}) a->setEnabled(true);
  m_menu->popup(QCursor::pos());
}

void DownloadedWidget::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void DownloadedWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int W = width(), H = height();
  if (m_footer && !m_footer->isNull()) painter.drawPixmap(QRect(0, H - 49, W, 49), *m_footer);
  if (m_searchIcon && !m_searchIcon->isNull()) painter.drawPixmap(101, H - 37, *m_searchIcon);
  m_labelMeg->move((m_scrollAreaWidget->width() - m_labelMeg->width()) / 2,
                   (m_scrollAreaWidget->height() - m_labelMeg->height()) / 2);
}

void DownloadedWidget::askDelete(int kind) {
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

void DownloadedWidget::Delete(int kind) {
  if (kind == 1)
    OnBarbtnDelete();
  else if (kind == 2)
    ActionDeleteBar();
  else
    ActionDeleteALL();
}

// Takes a row off the page; it is destroyed once the current event is over,
// since the delete may have come from one of its own signals.
void DownloadedWidget::removeRow(VideoConvertBar* row, bool fromFile) {
  m_listLayout->removeWidget(row);
  row->hide();
  if (m_selected == row) m_selected = nullptr;
  if (m_target == row) m_target = nullptr;
  if (fromFile) deleteXml(row->getVideoPath(), false);
  m_allRows.removeOne(row);
  m_visibleRows.removeOne(row);
  row->deleteLater();
}

void DownloadedWidget::OnBarbtnDelete() {
  VideoConvertBar* row = m_pendingDelete;
  m_pendingDelete = nullptr;
  if (row && m_visibleRows.contains(row)) {
    m_selected = nullptr;
    removeRow(row, true);
  }
  emit emitDownedCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
  if (m_visibleRows.isEmpty()) SearchTextChanged(m_searchText);
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
}

void DownloadedWidget::ActionDeleteBar() {
  VideoConvertBar* row = m_selected;
  if (row && m_visibleRows.contains(row)) {
    m_selected = nullptr;
    removeRow(row, true);
  }
  emit emitDownedCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
  if (m_visibleRows.isEmpty()) SearchTextChanged(m_searchText);
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
}

void DownloadedWidget::ActionDeleteALL() {
  m_selected = nullptr;
  if (m_visibleRows.size() == m_allRows.size()) {
    for (VideoConvertBar* row : QList<VideoConvertBar*>(m_allRows)) removeRow(row, false);
    emit emitDownedCount(0);
    emit emitChangeShowWindow();
    deleteXml(QString(), true);
    setCountLabel(0);
    return;
  }
  for (VideoConvertBar* row : QList<VideoConvertBar*>(m_visibleRows)) removeRow(row, true);
  emit emitDownedCount(m_allRows.size());
  SearchTextChanged(m_searchText);
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
}

void DownloadedWidget::SearchTextChanged(QString text) {
  m_searchText = text;
  m_visibleRows.clear();
  for (VideoConvertBar* row : m_allRows) {
    const bool match = row->getVideoName().contains(text, Qt::CaseInsensitive);
    row->setVisible(match);
    if (match) m_visibleRows.append(row);
  }
  emit emitDownedCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
  m_labelMeg->setVisible(m_visibleRows.isEmpty());
}

void DownloadedWidget::OnBtnBigDisplay() {
  m_large = true;
  m_btnBigDisplay->setEnabled(false);
  m_btnSmallDisplay->setEnabled(true);
  for (VideoConvertBar* row : m_allRows) row->setBarHeightMAX(true);
}

void DownloadedWidget::OnBtnSmallDisplay() {
  m_large = false;
  m_btnSmallDisplay->setEnabled(false);
  m_btnBigDisplay->setEnabled(true);
  for (VideoConvertBar* row : m_allRows) row->setBarHeightMAX(false);
}

void DownloadedWidget::OnACtionPlay() {
  if (m_selected) listactions::play(m_selected->getVideoPath());
}

void DownloadedWidget::OnACtionConvert() {
  if (m_selected) showChooserFor(m_selected, 0);
}

void DownloadedWidget::OnACtionRename() {
  if (m_selected) m_selected->OnBtnEdit();
}

void DownloadedWidget::OnACtionDelete() { askDelete(2); }
void DownloadedWidget::OnACtionDeleteAll() { askDelete(3); }

void DownloadedWidget::OnACtionCopyURL() {
  if (m_selected) QApplication::clipboard()->setText(m_selected->getURL(), QClipboard::Clipboard);
}

void DownloadedWidget::OnACtionTOSourcePage() {
  if (m_selected) listactions::openSourcePage(m_selected->getURL());
}

void DownloadedWidget::OnACtionOpenFolder() {
  if (m_selected) listactions::openFolderOf(m_selected->getVideoPath());
}

void DownloadedWidget::OnACtionImport() {
  const QStringList files = fileChooser()->openFileNames(this, QString(), QStringLiteral("."), QStringLiteral("*.*"));
  for (const QString& file : files) addNewItemBar(file, QString());
  emit emitDownedCount(m_allRows.size());
  setCountLabel(m_visibleRows.size());
}

void DownloadedWidget::OnACtionClearInvalidFile() {
  for (int i = m_allRows.size() - 1; i >= 0; --i) {
    VideoConvertBar* row = m_allRows[i];
    if (!QFileInfo(row->getVideoPath()).isFile()) removeRow(row, false);
  }
  emit emitDownedCount(m_allRows.size());
  if (m_allRows.isEmpty()) emit emitChangeShowWindow();
  setCountLabel(m_visibleRows.size());
}

void DownloadedWidget::stopAllConversions() {
  for (VideoConvertBar* row : m_allRows) row->cancelConversion();
}
