#include "mainselectwidget.h"

#include <QBoxLayout>

#include "Download/converted/convertedwidget.h"
#include "Download/downloaded/downloadedwidget.h"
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
  m_centreWidget = new QWidget(this);
  m_centreWidget->setObjectName(QStringLiteral("m_centreWidget"));
  m_centreWidget->setMouseTracking(true);
  m_centreLayout = new QHBoxLayout(m_centreWidget);
  m_centreLayout->setSpacing(0);
  m_centreLayout->setContentsMargins(0, 0, 0, 0);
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
  // Filled by the download page.
}

namespace {
// Connects every object under `root` that has the signal to the receiver's
// slot: the download page's finished files and the paste and drop areas'
// file lists reach the downloaded list whichever widget carries them.
void connectEvery(QObject* root, const char* signal, QObject* receiver, const char* slot) {
  const QByteArray signature = QMetaObject::normalizedSignature(signal + 1);
  for (QObject* o : root->findChildren<QObject*>())
    if (o != receiver && o->metaObject()->indexOfSignal(signature.constData()) >= 0)
      QObject::connect(o, signal, receiver, slot);
}
}  // namespace

void MainSelectWidget::plugMediaLists() {
  auto* downloaded = new DownloadedWidget(m_centreWidget);
  auto* converted = new ConvertedWidget(m_centreWidget);
  downloaded->setPrompter(m_prompter);
  converted->setPrompter(m_prompter);
  setDownloadPage(Page::Downloaded, downloaded);
  setDownloadPage(Page::Converted, converted);

  connectEvery(this, SIGNAL(emitOkBarInfo(QString,QString)), downloaded, SLOT(addNewItemBar(QString,QString)));
  connectEvery(this, SIGNAL(emitAddFiles(QStringList)), downloaded, SLOT(AddDragFiles(QStringList)));
  connectEvery(this, SIGNAL(emitDragFiles(QStringList)), downloaded, SLOT(AddDragFiles(QStringList)));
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
  // The download page's unfinished downloads (InitDownloadTask) load next.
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
