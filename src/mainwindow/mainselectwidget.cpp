#include "mainselectwidget.h"

#include <QBoxLayout>

#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downloadedwidget.h"
#include "Download/downloading/downloadheadwidget.h"
#include "Download/downloading/downloadingwidget.h"
#include "Download/downloading/pasteurlwidget.h"
#include "common/messagebox.h"

using downloadarea::Page;

MainSelectWidget::MainSelectWidget(QWidget* parent) : QWidget(parent), m_prompter(appPrompter()) {
  setObjectName(QStringLiteral("MainSelectWidget"));
  resize(758, 576);
  setMouseTracking(true);
  m_verticalLayout = new QVBoxLayout(this);
  m_verticalLayout->setObjectName(QStringLiteral("m_verticalLayout"));
  m_verticalLayout->setSpacing(0);
  m_verticalLayout->setContentsMargins(0, 0, 0, 0);
  m_exitSequence = new ExitSequence(this, this);
  connect(m_exitSequence, SIGNAL(emitWebviewCloseOK()), this, SIGNAL(emitWebviewCloseOK()));
  InitContrl();
  InitConnect();
}

MainSelectWidget::~MainSelectWidget() {
  delete m_exitSequence;
  m_curShowWidget = nullptr;
  // The pages go before the exit sequence that may still point at this host.
  for (QWidget* page : m_webWidgetList) delete page;
  m_webWidgetList.clear();
}

void MainSelectWidget::InitContrl() {
  // The container of the download area's pages, which also takes dropped
  // files; the page shown is chosen by ChanceShowDownWidget.
  m_centreWidget = new DownCentreWidget(this);
  m_centreWidget->setMouseTracking(true);
  m_centreLayout = m_centreWidget->pageLayout();
  addDownloadAreaWidget(m_centreWidget, false);

  plugDownloadPage();
  plugMediaLists();
  plugOnlineArea();

  // The download area is the one shown at start, with the empty-list page.
  for (QWidget* w : m_onlineAreaWidgets) w->hide();
  m_onlineShown = false;
  if (QWidget* empty = m_downloadPages[int(Page::Empty)]) {
    empty->show();
    m_curShowWidget = empty;
  }
}

void MainSelectWidget::InitConnect() {
  // The lists announce their counts when they load, so they are loaded after
  // the count connections stand; the browser is wired after that.
  loadPersistedLists();
}

void MainSelectWidget::plugDownloadPage() {
  m_headWidget = new DownloadHeadWidget(this);
  addDownloadAreaWidget(m_headWidget, true);
  m_pasteWidget = new PasteURLWidget(this);
  setDownloadPage(Page::Empty, m_pasteWidget);
  m_downloadingWidget = new DownloadingWidget(this);
  m_downloadingWidget->setPrompter(m_prompter);
  setDownloadPage(Page::Downloading, m_downloadingWidget);

  connect(m_headWidget, SIGNAL(emitShowWindow()), this, SLOT(ChanceShowDownWidget()));
  connect(m_headWidget, SIGNAL(emitAddDowningBar(QString)), m_downloadingWidget,
          SLOT(AddDowningBar(QString)));
  connect(m_downloadingWidget, SIGNAL(emitChangeShowWindow()), this, SLOT(ChanceShowDownWidget()));
  connect(m_downloadingWidget, SIGNAL(emitDowningCount(int)), this, SLOT(setDowningCount(int)));
  // The finished file (emitOkBarInfo), imported files (emitAddFiles) and
  // dropped files (emitDragFiles) go to the downloaded list, plugged in by
  // plugMediaLists.
}

void MainSelectWidget::plugMediaLists() {
  auto* downloaded = new DownloadedWidget(m_centreWidget, m_prompter);
  auto* converted = new ConvertedWidget(m_centreWidget);
  converted->setPrompter(m_prompter);
  setDownloadPage(Page::Downloaded, downloaded);
  setDownloadPage(Page::Converted, converted);

  if (m_downloadingWidget)
    connect(m_downloadingWidget, SIGNAL(emitOkBarInfo(QString,QString)), downloaded,
            SLOT(addNewItemBar(QString,QString)));
  if (m_pasteWidget)
    connect(m_pasteWidget, SIGNAL(emitAddFiles(QStringList)), downloaded, SLOT(AddDragFiles(QStringList)));
  connect(m_centreWidget, SIGNAL(emitDragFiles(QStringList)), downloaded, SLOT(AddDragFiles(QStringList)));
  connect(downloaded, SIGNAL(emitVideo(QString)), converted, SLOT(AddNewItemBar(QString)));
  connect(downloaded, SIGNAL(emitDownedCount(int)), this, SLOT(setDownedCount(int)));
  connect(converted, SIGNAL(emitConvertCount(int)), this, SLOT(setConvertedCount(int)));
  connect(downloaded, SIGNAL(emitChangeShowWindow()), this, SLOT(ChanceShowDownWidget()));
  connect(converted, SIGNAL(emitChangeShowWindow()), this, SLOT(ChanceShowDownWidget()));
}

void MainSelectWidget::loadPersistedLists() {
  if (auto* downloaded = qobject_cast<DownloadedWidget*>(m_downloadPages[int(Page::Downloaded)]))
    downloaded->InitVideoConbarList();
  if (auto* converted = qobject_cast<ConvertedWidget*>(m_downloadPages[int(Page::Converted)]))
    converted->InitVideoList();
  if (m_downloadingWidget) m_downloadingWidget->InitDownloadTask();
}

void MainSelectWidget::plugOnlineArea() {
  // Filled by the online browser.
}

QString MainSelectWidget::selectedListTab() const {
  return m_headWidget ? m_headWidget->getNotEnableBtnName() : QString();
}

int MainSelectWidget::selectedListCount(const QString& tab) const {
  return m_headWidget ? m_headWidget->getFileCount(tab) : 0;
}

void MainSelectWidget::setEmptyPagePicture(const QString& tab) {
  if (m_pasteWidget) m_pasteWidget->setBackgroundImage(tab);
}

void MainSelectWidget::setDownloadPage(Page slot, QWidget* page) {
  const int index = int(slot);
  m_downloadPages[index] = page;
  page->hide();
  // Keep the centre container's layout in slot order whatever order the
  // pages arrive in; anything the container put there first stays first.
  int before = 0;
  for (int i = index + 1; i < downloadarea::kPageCount; ++i)
    if (m_downloadPages[i]) ++before;
  m_centreLayout->insertWidget(m_centreLayout->count() - before, page);
}

void MainSelectWidget::addDownloadAreaWidget(QWidget* w, bool header) {
  m_downloadAreaWidgets.append(w);
  if (header)
    m_verticalLayout->insertWidget(0, w);
  else
    m_verticalLayout->insertWidget(m_downloadAreaWidgets.size() - 1, w);
}

void MainSelectWidget::addOnlineAreaWidget(QWidget* w) {
  m_onlineAreaWidgets.append(w);
  m_verticalLayout->addWidget(w);
  if (!m_onlineShown) w->hide();
}

void MainSelectWidget::OnBtnDownload() {
  m_onlineShown = false;
  for (QWidget* w : m_onlineAreaWidgets) w->hide();
  for (QWidget* w : m_downloadAreaWidgets) w->show();
}

void MainSelectWidget::OnBtnOnline() {
  m_onlineShown = true;
  for (QWidget* w : m_downloadAreaWidgets) w->hide();
  for (QWidget* w : m_onlineAreaWidgets) w->show();
}

void MainSelectWidget::ChanceShowDownWidget() {
  if (m_curShowWidget) m_curShowWidget->hide();
  m_curShowWidget = nullptr;
  const QString tab = selectedListTab();
  const Page page = downloadarea::pageFor(tab, selectedListCount(tab));
  if (page == Page::Empty) setEmptyPagePicture(tab);
  // A page that does not exist yet shows nothing.
  if (QWidget* shown = m_downloadPages[int(page)]) {
    shown->show();
    m_curShowWidget = shown;
  }
}

void MainSelectWidget::setDowningCount(int count) {
  if (m_headWidget) m_headWidget->setDowningCount(count);
}

void MainSelectWidget::setDownedCount(int count) {
  if (m_headWidget) m_headWidget->setDownedCount(count);
}

void MainSelectWidget::setConvertedCount(int count) {
  if (m_headWidget) m_headWidget->setConvertCount(count);
}

bool MainSelectWidget::MainWindowExit() {
  m_exitSequence->MainWindowExit();
  return true;
}

void MainSelectWidget::stopDownloads() {
  if (m_downloadingWidget) m_downloadingWidget->MainWindowExit();
}

int MainSelectWidget::openPageCount() const { return m_webWidgetList.size(); }

void MainSelectWidget::deleteLastPage() {
  if (m_webWidgetList.isEmpty()) return;
  QWidget* page = m_webWidgetList.takeLast();
  if (m_curShowWidget == page) m_curShowWidget = nullptr;
  delete page;
}
