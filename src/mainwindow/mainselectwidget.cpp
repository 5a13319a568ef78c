/*
 * Stacks a download area and a browser area in one vertical layout and shows one by hiding the
 * other's widgets. The lists send their counts to the header, and ChanceShowDownWidget() asks the
 * header for the selected tab and its count to choose the page. In the browser, m_webWidgetList
 * holds the open pages in order of creation and m_curWebWidget the current one, or null while an
 * empty tab is shown. The same object answers the exit sequence, which takes pages from the end of
 * that list.
 */
#include "mainselectwidget.h"

#include <QBoxLayout>

#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downloadedwidget.h"
#include "Download/downloading/downloadheadwidget.h"
#include "Download/downloading/downloadingwidget.h"
#include "Download/downloading/pasteurlwidget.h"
#include "Online/onlinebottomwidget.h"
#include "Online/onlineheadtabwidget.h"
#include "Online/onlineheadtoolwidget.h"
#include "Online/onlinewebwidget.h"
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
  // The host is passed twice: as the ExitSteps to drive and as the QObject parent.
  m_exitSequence = new ExitSequence(this, this);
  connect(m_exitSequence, SIGNAL(emitWebviewCloseOK()), this, SIGNAL(emitWebviewCloseOK()));
  // InitConnect() uses the widgets that InitContrl() creates, so the order is fixed.
  InitContrl();
  InitConnect();
}

MainSelectWidget::~MainSelectWidget() {
  // The sequence's timer is its child and goes with it, so no later tick can call back into a
  // half-destroyed host.
  delete m_exitSequence;
  m_curShowWidget = nullptr;
  m_curWebWidget = nullptr;
  // The pages go before the exit sequence that may still point at this host.
  for (QWidget* page : m_webWidgetList) delete page;
  m_webWidgetList.clear();
  delete m_tabWidget;
  delete m_toolWidget;
  // The pages sit in this widget's page layout, so it goes after them; deleting it first could
  // take them along and leave the list with dangling pointers.
  delete m_bottomWidget;
}

void MainSelectWidget::InitContrl() {
  // The container of the download area's pages, which also takes dropped
  // files; the page shown is chosen by ChanceShowDownWidget.
  m_centreWidget = new DownCentreWidget(this);
  m_centreWidget->setMouseTracking(true);
  m_centreLayout = m_centreWidget->pageLayout();
  addDownloadAreaWidget(m_centreWidget, false);

  // plugMediaLists() connects to the paste and downloading widgets made by plugDownloadPage(), so
  // it must come second.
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

  // These connections are matched by text at run time: a signal or slot renamed without its string
  // here still compiles, but the connection fails with a warning.
  connect(m_tabWidget, SIGNAL(emitOnlyAddNewTab()), this, SLOT(OnAddWebTab()));
  connect(m_tabWidget, SIGNAL(emitTabChange(QWidget*)), this, SLOT(ChangewShowOnlineWidget(QWidget*)));
  connect(m_tabWidget, SIGNAL(emitTabClose(QWidget*)), this, SLOT(CloseOnlineWidget(QWidget*)));
  connect(m_toolWidget, SIGNAL(emitHomePage()), this, SLOT(OnHomePage()));
  connect(m_toolWidget, SIGNAL(emitAfterPage()), this, SLOT(OnAfterPage()));
  connect(m_toolWidget, SIGNAL(emitPrevPage()), this, SLOT(OnPrevPage()));
  connect(m_toolWidget, SIGNAL(emitRefreshPage()), this, SLOT(OnRefreshPage()));
  connect(m_toolWidget, SIGNAL(emitLoadUrl(QString)), this, SLOT(OnlineOpenUrl(QString)));
  connect(m_bottomWidget, SIGNAL(OpenUrl(QString)), this, SLOT(OnlineOpenUrl(QString)));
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

// Items pass from list to list by signals alone: the downloading list feeds the downloaded list,
// which feeds the converted list. Imported and dropped files join at the downloaded list through
// the same slot.
void MainSelectWidget::plugMediaLists() {
  m_downloadedWidget = new DownloadedWidget(m_centreWidget);
  m_convertedWidget = new ConvertedWidget(m_centreWidget);
  m_downloadedWidget->setPrompter(m_prompter);
  m_convertedWidget->setPrompter(m_prompter);
  setDownloadPage(Page::Downloaded, m_downloadedWidget);
  setDownloadPage(Page::Converted, m_convertedWidget);

  connect(m_pasteWidget, SIGNAL(emitAddFiles(QStringList)), m_downloadedWidget,
          SLOT(AddDragFiles(QStringList)));
  connect(m_downloadingWidget, SIGNAL(emitOkBarInfo(QString,QString)), m_downloadedWidget,
          SLOT(addNewItemBar(QString,QString)));
  connect(m_downloadedWidget, SIGNAL(emitChangeShowWindow()), this, SLOT(ChanceShowDownWidget()));
  connect(m_downloadedWidget, SIGNAL(emitDownedCount(int)), this, SLOT(setDownedCount(int)));
  connect(m_downloadedWidget, SIGNAL(emitVideo(QString)), m_convertedWidget,
          SLOT(AddNewItemBar(QString)));
  connect(m_convertedWidget, SIGNAL(emitConvertCount(int)), this, SLOT(setConvertedCount(int)));
  connect(m_convertedWidget, SIGNAL(emitChangeShowWindow()), this, SLOT(ChanceShowDownWidget()));
  connect(m_centreWidget, SIGNAL(emitDragFiles(QStringList)), m_downloadedWidget,
          SLOT(AddDragFiles(QStringList)));
}

void MainSelectWidget::loadPersistedLists() {
  // Each list announces its count when it has loaded, so the header follows.
  m_downloadedWidget->InitVideoConbarList();
  m_convertedWidget->InitVideoList();
  m_downloadingWidget->InitDownloadTask();
}

void MainSelectWidget::plugOnlineArea() {
  m_tabWidget = new OnlineHeadTabWidget(this);
  m_toolWidget = OnlineHeadToolWidget::GetToolWidget(this);
  m_bottomWidget = new OnlineBottomWidget(this);
  // Widgets are appended to the layout, so the order of these calls is their order from top to
  // bottom, below the download area.
  addOnlineAreaWidget(m_tabWidget);
  addOnlineAreaWidget(m_toolWidget);
  addOnlineAreaWidget(m_bottomWidget);
}

// An index out of range gives null, since value() then returns a null pointer and the cast passes
// it on.
OnlineWebWidget* MainSelectWidget::webPage(int index) const {
  return qobject_cast<OnlineWebWidget*>(m_webWidgetList.value(index));
}

// The part shared by both ways of opening a page. The page comes back hidden and without a tab;
// the caller ties it to one, loads the address, shows it and makes it current.
OnlineWebWidget* MainSelectWidget::makeWebPage() {
  auto* page = new OnlineWebWidget(this);
  page->hide();
  m_webWidgetList.append(page);
  // In the panel's layout from the start, so it never shows outside it.
  m_bottomWidget->pageLayout()->addWidget(page);
  page->hide();
  if (m_downloadingWidget)
    connect(page, SIGNAL(emitDownUrl(QString)), m_downloadingWidget, SLOT(AddDowningBar(QString)));
  connect(page, SIGNAL(openUrl(QUrl)), this, SLOT(CreateWebPageAndTab(QUrl)));
  return page;
}

void MainSelectWidget::CreateWebPageAndTab(QUrl url) {
  m_bottomWidget->setWebTagWidgetHide(true);
  if (!m_webWidgetList.isEmpty()) m_webWidgetList.last()->hide();
  // The page must be in m_webWidgetList before addNewTab() selects its tab, because
  // ChangewShowOnlineWidget() treats a page outside the list as an empty tab.
  OnlineWebWidget* page = makeWebPage();
  // The new tab is selected at once, which hides the page shown so far.
  m_tabWidget->addNewTab(url, page);
  page->loadLink(url);
  page->setHidden(false);
  m_curWebWidget = page;
}

// Gives a page to a tab that already exists but has none; without a tab it falls back to creating
// both.
void MainSelectWidget::CreateWebPage(QUrl url) {
  OnlingTabButton* tab = m_tabWidget->getBtnWebTab();
  if (!tab) {
    CreateWebPageAndTab(url);
    return;
  }
  m_bottomWidget->setWebTagWidgetHide(true);
  OnlineWebWidget* page = makeWebPage();
  tab->setWebWidget(page);
  connect(page, SIGNAL(emitWebTitle(QString)), tab, SLOT(TitleChange(QString)));
  page->loadLink(url);
  page->setHidden(false);
  m_curWebWidget = page;
}

// The current page and the usual-sites grid take turns: a valid page hides the grid, while null
// brings the grid back and disables both history buttons. Passing the page already shown hides it
// and shows it again.
void MainSelectWidget::ChangewShowOnlineWidget(QWidget* page) {
  if (m_curWebWidget) m_curWebWidget->setHidden(true);
  // Only a page of this host's list is shown; anything else counts as an empty tab.
  m_curWebWidget = m_webWidgetList.contains(page) ? qobject_cast<OnlineWebWidget*>(page) : nullptr;
  if (!m_curWebWidget) {
    m_toolWidget->setbBtnBackEnable(false);
    m_toolWidget->setbBtnForwardEnable(false);
    m_bottomWidget->setWebTagWidgetHide(false);
    return;
  }
  m_bottomWidget->setWebTagWidgetHide(true);
  m_curWebWidget->setHidden(false);
}

void MainSelectWidget::CloseOnlineWidget(QWidget* page) {
  // A null page, or one already closed, stops here, so a repeated close does nothing. Entries are
  // added only by makeWebPage(), so the cast below succeeds for a listed page.
  if (!page || !m_webWidgetList.contains(page)) return;
  auto* web = qobject_cast<OnlineWebWidget*>(page);
  m_bottomWidget->pageLayout()->removeWidget(page);
  web->MainWindowExit();
  // The page leaves the list now although its deletion is deferred, so the exit sequence no longer
  // counts it or picks it for deletion.
  m_webWidgetList.removeAll(page);
  const bool wasShown = (m_curWebWidget == web);
  if (wasShown) m_curWebWidget = nullptr;
  page->hide();
  // Its tab's close signal may still be on the stack; the page goes after.
  page->deleteLater();
  // With pages A and B open and A shown, closing B leaves the view alone, while closing A falls
  // back to the grid until another tab is selected.
  if (m_webWidgetList.isEmpty() || wasShown) {
    m_curWebWidget = nullptr;
    m_toolWidget->setbBtnBackEnable(false);
    m_toolWidget->setbBtnForwardEnable(false);
    m_bottomWidget->setWebTagWidgetHide(false);
  }
}

// Ends in the same state as ChangewShowOnlineWidget(nullptr). No page is made yet; OnlineOpenUrl()
// makes one when an address is opened in a tab without a page.
void MainSelectWidget::OnAddWebTab() {
  if (m_curWebWidget) m_curWebWidget->setHidden(true);
  m_curWebWidget = nullptr;
  m_toolWidget->setbBtnBackEnable(false);
  m_toolWidget->setbBtnForwardEnable(false);
  m_bottomWidget->setWebTagWidgetHide(false);
}

void MainSelectWidget::OnHomePage() { OnUsualUrl(OnlineWebWidget::homePageAddress()); }

void MainSelectWidget::OnUsualUrl(QString url) {
  if (url.isEmpty()) return;
  OnlineOpenUrl(url);
  m_toolWidget->setLineEditUrl(url);
}

// Three cases: no tab creates a tab and a page, a tab without a listed page gets a new page, and a
// tab with one loads the address in place.
void MainSelectWidget::OnlineOpenUrl(QString url) {
  m_url = QUrl(url);
  OnlingTabButton* tab = m_tabWidget->getBtnWebTab();
  if (!tab) {
    CreateWebPageAndTab(m_url);
    return;
  }
  auto* page = qobject_cast<OnlineWebWidget*>(tab->getWidget());
  if (!page || !m_webWidgetList.contains(page)) {
    CreateWebPage(m_url);
    return;
  }
  page->loadLink(m_url);
}

void MainSelectWidget::OnPrevPage() {
  if (!m_curWebWidget) return;
  if (m_curWebWidget->PrevPage()) return;
  // Before the first page of its history lies the usual-sites grid.
  m_bottomWidget->setWebTagWidgetHide(false);
  // The page is only hidden and stays current, which is what lets OnAfterPage() bring it back.
  m_curWebWidget->setHidden(true);
  m_toolWidget->setbBtnForwardEnable(true);
}

void MainSelectWidget::OnAfterPage() {
  if (!m_curWebWidget) return;
  // The grid is in front of the current page, so going forward uncovers that page without moving
  // in its history. Only the next call reaches NextPage().
  if (!m_bottomWidget->getWebTabWidgetHide()) {
    m_curWebWidget->setHidden(false);
    m_bottomWidget->setWebTagWidgetHide(true);
    m_toolWidget->setbBtnBackEnable(true);
    return;
  }
  m_curWebWidget->NextPage();
}

void MainSelectWidget::OnRefreshPage() {
  if (m_curWebWidget) m_curWebWidget->refreshWeb();
}

// Forwards one tick by hand; the sequence ignores it unless an exit is running.
void MainSelectWidget::closeWebView() { m_exitSequence->closeWebView(); }

// Without a header this gives an empty name, and selectedListCount() gives 0; pageFor() turns
// either into Page::Empty.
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
  // Counting back from the end skips the pages of later slots. If Empty and Downloaded are in
  // place and Downloading arrives, before is 1 and the count 2, so it goes in at index 1, between
  // them.
  m_centreLayout->insertWidget(m_centreLayout->count() - before, page);
}

// The centre container comes first: the list size is then 1, so it goes in at index 0 with stretch
// 1. The header is later inserted at 0 and pushes it down to 1.
void MainSelectWidget::addDownloadAreaWidget(QWidget* w, bool header) {
  m_downloadAreaWidgets.append(w);
  if (header)
    m_verticalLayout->insertWidget(0, w);
  else
    // The pages take the height the header does not need.
    m_verticalLayout->insertWidget(m_downloadAreaWidgets.size() - 1, w, 1);
}

void MainSelectWidget::addOnlineAreaWidget(QWidget* w) {
  m_onlineAreaWidgets.append(w);
  m_verticalLayout->addWidget(w);
  // A widget added while the download area is in front must start hidden, or both areas would show
  // together.
  if (!m_onlineShown) w->hide();
}

// Only the outer widgets of the two areas are switched. The page chosen inside the centre
// container keeps its own hidden or shown state and reappears as it was.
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
  // With "Downloaded" selected, a count of 3 gives slot 2, while a count of 0 gives slot 0. The
  // lists share that empty page, so its picture is set for the selected tab.
  const Page page = downloadarea::pageFor(tab, selectedListCount(tab));
  if (page == Page::Empty) setEmptyPagePicture(tab);
  // A page that does not exist yet shows nothing.
  if (QWidget* shown = m_downloadPages[int(page)]) {
    shown->show();
    m_curShowWidget = shown;
  }
}

// The three count slots update the header but do not switch pages; that waits for a signal
// connected to ChanceShowDownWidget().
void MainSelectWidget::setDowningCount(int count) {
  if (m_headWidget) m_headWidget->setDowningCount(count);
}

void MainSelectWidget::setDownedCount(int count) {
  if (m_headWidget) m_headWidget->setDownedCount(count);
}

void MainSelectWidget::setConvertedCount(int count) {
  if (m_headWidget) m_headWidget->setConvertCount(count);
}

// True is returned even when the sequence refuses a second start. The end is told by
// emitWebviewCloseOK(), which fires inside this call when no page is open, so receivers must be
// connected beforehand.
bool MainSelectWidget::MainWindowExit() {
  m_exitSequence->MainWindowExit();
  return true;
}

// The downloading list stops first, so an item it still hands on through emitOkBarInfo is in the
// downloaded list before that one is saved.
void MainSelectWidget::stopDownloads() {
  if (m_downloadingWidget) m_downloadingWidget->MainWindowExit();
  if (m_downloadedWidget) m_downloadedWidget->saveAtExit();
  if (m_convertedWidget) m_convertedWidget->saveAtExit();
}

// Asked again on each tick, so pages opened or closed during the exit are taken into account.
int MainSelectWidget::openPageCount() const { return m_webWidgetList.size(); }

void MainSelectWidget::deleteLastPage() {
  if (m_webWidgetList.isEmpty()) return;
  QWidget* page = m_webWidgetList.takeLast();
  // Cleared before the deletion, so the browser slots find no current page instead of a deleted
  // one.
  if (m_curWebWidget == page) m_curWebWidget = nullptr;
  delete page;
}
