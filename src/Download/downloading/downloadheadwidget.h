/*
 * The widget holds no rows itself: it keeps the numbers its owner sets and reports user choices
 * through two signals. Code outside can read the selection by object name or reach the buttons
 * through the accessors, which hand out pointers the widget still owns.
 */
#pragma once
// The band across the top of the download area: the Paste URL button and
// the three list tabs with their row counts (the selected tab is the
// disabled one).
#include <QWidget>

class InformationDialog;
class QGridLayout;
class QImageButton;
class QLabel;
class QPixmap;
class QTextImageButton;

class DownloadHeadWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DownloadHeadWidget(QWidget* parent = nullptr);
  ~DownloadHeadWidget() override;

  void setDowningCount(int count);
  void setDownedCount(int count);
  void setConvertCount(int count);
  int getFileCount(QString name) const;
  QString getNotEnableBtnName() const;
  void setDownloadBtnEnable(bool unused);

  QImageButton* pasteButton() const { return m_btnPasteUrl; }
  QTextImageButton* downloadingTab() const { return m_btnDownLoading; }
  QTextImageButton* downloadedTab() const { return m_btnDownLoaded; }
  QTextImageButton* convertedTab() const { return m_btnConverted; }
  // Null until a paste without any address has first opened the dialog.
  InformationDialog* pasteInformation() const { return m_pasteInfo; }

 signals:
  void emitAddDowningBar(QString url);
  // Sent after a tab click or a successful paste, once the new tab is already selected.
  void emitShowWindow();

 public slots:
  void OnPasteURL();
  void OnDownloading();
  void OnDownloaded();
  void OnConverted();
  void OnPasteONOFF();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEvent* e) override;

 private:
  void InitBtn();
  void InitConncet();
  void select(QTextImageButton* tab);
  void showPasteInformation();

  QGridLayout* m_gridLayout = nullptr;
  QImageButton* m_btnPasteUrl = nullptr;
  QTextImageButton* m_btnDownLoading = nullptr;
  QTextImageButton* m_btnDownLoaded = nullptr;
  QTextImageButton* m_btnConverted = nullptr;
  QLabel* m_laDandC = nullptr;
  QImageButton* m_btnOnOFF = nullptr;
  // State of the on/off button; here it decides only which picture the next toggle shows.
  bool m_watch = false;
  int m_downingCount = 0;
  int m_downedCount = 0;
  int m_convertCount = 0;
  // Points at one of the three tab buttons and owns nothing.
  QTextImageButton* m_selected = nullptr;
  QPixmap* m_background = nullptr;
  InformationDialog* m_pasteInfo = nullptr;
};
