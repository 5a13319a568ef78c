/*
 * Shows the running downloads as a scrolling column of rows, one VideoProgressBar for each task of
 * a DownloadTaskList, above a strip of view and pause/resume buttons. The task list does the work:
 * clicks and menu choices are turned into calls on it or on one task, and rows come and go in
 * answer to its taskAdded and taskRemoved signals. m_barList holds the rows that exist, and
 * remembered row pointers are checked against it before use. Menu actions apply to the row last
 * pressed (m_curBar), while a row's own delete request travels through m_deleteBar. Deletions are
 * confirmed by the list first.
 */
#include "downloadingwidget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include "Download/downloaded/listactions.h"
#include "common/listscrollbar.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/qimagewidget.h"
#include "common/steadyscrollarea.h"
#include "videoprogressbar.h"

DownloadingWidget::DownloadingWidget(QWidget* parent) : QWidget(parent) {
  // Must exist before build(), which connects to its signals.
  m_list = new DownloadTaskList(this);
  build();
}

DownloadingWidget::DownloadingWidget(const QString& taskFilePath, QWidget* parent) : QWidget(parent) {
  m_list = new DownloadTaskList(taskFilePath, this);
  build();
}

DownloadingWidget::~DownloadingWidget() {
  // Rows first: they show tasks that the list deletes with itself.
  qDeleteAll(m_barList);
  // Emptied so that barOf() finds no freed row should the list still report a removed task while
  // it is being deleted.
  m_barList.clear();
  // Deleted here although it is a child of this widget: children left to QWidget's destructor go
  // only after members such as m_barList. A deleted child leaves its parent, so it is not freed
  // twice.
  delete m_list;
  m_list = nullptr;
}

void DownloadingWidget::build() {
  setObjectName(QStringLiteral("DownloadingWidget"));
  resize(837, 541);
  setMouseTracking(true);
  const QString images = QIAnyUtil::getResourcePath() + QStringLiteral("/image/");

  m_verticalLayout = new QVBoxLayout(this);
  m_verticalLayout->setSpacing(0);
  m_verticalLayout->setContentsMargins(0, 0, 0, 0);
  scrollArea = new SteadyScrollArea(this);
  scrollArea->setMouseTracking(true);
  scrollArea->setAutoFillBackground(false);
  scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setWidgetResizable(true);
  scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  scrollArea->setFrameStyle(QFrame::NoFrame);
  ListScrollBar::install(scrollArea);
  // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
  m_scrollAreaWidget = new QImageWidget();
  m_scrollAreaWidget->setMouseTracking(true);
  QPalette white = m_scrollAreaWidget->palette();
  white.setColor(QPalette::Window, QColor(255, 255, 255));
  m_scrollAreaWidget->setPalette(white);
  m_scrollAreaWidget->setAutoFillBackground(true);
  m_progerssLayout = new QVBoxLayout(m_scrollAreaWidget);
  m_progerssLayout->setSpacing(0);
  m_progerssLayout->setContentsMargins(0, 0, 0, 0);
  // Rows go into this inner layout. The expanding spacer added after it takes the spare height, so
  // a few rows stay at the top instead of spreading over the view.
  m_listLayout = new QVBoxLayout();
  m_listLayout->setSpacing(0);
  m_progerssLayout->addLayout(m_listLayout);
  m_progerssLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  scrollArea->setWidget(m_scrollAreaWidget);
  m_verticalLayout->addWidget(scrollArea);

  gridLayout = new QGridLayout();
  gridLayout->setSpacing(0);
  gridLayout->setContentsMargins(10, 0, 10, 0);
  m_btnBigDisplay = new QImageButton(this);
  m_btnSmallDisplay = new QImageButton(this);
  m_btnPauseAll = new QImageButton(this);
  m_btnResumeAll = new QImageButton(this);
  gridLayout->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 1);
  gridLayout->addItem(new QSpacerItem(13, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0);
  gridLayout->addWidget(m_btnBigDisplay, 1, 1);
  gridLayout->addItem(new QSpacerItem(12, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 2);
  gridLayout->addWidget(m_btnSmallDisplay, 1, 3);
  // The one expanding column: it keeps the two view buttons at the left and pushes the pause and
  // resume buttons to the right.
  gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 4);
  gridLayout->addWidget(m_btnPauseAll, 1, 5);
  gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 6);
  gridLayout->addWidget(m_btnResumeAll, 1, 7);
  gridLayout->addItem(new QSpacerItem(45, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 8);
  gridLayout->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 1);
  m_verticalLayout->addLayout(gridLayout);

  m_footPixmap.load(images + QStringLiteral("FOOT_2.png"));
  m_btnBigDisplay->setBtnImage(images + QStringLiteral("lliebiao_btn.png"));
  m_btnSmallDisplay->setBtnImage(images + QStringLiteral("lliebiao2_btn.png"));
  m_btnPauseAll->setBtnImage(images + QStringLiteral("Pause-All_btn.png"));
  m_btnResumeAll->setBtnImage(images + QStringLiteral("Resume_All_btn.png"));
  m_btnBigDisplay->setToolTip(QStringLiteral("Medium Icons "));
  m_btnSmallDisplay->setToolTip(QStringLiteral("List"));
  // The disabled button of the pair marks the view in use, so the list starts with high rows. No
  // other field records this; addBar() reads it back from the buttons.
  m_btnBigDisplay->setEnabled(false);

  m_actionResume = new QAction(QStringLiteral("Resume"), this);
  m_actionPause = new QAction(QStringLiteral("Pause"), this);
  m_actionDelete = new QAction(QStringLiteral("Delete"), this);
  m_actionDeleteAll = new QAction(QStringLiteral("Delete ALL"), this);
  m_actionCopyUrl = new QAction(QStringLiteral("Copy URL"), this);
  m_actionGoUrl = new QAction(QStringLiteral("Go to Source Page"), this);
  m_menu = new QMenu(this);
  for (QAction* a : {m_actionResume, m_actionPause, m_actionDelete, m_actionDeleteAll,
                     m_actionCopyUrl, m_actionGoUrl})
    m_menu->addAction(a);

  // Connections by name are resolved at run time: renaming one of these slots still compiles, but
  // the button or action then does nothing.
  connect(m_btnPauseAll, SIGNAL(clicked()), this, SLOT(OnBtnPauseALL()));
  connect(m_btnResumeAll, SIGNAL(clicked()), this, SLOT(OnBtnResumeAll()));
  connect(m_btnBigDisplay, SIGNAL(clicked()), this, SLOT(OnBtnBigDisplay()));
  connect(m_btnSmallDisplay, SIGNAL(clicked()), this, SLOT(OnBtnSmallDisplay()));
  connect(m_actionResume, SIGNAL(triggered()), this, SLOT(OnActionResume()));
  connect(m_actionPause, SIGNAL(triggered()), this, SLOT(OnActionPause()));
  connect(m_actionDelete, SIGNAL(triggered()), this, SLOT(OnActionDelete()));
  connect(m_actionDeleteAll, SIGNAL(triggered()), this, SLOT(OnActionDeleteALL()));
  connect(m_actionCopyUrl, SIGNAL(triggered()), this, SLOT(OnActionCopyURL()));
  connect(m_actionGoUrl, SIGNAL(triggered()), this, SLOT(OnActionGoURL()));

  // In place before InitDownloadTask() loads the stored tasks, so that those reported through
  // taskAdded get their rows.
  connect(m_list, &DownloadTaskList::taskAdded, this, &DownloadingWidget::addBar);
  connect(m_list, &DownloadTaskList::taskRemoved, this, &DownloadingWidget::removeBar);
  connect(m_list, &DownloadTaskList::emitDowningCount, this, &DownloadingWidget::emitDowningCount);
  connect(m_list, &DownloadTaskList::emitChangeShowWindow, this,
          &DownloadingWidget::emitChangeShowWindow);
  connect(m_list, &DownloadTaskList::emitOkBarInfo, this, &DownloadingWidget::emitOkBarInfo);
}

VideoProgressBar* DownloadingWidget::barOf(DownloadTask* task) const {
  for (VideoProgressBar* bar : m_barList)
    if (bar->task() == task) return bar;
  return nullptr;
}

DownloadTask* DownloadingWidget::currentTask() const {
  // contains() compares pointer values only, so a row that has gone is never dereferenced; the
  // answer is then null, as when no row was pressed.
  return m_curBar && m_barList.contains(m_curBar) ? m_curBar->task() : nullptr;
}

void DownloadingWidget::addBar(DownloadTask* task) {
  auto* bar = new VideoProgressBar(task, m_scrollAreaWidget);
  m_barList.append(bar);
  m_listLayout->addWidget(bar);
  connect(bar, SIGNAL(emitMousePress()), this, SLOT(respondMouseStateEmit()));
  connect(bar, SIGNAL(emitshowTreeMenu()), this, SLOT(showTreeMenu()));
  connect(bar, SIGNAL(emitDelete()), this, SLOT(respondDeleteEmit()));
  connect(bar, SIGNAL(emitDowningOK(QString)), this, SLOT(respondDowningOKEmit(QString)));
  // A new row takes the view in use: the small-view button is enabled exactly while high rows are
  // shown.
  bar->setBarHeightMAX(m_btnSmallDisplay->isEnabled());
  bar->show();
}

void DownloadingWidget::removeBar(DownloadTask* task) {
  VideoProgressBar* bar = barOf(task);
  if (!bar) return;
  // Taken out at once, although the row object lives on until the event loop deletes it; from here
  // the m_barList checks treat it as gone.
  m_barList.removeAll(bar);
  m_listLayout->removeWidget(bar);
  // Without this the row would stay visible, outside the layout, until its delayed deletion.
  bar->hide();
  if (m_curBar == bar) m_curBar = nullptr;
  // The row may be inside one of its own signals.
  bar->deleteLater();
}

void DownloadingWidget::AddDowningBar(QString url) { m_list->add(url); }

void DownloadingWidget::InitDownloadTask() { m_list->load(); }

bool DownloadingWidget::MainWindowExit() {
  // Saves through the list; the result is true however the saving went.
  m_list->saveAtExit();
  return true;
}

void DownloadingWidget::respondMouseStateEmit() {
  // Valid only when called through a row's signal. Called directly, sender() is null and the
  // current row would be forgotten.
  auto* sender = qobject_cast<VideoProgressBar*>(this->sender());
  // Only a different row that still exists is set back to normal; pressing the same row again
  // leaves its state alone.
  if (m_curBar && m_barList.contains(m_curBar) && m_curBar != sender)
    m_curBar->setMouseState(MouseNormal);
  m_curBar = sender;
}

void DownloadingWidget::showTreeMenu() {
  DownloadTask* task = currentTask();
  // Without a current row the state counts as failed, which is neither running nor paused, so
  // Resume and Pause are both greyed out. A task being analysed gets Pause only, a paused one
  // Resume only.
  const QProgressState state = task ? task->getProgressState() : StateFailed;
  const bool starting = state == StateDownloading || state == StateAnalysing;
  const bool paused = state == StateDownloadPaused || state == StateAnalysisPaused;
  m_actionResume->setEnabled(paused);
  m_actionPause->setEnabled(starting);
  // popup() returns at once, so the action slots look the current task up again when they run; the
  // row may have gone by then.
  m_menu->popup(QCursor::pos());
}

void DownloadingWidget::OnActionResume() {
  if (DownloadTask* task = currentTask()) task->setStart();
}

void DownloadingWidget::OnActionPause() {
  if (DownloadTask* task = currentTask()) task->setPause();
}

void DownloadingWidget::OnActionCopyURL() {
  if (DownloadTask* task = currentTask())
    QApplication::clipboard()->setText(task->getURL(), QClipboard::Clipboard);
}

void DownloadingWidget::OnActionGoURL() {
  if (DownloadTask* task = currentTask()) listactions::openSourcePage(task->getURL(), m_list->prompter());
}

void DownloadingWidget::respondDowningOKEmit(QString filepath) {
  auto* bar = qobject_cast<VideoProgressBar*>(sender());
  // A sender that is no longer in m_barList gives a null task; finish() is still called, with the
  // file path.
  DownloadTask* task = bar && m_barList.contains(bar) ? bar->task() : nullptr;
  // A finished download forgets the last pressed row, whichever it was.
  if (task) m_curBar = nullptr;
  m_list->finish(task, filepath);
}

void DownloadingWidget::respondDeleteEmit() {
  // Kept in fields because the request passes through askToDelete() and Delete(), which carry only
  // its kind: 1 for a row's own request, 2 for the menu's current row, 3 for all rows.
  m_deleteBar = qobject_cast<VideoProgressBar*>(sender());
  m_deleteBarAsked = true;
  askToDelete(1);
}

void DownloadingWidget::OnActionDelete() { askToDelete(2); }

void DownloadingWidget::OnActionDeleteALL() { askToDelete(3); }

void DownloadingWidget::askToDelete(int kind) {
  // Each request gets its own question and waits for it: one shared dialog
  // left open while another request comes in would run the deletion of the
  // last request (or of the last row that asked) on the first one's OK.
  if (m_list->confirmDelete(kind)) Delete(kind);
}

void DownloadingWidget::Delete(int kind) {
  if (kind == 2)
    ActionDeleteBar();
  else if (kind == 1)
    OnBarbtnDelete();
  else
    ActionDeleteALL();
}

void DownloadingWidget::OnBarbtnDelete() {
  if (!m_deleteBarAsked) return;
  VideoProgressBar* bar = m_deleteBar;
  // Both fields are reset before the list is called, so one request is carried out once; a further
  // call returns at the check above.
  m_deleteBar = nullptr;
  m_deleteBarAsked = false;
  // A row removed while the question was open is passed on as null, not as a dangling pointer.
  m_list->removeOwn(bar && m_barList.contains(bar) ? bar->task() : nullptr);
}

// The current task is read after the answer, so a row that finished in the meantime is no longer
// meant.
void DownloadingWidget::ActionDeleteBar() { m_list->removeSelected(currentTask()); }

void DownloadingWidget::ActionDeleteALL() {
  m_list->removeAll();
  m_curBar = nullptr;
}

void DownloadingWidget::OnBtnPauseALL() { m_list->pauseAll(); }

void DownloadingWidget::OnBtnResumeAll() { m_list->resumeAll(); }

void DownloadingWidget::OnBtnBigDisplay() {
  m_btnBigDisplay->setEnabled(false);
  m_btnSmallDisplay->setEnabled(true);
  // Changes the existing rows; later ones pick the view up in addBar() from the button states set
  // above.
  for (VideoProgressBar* bar : m_barList) bar->setBarHeightMAX(true);
}

void DownloadingWidget::OnBtnSmallDisplay() {
  m_btnBigDisplay->setEnabled(true);
  m_btnSmallDisplay->setEnabled(false);
  for (VideoProgressBar* bar : m_barList) bar->setBarHeightMAX(false);
}

void DownloadingWidget::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void DownloadingWidget::paintEvent(QPaintEvent*) {
  if (m_footPixmap.isNull()) return;
  QPainter painter(this);
  // Stretches the image over the bottom 44 pixels, behind the buttons: at the initial height of
  // 541 it starts at y = 497.
  painter.drawPixmap(QRect(0, height() - 44, width(), 44), m_footPixmap);
}
