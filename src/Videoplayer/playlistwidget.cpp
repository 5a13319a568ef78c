/*
 * Shows the play list as a column of rows and turns clicks, menu choices and dropped files into
 * calls on m_list. The list answers with signals, and the slots for those add, remove and mark the
 * rows, so m_rows keeps the list's order and a row's position is its entry's index. Lengths and
 * thumbnails arrive later from a reader and are matched to rows by key. Dropped files wait in
 * m_pending for a timer tick.
 */
#include "playlistwidget.h"

#include <QAction>
#include <QCursor>
#include <QDebug>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "Download/downloaded/mediafactsreader.h"
#include "Videoplayer/playerengine.h"
#include "Videoplayer/playervideobar.h"
#include "common/qianyutil.h"
#include "common/qimagewidget.h"
#include "common/scrollbar.h"

PlayListWidget::PlayListWidget(QWidget* parent) : SteadyScrollArea(parent) {
  setObjectName("PlayListWidget");
  resize(230, 551);
  // The width never varies, and the player page subtracts it when it sizes the video surface.
  setFixedWidth(230);
  setAutoFillBackground(true);
  setWidgetResizable(true);
  setMouseTracking(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setStyleSheet("QScrollArea {border:#212121;}");
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const QString res = QIAnyUtil::getResourcePath();
  m_scroWidget = new QImageWidget;
  m_scroWidget->setObjectName("m_scroWidget");
  m_scroWidget->SetImageBackgroud(res + "/image/playlist_bg.PNG", false);
  m_Layout = new QVBoxLayout(m_scroWidget);
  m_Layout->setObjectName("m_Layout");
  m_Layout->setSpacing(0);
  m_Layout->setContentsMargins(0, 0, 0, 0);
  m_listlayout = new QVBoxLayout;
  m_listlayout->setObjectName("m_listlayout");
  m_listlayout->setSpacing(0);
  m_Layout->addLayout(m_listlayout);
  // The stretch takes up the spare height, so a short list stays at the top.
  m_Layout->addStretch(1);
  setWidget(m_scroWidget);
  auto* bar = new ScrollBar(this);
  bar->setImageBackground(res + "/image/PlayerImage/Slider.png");
  bar->setImageSlider(res + "/image/PlayerImage/scroll_Slider.png");
  bar->setImageSliderMiddle(res + "/image/PlayerImage/slider_M.png");
  bar->setImageUpallow(res + "/image/PlayerImage/upallow.png");
  bar->setImageDownallow(res + "/image/PlayerImage/downallow.png");
  setVerticalScrollBar(bar);

  m_menu = new QMenu;
  m_actDelete = new QAction("Delete", nullptr);
  m_actDeleteAll = new QAction("Delete ALL", nullptr);
  m_actPlay = new QAction("Play", nullptr);
  m_menu->addAction(m_actDelete);
  m_menu->addAction(m_actDeleteAll);
  m_menu->addAction(m_actPlay);
  connect(m_actDelete, SIGNAL(triggered()), this, SLOT(OnDeleteVideo()));
  connect(m_actDeleteAll, SIGNAL(triggered()), this, SLOT(OnDeleteVideoALL()));
  connect(m_actPlay, SIGNAL(triggered()), this, SLOT(OnPlayAction()));

  connect(&m_list, &player::PlayList::inserted, this, &PlayListWidget::rowInserted);
  connect(&m_list, &player::PlayList::removed, this, &PlayListWidget::rowRemoved);
  connect(&m_list, &player::PlayList::cleared, this, &PlayListWidget::rowsCleared);
  connect(&m_list, &player::PlayList::playingChanged, this, &PlayListWidget::playingChanged);
  connect(&m_list, &player::PlayList::playVideo, this, &PlayListWidget::emitPlayVideo);
  connect(&m_list, &player::PlayList::deleteVideo, this, &PlayListWidget::emitDeleteVideo);

  m_factsReader = new MediaFactsReader(PlayerVideobar::thumbnailSize(), this);
  connect(m_factsReader, &MediaFactsReader::factsRead, this, &PlayListWidget::factsRead);

  m_timer = new QTimer(this);
  connect(m_timer, SIGNAL(timeout()), this, SLOT(aaa()));
  // Dropped files are picked up by this tick, so they show up within about two seconds.
  m_timer->start(2000);
}

PlayListWidget::~PlayListWidget() {
  // The menu and its actions have no parent, and addAction() does not take ownership, so they are
  // deleted by hand.
  delete m_menu;
  delete m_actDelete;
  delete m_actDeleteAll;
  delete m_actPlay;
}

void PlayListWidget::AddOneVideo(QString path) { m_list.addOne(path); }
void PlayListWidget::AddVideos(QStringList files, bool play) { m_list.addVideos(files, play); }
void PlayListWidget::NextVideoPlay() { m_list.next(); }
void PlayListWidget::PreVideoPlay() { m_list.previous(); }

// Changes the mark without touching the playing index. The player uses it after a file fails, so
// stepping still starts from that row.
void PlayListWidget::setPlayHidden(bool hidden) {
  const int index = m_list.playingIndex();
  if (index >= 0) m_rows.at(index)->setBtnPlayHidden(hidden);
}

void PlayListWidget::rowInserted(int index, QString path) {
  auto* row = new PlayerVideobar(m_scroWidget);
  connect(row, SIGNAL(emitDoublePressEvent()), this, SLOT(VideoPlay()));
  connect(row, SIGNAL(emitPressEvent()), this, SLOT(PopMenu()));
  connect(row, SIGNAL(emitDelete()), this, SLOT(DeleteVideo()));
  // The row goes in at the same index in m_rows and in the layout; the slots below look entries up
  // by that position.
  m_rows.insert(index, row);
  m_listlayout->insertWidget(index, row);
  row->setVideoName(path);
  row->show();
  // A key of its own identifies the request, since the row's index may have shifted by the time
  // the reader answers.
  const quint64 key = ++m_nextFactsKey;
  m_waitingFacts.insert(key, row);
  m_factsReader->read({{key, path, kInfoVideoAndAudio, player::kRowThumbnailShare}});
}

void PlayListWidget::factsRead(quint64 key, const MediaFacts& facts) {
  // Taking the entry out means a row is filled once per request; an unknown key gives null and is
  // ignored.
  if (PlayerVideobar* row = m_waitingFacts.take(key)) row->showFacts(facts.info.duration, facts.thumbnail);
}

void PlayListWidget::rowRemoved(int index) {
  PlayerVideobar* row = m_rows.takeAt(index);
  // The menu may still be open for this row; with the pointer cleared, its Delete and Play actions
  // do nothing.
  if (row == m_menuRow) m_menuRow = nullptr;
  m_listlayout->removeWidget(row);
  row->hide();
  // The row may be the sender of the signal being handled.
  row->deleteLater();
}

void PlayListWidget::rowsCleared() {
  for (PlayerVideobar* row : m_rows) {
    m_listlayout->removeWidget(row);
    // Hidden at once, because deleteLater() leaves the row alive until the event loop runs.
    row->hide();
    row->deleteLater();
  }
  m_rows.clear();
  m_menuRow = nullptr;
}

// Goes over all the rows, so the previous mark is cleared along with setting the new one. State 2
// is the one getVideoPalying() tests for; -1 matches no row and clears them all.
void PlayListWidget::playingChanged(int index) {
  for (int i = 0; i < m_rows.size(); ++i) {
    m_rows.at(i)->setWidgetState(i == index ? 2 : 0);
    m_rows.at(i)->setBtnPlayHidden(i != index);
  }
}

void PlayListWidget::VideoPlay() {
  qDebug() << "VideoPlay";
  // If the sender is not a listed row, indexOf() gives -1, which playAt() ignores.
  m_list.playAt(m_rows.indexOf(qobject_cast<PlayerVideobar*>(sender())));
}

// popup() returns at once, so the row is remembered here for the action chosen later.
void PlayListWidget::PopMenu() {
  m_menuRow = qobject_cast<PlayerVideobar*>(sender());
  m_menu->popup(QCursor::pos());
}

void PlayListWidget::DeleteVideo() { m_list.removeAt(m_rows.indexOf(qobject_cast<PlayerVideobar*>(sender()))); }

void PlayListWidget::OnDeleteVideo() {
  if (!m_menuRow) return;
  m_list.removeAt(m_rows.indexOf(m_menuRow));
  m_menuRow = nullptr;
}

void PlayListWidget::OnDeleteVideoALL() { m_list.removeAll(); }

void PlayListWidget::OnPlayAction() {
  // The row's index is looked up now, as entries may have come or gone since the menu opened.
  if (m_menuRow) m_list.playAt(m_rows.indexOf(m_menuRow));
}

void PlayListWidget::dragEnterEvent(QDragEnterEvent* e) {
  // Without accepting here, no move or drop events would follow for the drag.
  if (e->mimeData()->hasFormat("text/uri-list")) e->acceptProposedAction();
}

void PlayListWidget::dragMoveEvent(QDragMoveEvent* e) {
  if (e->mimeData()->hasFormat("text/uri-list")) e->acceptProposedAction();
}

void PlayListWidget::dropEvent(QDropEvent* e) {
  // Rows are made by the next tick of the timer, not inside the drop.
  for (const QUrl& url : e->mimeData()->urls()) {
    const QString path = url.toLocalFile();
    qDebug() << path;
    m_pending.append(path);
  }
  m_dropPending = true;
  e->acceptProposedAction();
}

void PlayListWidget::aaa() {
  if (!m_dropPending) return;
  // Copied and cleared before the files are added, so the next tick does not add them again. They
  // are listed but not played.
  const QStringList files = m_pending;
  m_pending.clear();
  m_dropPending = false;
  AddVideos(files, false);
}

// A widget without its own cursor shows its parent's, and the player page sets resize cursors near
// its edges; this brings the arrow back over the list.
void PlayListWidget::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }
