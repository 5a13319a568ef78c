#include "mainselectwidget.h"

#include <QBoxLayout>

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
  // The container of the download area's pages; the page shown is chosen by
  // ChanceShowDownWidget.
  m_centreWidget = createCentreContainer();
  m_centreWidget->setMouseTracking(true);
  m_centreLayout = qobject_cast<QBoxLayout*>(m_centreWidget->layout());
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

QWidget* MainSelectWidget::createCentreContainer() {
  // The download page's drop area (DownCentreWidget) is the container here.
  QWidget* container = new QWidget(this);
  container->setObjectName(QStringLiteral("m_centreWidget"));
  auto* layout = new QHBoxLayout(container);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  return container;
}

void MainSelectWidget::plugDownloadPage() {
  // Filled by the download page.
}

void MainSelectWidget::plugMediaLists() {
  // Filled by the downloaded and converted lists.
}

void MainSelectWidget::loadPersistedLists() {
  // Filled by the lists (InitVideoConbarList, InitVideoList) and then the
  // download page (InitDownloadTask), in that order.
}

void MainSelectWidget::plugOnlineArea() {
  // Filled by the online browser.
}

QString MainSelectWidget::selectedListTab() const {
  // Answered by the download header (getNotEnableBtnName); no header, no tab.
  return QString();
}

int MainSelectWidget::selectedListCount(const QString& /*tab*/) const {
  // Answered by the download header (getFileCount).
  return 0;
}

void MainSelectWidget::setEmptyPagePicture(const QString& /*tab*/) {
  // The empty-list page picks its picture here (setBackgroundImage).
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

void MainSelectWidget::setDowningCount(int /*count*/) {
  // The download header shows it (setDowningCount).
}

void MainSelectWidget::setDownedCount(int /*count*/) {
  // The download header shows it (setDownedCount).
}

void MainSelectWidget::setConvertedCount(int /*count*/) {
  // The download header shows it (setConvertCount).
}

bool MainSelectWidget::MainWindowExit() {
  m_exitSequence->MainWindowExit();
  return true;
}

void MainSelectWidget::stopDownloads() {
  // The downloading list's own exit step runs here (MainWindowExit).
}

int MainSelectWidget::openPageCount() const { return m_webWidgetList.size(); }

void MainSelectWidget::deleteLastPage() {
  if (m_webWidgetList.isEmpty()) return;
  QWidget* page = m_webWidgetList.takeLast();
  if (m_curShowWidget == page) m_curShowWidget = nullptr;
  delete page;
}
