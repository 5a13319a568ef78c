#pragma once
// The built-in player: one window per process. It shows what its playback
// session reports (state, position, pictures) and forwards the control
// bar's, the video surface's and the play list's actions to it.
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include "Videoplayer/playersession.h"

class PlayBtnWidget;
class PlayListWidget;
class Prompter;
class QTimer;
class QVBoxLayout;
class VideoImageWindow;

// Height of the control bar: a 10 px position row at the top and, 21 px
// below it, the transport row; the bar's pictures are drawn to fit.
constexpr int kPlayBarHeight = 50;

class PlayerWidget : public QWidget {
  Q_OBJECT

 public:
  static PlayerWidget* GetPlayer();
  // The window made by GetPlayer, if any (without making one).
  static PlayerWidget* existingPlayer();
  ~PlayerWidget() override;

  void StartPlayVideo(QString path);
  // Where snapshot failures are reported (the page host hands its prompter).
  void setPrompter(Prompter* prompter);

  int state() const { return static_cast<int>(m_session.state()); }
  player::PlayerSession* session() { return &m_session; }
  VideoImageWindow* videoWidget() const { return m_videoWidget; }
  PlayListWidget* playListWidget() const { return m_playListWidget; }
  PlayBtnWidget* playBtnWidget() const { return m_playBtnWidget; }
  bool isPageFullScreen() const;
  QString lastSnapshot() const { return m_lastSnapshot; }

  unsigned DrawVideoFrame(void* frame);

 public slots:
  void OnBtnBack();
  void OnBtnFast();
  void OnBtnFullScreen();
  void OnBtnListset();
  void OnBtnNextVideo();
  void OnBtnOpenFile();
  void OnBtnPause();
  void OnBtnPlay();
  void OnBtnSnapSetting();
  void OnBtnSnapshoot();
  void OnBtnStop();
  void OnBtnVolume(bool muted);
  void OnBtnPreVideo();
  void ProgressValueChange(double v);
  void VolumeValueChange(double v);
  void repondFullScreen();
  void ShowPlayBtn(bool show);
  void VideoWidgetPress();
  void DeleteVideo();
  void PlayVideoFile(QString path);
  void UpdateTime();
  void UpdataScreen();
  void OnBtnMax();
  void OnBtnMin();
  void OnBtnClose();
  void leaveFullScreen();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private slots:
  // A snapshot's end: the saved file remembered, a failure told.
  void snapshotDone(player::SnapshotResult result, QString path);
  void showNextFrame();
  void showPosition(double fraction, QString label);

 private:
  PlayerWidget();
  void Init();
  void InitConnect();
  void ResizeVideoWindow();
  void ResizeWIndow();
  // Gives the video surface the picture's shown size, so it is drawn in its shape.
  void fitPictureToVideo();
  // Sets the window's size and centres it on the primary screen.
  void placeOnScreen(int w, int h);
  void resetToStopped();
  void reportUnplayable(const QString& path);
  QRect dockedBarGeometry() const;
  void placeFloatingBar();
  void showSoundOnly(bool soundOnly);

  static PlayerWidget* s_playerWidget;
  static bool s_hasInstall;
  static bool s_resizeVideo;
  bool m_placedForSound = false;  // a sound-only file placed the window

  player::PlayerSession m_session;
  VideoImageWindow* m_videoWidget;
  PlayListWidget* m_playListWidget;
  PlayBtnWidget* m_playBtnWidget;
  QVBoxLayout* m_VLayout;
  QTimer* m_timeTimer = nullptr;
  QTimer* m_screenTimer = nullptr;
  QRect m_videoRect;
  QPixmap m_topPixmap;
  QPixmap m_bottomPixmap;
  bool m_maximized = false;
  // Moving and resizing by the mouse.
  int m_cursorState = 0;
  QPoint m_edgeOffset;   // pointer's distance from the grabbed edge(s)
  QPoint m_pressOffset;  // pointer's offset from the window's top-left corner
  bool m_leftPressed = false;
  int m_moveCount = 1;
  QRect m_normalGeometry;
  // What leaving full screen brings back.
  struct PageLook {
    QRect geometry;
    Qt::WindowStates states;
    bool listShown = true;
  } m_beforeFullScreen;
  Prompter* m_prompter = nullptr;
  QString m_lastSnapshot;
  player::VideoFrame m_frame;
};
