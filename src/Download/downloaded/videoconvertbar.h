#pragma once
// One row of the downloaded list: thumbnail, name, facts, and the controls of
// the row's conversion (convert, pause, continue, cancel) with its progress.
// The conversion itself is the row's ConversionJob; the row shows its state.
#include <QMetaType>
#include <QPalette>

#include "Download/medialistrow.h"
#include "conversionjob.h"

class DownedVideoinfoWidget;
class MouseImageWidget;
class QImageButton;
class QLabel;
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

class VideoConvertBar : public MediaListRow, public Ui_VideoConvertBar {
  Q_OBJECT
 public:
  // Convert states as the list reads them.
  enum { Idle = 0, Converting = 1, Paused = 2, Finished = 3 };

  explicit VideoConvertBar(QWidget* parent = nullptr);

  void setURL(QString url) { m_url = url; }
  QString getURL() const { return m_url; }
  void setBarHeightMAX(bool large) override;
  uint32_t infoStreams() const override { return kInfoEveryStream; }

  int getConvertState() const { return m_convertState; }
  void setConvertState();
  // The output of the last finished conversion, or the file being written.
  QString getOutputPath() const { return m_job.finalPath(); }
  const ConversionJob& job() const { return m_job; }

  // Ends a running or paused conversion; its partial output goes.
  void cancelConversion() { m_job.cancel(); }

 public slots:
  void StartToConvertVideo(QString FormatName);

 protected slots:
  void UpdataTime();
  void OnPauseConvert();
  void OnContinueConvert();
  void OnCancelConvert();
  void OnBtnDelete();
  void onJobState(ConversionState state);
  void onJobProgress(float percent);

 signals:
  void emitConvert();
  void emitConvertedVideo(QString filePath);

 protected:
  // No rename while the file is being converted.
  bool canRename() const override;
  void fileRenamed(const QString& oldPath, const QString& newPath) override;
  void fileTaken(const QString& path) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void Initbtn();
  void Initlabel();
  void InitConnect();
  void placeControls();
  void fitProgressBar();
  // The conversion line as tall as its font needs.
  void fitFormatLabel();

  QString m_url;
  int m_convertState = Idle;
  QPalette m_formatToPalette;
  ConversionJob m_job;
};
