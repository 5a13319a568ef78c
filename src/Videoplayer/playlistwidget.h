#pragma once
// The player's play list: one row per file, the playing row marked, a
// context menu, files dropped from the desktop. Which row plays and what a
// deletion means is the play list's logic (player::PlayList); this widget
// keeps one row per entry and forwards the user's actions.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include "Videoplayer/playlist.h"
#include "common/steadyscrollarea.h"

class MediaFactsReader;
struct MediaFacts;
class PlayerVideobar;
class QImageWidget;
class QMenu;
class QAction;
class QTimer;
class QVBoxLayout;

class PlayListWidget : public SteadyScrollArea {
  Q_OBJECT

 public:
  explicit PlayListWidget(QWidget* parent = nullptr);
  ~PlayListWidget() override;

  void AddOneVideo(QString path);
  void AddVideos(QStringList files, bool play);
  void NextVideoPlay();
  void PreVideoPlay();
  void setPlayHidden(bool hidden);

  player::PlayList* list() { return &m_list; }
  QList<PlayerVideobar*> rows() const { return m_rows; }
  QMenu* menu() const { return m_menu; }
  // Rows whose length and thumbnail are still being read.
  int rowsWaitingForFacts() const { return m_waitingFacts.size(); }
  // Opens the menu for a row as its right click would (tests).
  void setMenuRow(PlayerVideobar* row) { m_menuRow = row; }

 signals:
  void emitPlayVideo(QString filename);
  void emitDeleteVideo();

 public slots:
  void VideoPlay();
  void PopMenu();
  void DeleteVideo();
  void OnDeleteVideo();
  void OnDeleteVideoALL();
  void OnPlayAction();
  void aaa();

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void enterEvent(QEvent* e) override;

 private slots:
  void rowInserted(int index, QString path);
  void rowRemoved(int index);
  void rowsCleared();
  void playingChanged(int index);
  void factsRead(quint64 key, const MediaFacts& facts);

 private:
  player::PlayList m_list;
  QList<PlayerVideobar*> m_rows;
  QImageWidget* m_scroWidget;
  QVBoxLayout* m_Layout;
  QVBoxLayout* m_listlayout;
  QMenu* m_menu;
  QAction* m_actDelete;
  QAction* m_actDeleteAll;
  QAction* m_actPlay;
  PlayerVideobar* m_menuRow = nullptr;
  QStringList m_pending;
  bool m_dropPending = false;
  QTimer* m_timer;
  // Rows' facts are read on a worker, so a large file never holds the
  // window up; each row waits under its key, and a row removed meanwhile
  // has left its pointer null.
  MediaFactsReader* m_factsReader;
  QHash<quint64, QPointer<PlayerVideobar>> m_waitingFacts;
  quint64 m_nextFactsKey = 0;
};
