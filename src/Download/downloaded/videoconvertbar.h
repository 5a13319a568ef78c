#pragma once
// One row of the downloaded list: thumbnail, name, facts, and the controls of
// the row's conversion (convert, pause, continue, cancel) with its progress.
// The conversion itself is the row's ConversionJob; the row shows its state.
#include <QImage>
#include <QMetaType>
#include <QPalette>
#include <QWidget>

#include "conversionjob.h"

class DownedVideoinfoWidget;
class MouseImageWidget;
class Prompter;
class QImageButton;
class QLabel;
class QPixmap;
class RetractLabel;
class qSliderCtrl;

typedef int QConvertMouseState;  // 0 normal, 1 hover, 2 pressed (selected)

class Ui_VideoConvertBar {
 public:
  QImageButton* m_btnClose;
  MouseImageWidget* m_videoIconWidget;
  RetractLabel* m_labVideoName;
  QImageButton* m_btnEdit;
  QImageButton* m_btnConvert;
  DownedVideoinfoWidget* m_infoWidget;
  QLabel* m_labelFormatTo;
  qSliderCtrl* m_progressBar;
  QImageButton* m_btnPause;
  QImageButton* m_btnPaly;
  QLabel* m_labSucessImage;
  QImageButton* m_btnStop;

  void setupUi(QWidget* form);
  void retranslateUi(QWidget* form);
};

class VideoConvertBar : public QWidget, public Ui_VideoConvertBar {
  Q_OBJECT
 public:
  // Convert states as the list reads them.
  enum { Idle = 0, Converting = 1, Paused = 2, Finished = 3 };

  explicit VideoConvertBar(QWidget* parent = nullptr);
  ~VideoConvertBar() override;

  void setVideoPath(QString path);
  QString getVideoPath() const { return m_sourcePath; }
  QString getVideoName() const { return m_fileName; }
  void setURL(QString url) { m_url = url; }
  QString getURL() const { return m_url; }
  void setMouseState(QConvertMouseState state);
  QConvertMouseState getMouseState() const { return m_mouseState; }
  void setBarHeightMAX(bool large);
  bool isLarge() const { return m_large; }

  int getConvertState() const { return m_convertState; }
  void setConvertState();
  // The output of the last finished conversion, or the file being written.
  QString getOutputPath() const { return m_job.finalPath(); }
  const ConversionJob& job() const { return m_job; }
  const QImage& thumbnail() const { return m_thumbnail; }

  // Ends a running or paused conversion; its partial output goes.
  void cancelConversion() { m_job.cancel(); }
  // Where rename refusals are told; the list hands its own on.
  void setPrompter(Prompter* prompter);

 public slots:
  void StartToConvertVideo(QString FormatName);
  void OnBtnEdit();
  void ChangeName();
  void VideoStartPlay();

 protected slots:
  void UpdataTime();
  void OnPauseConvert();
  void OnContinueConvert();
  void OnCancelConvert();
  void OnBtnDelete();
  void onJobState(ConversionState state);
  void onJobProgress(float percent);

 signals:
  void emitMousePress();
  void emitshowTreeMenu();
  void emitDelete();
  void emitConvert();
  void emitVideoPlay(QString path);
  void emitConvertedVideo(QString filePath);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void Initbtn();
  void Initlabel();
  void InitPixmap();
  void InitConnect();
  void fitProgressBar();

  bool m_large = true;
  QPixmap* m_largeBackground = nullptr;
  QPixmap* m_smallBackground = nullptr;
  QString m_sourcePath;
  QString m_fileName;
  QString m_url;
  QConvertMouseState m_mouseState = 0;
  int m_convertState = Idle;
  QImage m_thumbnail;  // our own copy of the engine's picture
  QPalette m_formatToPalette;
  ConversionJob m_job;
  Prompter* m_prompter;
};
