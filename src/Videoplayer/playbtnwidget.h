#pragma once
// The player's control bar: transport buttons, position and volume sliders,
// time label, snapshot, play-list and full-screen switches, and the snapshot
// menu. It keeps only the look of its paired buttons; every action is a
// signal to the page, which answers through the setters.
#include <QPixmap>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QImageButton;
class QLabel;
class QMenu;
class QVBoxLayout;
class SanpSsetDialog;
class qSliderCtrl;

class PlayBtnWidget : public QWidget {
  Q_OBJECT
  friend class PlayerPageTest;

 public:
  explicit PlayBtnWidget(QWidget* parent = nullptr);
  ~PlayBtnWidget() override;

  void setTimeLabel(QString text);
  void setProcessValue(double f);
  void setVolume(double v);
  bool IsMute() const;
  void VideoBeginPlay(bool playing);
  void VideoFinished();
  void setProcessEnabledChange(bool enabled);
  void setBtnScreenEnable(bool enabled);
  void setDialogWindow(bool floating);
  bool getBtnPalyHide() const;
  void setHiddenAbout(bool hidden);

  QString timeText() const;
  bool timeLabelVisible() const;
  SanpSsetDialog* settingsDialog() const { return m_setDialog; }

  QImageButton *m_btnBack, *m_btnFast, *m_btnStop, *m_btnPreVideo, *m_btnPlay, *m_btnPause, *m_btnNextVideo,
      *m_btnVolume, *m_btnMute, *m_btnSnapSetting, *m_btnOpenFloder, *m_btnSnapshoot, *m_btnFullScreen,
      *m_btnCloseList, *m_btnOpenList, *m_btnNormalScreen;
  qSliderCtrl* m_videoProSlider;
  qSliderCtrl* m_volumeSlider;
  QLabel* m_timeLabel;

 signals:
  void emitBtnBack();
  void emitBtnFast();
  void emitBtnFullScreen();
  void emitBtnListset();
  void emitBtnNextVideo();
  void emitBtnOpenFloder();
  void emitBtnPause();
  void emitBtnPlay();
  void emitBtnSnapSetting();
  void emitBtnSnapshoot();
  void emitBtnStop();
  void emitBtnVolume(bool muted);
  void emitBtnPreVideo();
  void sendVolumeValue(double v);
  void sendProgressValue(double v);

 public slots:
  void OnBtnPalyOrPause();
  void OnBtnMute();
  void OnListSet();
  void OnBtnSnapSetting();
  void OnActOpenFolder();
  void OnActSetting();
  void OnBtnFullScreen();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void enterEvent(QEvent* e) override;

 private:
  // The switches hang from the bar's right edge; the speaker's slider follows
  // whichever speaker picture is shown.
  void placeControls();
  void InitBtn();
  void InitMenu();
  void InitConnect();

  QVBoxLayout* mainLayout;
  QPixmap m_background;
  bool m_floating = false;
  SanpSsetDialog* m_setDialog = nullptr;
  QMenu* m_menu = nullptr;
  QAction* m_actOpenFolder = nullptr;
  QAction* m_actSetting = nullptr;
};
