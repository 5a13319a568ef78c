#pragma once
// One row of the downloading list: shows a DownloadTask (name, state icons,
// progress, sizes and speed, the buttons of its state) in a tall or a short
// layout, and forwards its buttons to the task.
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "downloadtask.h"

class QLabel;
class QImageButton;
class QImageWidget;
class RetractLabel;
class qSliderCtrl;

enum QProMouseState { MouseNormal = 0, MouseHover = 1, MousePressed = 2 };

class VideoProgressBar : public QWidget {
  Q_OBJECT

 public:
  // Shows `task` (not owned; the list deletes it).
  explicit VideoProgressBar(DownloadTask* task, QWidget* parent = nullptr);
  ~VideoProgressBar() override;

  DownloadTask* task() const { return m_task; }
  void setBarHeightMAX(bool big);
  bool isBig() const { return m_bBig; }
  void setMouseState(QProMouseState state);
  QProMouseState getMouseState() const { return m_mouseState; }
  bool setImage(QString path);
  // Applies the visibility of the task's state.
  void setProgressState();

  // Controls, for the list and for tests.
  QImageButton* pauseButton() const { return m_btnPause; }
  QImageButton* startButton() const { return m_btnStart; }
  QImageButton* refreshButton() const { return m_btnRefresh; }
  QImageButton* closeButton() const { return m_btnclose; }
  QImageButton* waitButton() const { return m_btnWait; }
  RetractLabel* nameLabel() const { return m_labVideoName; }
  RetractLabel* infoLabel() const { return m_labDownInfo; }
  qSliderCtrl* progressBar() const { return m_progressBar; }
  QLabel* failLabel() const { return m_labFail; }
  QLabel* waitLabel() const { return m_labWait; }
  QLabel* analysingLabel() const { return m_labAnlyzing; }

 signals:
  void emitMousePress();
  void emitshowTreeMenu();
  // The row's own delete button was pressed (nothing is stopped or removed yet).
  void emitDelete();
  // The download finished into this file.
  void emitDowningOK(QString filePath);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void Init();
  void InitConnect();
  void layoutControls();
  void showProgress();
  void showTitle();
  void refitLabels();
  // Places the small row's size and speed text; returns its left edge.
  int placeSmallInfo(int W, int H);

  QPointer<DownloadTask> m_task;
  QImageButton* m_btnclose = nullptr;
  RetractLabel* m_labVideoName = nullptr;
  qSliderCtrl* m_progressBar = nullptr;
  QImageWidget* m_imageWidget = nullptr;
  QLabel* m_labWait = nullptr;
  QImageButton* m_btnRefresh = nullptr;
  QImageButton* m_btnWait = nullptr;
  QImageButton* m_btnPause = nullptr;
  QImageButton* m_btnStart = nullptr;
  QLabel* m_labFail = nullptr;
  QLabel* m_labAnlyzing = nullptr;
  QLabel* m_labUrlIcon = nullptr;
  RetractLabel* m_labDownInfo = nullptr;
  bool m_bBig = true;
  QPixmap m_bgBig;
  QPixmap m_bgSmall;
  QProMouseState m_mouseState = MouseNormal;
  int m_nameWidth = -1;
  int m_infoWidth = -1;
};
