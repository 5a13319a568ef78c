#pragma once
// The "Downloading" page: a column of rows, one per download in progress,
// the buttons beneath (display size, pause all, resume all) and the rows'
// context menu. The list of downloads itself is a DownloadTaskList.
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "downloadtasklist.h"

class QAction;
class QGridLayout;
class QImageButton;
class QImageWidget;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class VideoProgressBar;

class DownloadingWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DownloadingWidget(QWidget* parent = nullptr);
  // The unfinished-download file at a path of the caller's (tests).
  DownloadingWidget(const QString& taskFilePath, QWidget* parent);
  ~DownloadingWidget() override;

  void setPrompter(Prompter* prompter) { m_list->setPrompter(prompter); }
  DownloadTaskList* taskList() const { return m_list; }

  // At start, after the host connected the signals: the unfinished downloads.
  void InitDownloadTask();
  // At exit: rows stopped and written to the file. Always true.
  bool MainWindowExit();

  const QList<VideoProgressBar*>& bars() const { return m_barList; }
  VideoProgressBar* barOf(DownloadTask* task) const;
  VideoProgressBar* currentBar() const { return m_curBar; }
  QMenu* menu() const { return m_menu; }
  QAction* resumeAction() const { return m_actionResume; }
  QAction* pauseAction() const { return m_actionPause; }
  QAction* deleteAction() const { return m_actionDelete; }
  QAction* deleteAllAction() const { return m_actionDeleteAll; }
  QImageButton* bigDisplayButton() const { return m_btnBigDisplay; }
  QImageButton* smallDisplayButton() const { return m_btnSmallDisplay; }
  QImageButton* pauseAllButton() const { return m_btnPauseAll; }
  QImageButton* resumeAllButton() const { return m_btnResumeAll; }

 signals:
  void emitChangeShowWindow();
  void emitDowningCount(int count);
  void emitOkBarInfo(QString filePath, QString pageUrl);

 public slots:
  void AddDowningBar(QString url);

 protected slots:
  void respondMouseStateEmit();
  void OnBtnPauseALL();
  void OnBtnResumeAll();
  void OnBtnBigDisplay();
  void OnBtnSmallDisplay();
  void OnActionResume();
  void OnActionPause();
  void OnActionCopyURL();
  void OnActionGoURL();
  void showTreeMenu();
  void respondDowningOKEmit(QString filepath);
  // Deletion: a request asks first (when the settings say so), then
  // Delete(kind) runs the deletion of its kind: 1 OnBarbtnDelete, 2
  // ActionDeleteBar, any other ActionDeleteALL.
  void respondDeleteEmit();
  void OnActionDelete();
  void OnActionDeleteALL();
  void Delete(int kind);
  void OnBarbtnDelete();
  void ActionDeleteBar();
  void ActionDeleteALL();

 protected:
  void enterEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void build();
  void addBar(DownloadTask* task);
  void removeBar(DownloadTask* task);
  DownloadTask* currentTask() const;
  void askToDelete(int kind);

  QVBoxLayout* m_verticalLayout = nullptr;
  QScrollArea* scrollArea = nullptr;
  QImageWidget* m_scrollAreaWidget = nullptr;
  QVBoxLayout* m_progerssLayout = nullptr;
  QVBoxLayout* m_listLayout = nullptr;
  QGridLayout* gridLayout = nullptr;
  QImageButton* m_btnBigDisplay = nullptr;
  QImageButton* m_btnSmallDisplay = nullptr;
  QImageButton* m_btnPauseAll = nullptr;
  QImageButton* m_btnResumeAll = nullptr;
  QMenu* m_menu = nullptr;
  QAction* m_actionResume = nullptr;
  QAction* m_actionPause = nullptr;
  QAction* m_actionDelete = nullptr;
  QAction* m_actionDeleteAll = nullptr;
  QAction* m_actionCopyUrl = nullptr;
  QAction* m_actionGoUrl = nullptr;
  QPixmap m_footPixmap;
  QList<VideoProgressBar*> m_barList;
  VideoProgressBar* m_curBar = nullptr;
  // The row whose own delete button asked, until its deletion ran; guarded,
  // so a row that finished while the question was open reads as gone.
  QPointer<VideoProgressBar> m_deleteBar;
  bool m_deleteBarAsked = false;
  DownloadTaskList* m_list = nullptr;
};
