#pragma once
// The downloaded list: one row per finished download or imported file, kept
// across runs in "downlaodedlist.xml". It converts a row's file to the format
// the chooser hands over and relays finished conversions to the converted list.
#include <QList>
#include <QPointer>
#include <QWidget>

#include "medialistfile.h"
#include "videoconvertbar.h"

class DeleteTipDialog;
class Prompter;
class QAction;
class QGridLayout;
class QImageButton;
class QLabel;
class QLineEdit;
class QMenu;
class QPixmap;
class QScrollArea;
class QVBoxLayout;

class Ui_DownloadedWidget {
 public:
  QWidget* verticalLayoutWidget;
  QVBoxLayout* m_verticalLayout;
  QScrollArea* scrollArea;
  QWidget* m_scrollAreaWidget;
  QWidget* verticalLayoutWidget_2;
  QVBoxLayout* m_ConvertLayout;
  QVBoxLayout* m_listLayout;
  QLabel* m_labelMeg;
  QGridLayout* gridLayout;
  QImageButton* m_btnBigDisplay;
  QImageButton* m_btnSmallDisplay;
  QLineEdit* m_searchEdit;
  QLabel* m_labTotalCount;

  void setupUi(QWidget* form);
  void retranslateUi(QWidget* form);
};

class DownloadedWidget : public QWidget, public Ui_DownloadedWidget {
  Q_OBJECT
 public:
  // `prompter` answers for the page, its rows and the format chooser; by
  // default the application's.
  explicit DownloadedWidget(QWidget* parent = nullptr, Prompter* prompter = nullptr);
  ~DownloadedWidget() override;

  // Loads the rows from the list file; the page host calls it once after
  // making its connections.
  void InitVideoConbarList();
  void deleteXml(QString path, bool whole);

  // The format chooser whose emitChooseFormat(QString) starts conversions
  // (the process's FormatWidget, taken at the first Convert).
  void setFormatChooser(QWidget* chooser);
  QWidget* formatChooser() const { return m_formatChooser; }
  // Where messages go (rename refusals); the page host hands its prompter in.
  void setPrompter(Prompter* prompter);

  const QList<VideoConvertBar*>& allRows() const { return m_allRows; }
  const QList<VideoConvertBar*>& visibleRows() const { return m_visibleRows; }
  VideoConvertBar* selectedRow() const { return m_selected; }
  VideoConvertBar* conversionTarget() const { return m_target; }
  QMenu* menu() const { return m_menu; }
  DeleteTipDialog* deleteDialog() const { return m_deleteDialog; }
  QAction* action(const QString& text) const;
  const MediaListFile& listFile() const { return m_listFile; }

  // Stops every running conversion (at exit); their partial files go.
  void stopAllConversions();

 public slots:
  void addNewItemBar(QString path, QString url = QString());
  void AddDragFiles(QStringList files);
  void respondConvert();
  void StartToConvertVideo(QString FormatName);
  void respondMouseStateEmit();
  void respondDeleteEmit();
  void respondVideoPlayEmit(QString path);
  void respondShowTreeMenu();
  void Delete(int kind);
  void OnBarbtnDelete();
  void ActionDeleteBar();
  void ActionDeleteALL();
  void SearchTextChanged(QString text);
  void OnBtnBigDisplay();
  void OnBtnSmallDisplay();

  void OnACtionPlay();
  void OnACtionConvert();
  void OnACtionRename();
  void OnACtionDelete();
  void OnACtionDeleteAll();
  void OnACtionCopyURL();
  void OnACtionTOSourcePage();
  void OnACtionOpenFolder();
  void OnACtionImport();
  void OnACtionClearInvalidFile();

 signals:
  void emitDownedCount(int count);
  void emitChangeShowWindow();
  void emitVideo(QString filePath);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void InitBtn();
  void InitMenu();
  void InitConnect();
  VideoConvertBar* makeRow(const QString& path, const QString& url);
  void removeRow(VideoConvertBar* row, bool fromFile);
  void askDelete(int kind);
  void showChooserFor(VideoConvertBar* row, int xOffset);
  void setCountLabel(int count);

  QList<VideoConvertBar*> m_allRows;
  QList<VideoConvertBar*> m_visibleRows;
  QPointer<VideoConvertBar> m_selected;
  QPointer<VideoConvertBar> m_target;
  QPointer<VideoConvertBar> m_pendingDelete;
  QString m_searchText;
  bool m_large = true;
  QPointer<QWidget> m_formatChooser;
  DeleteTipDialog* m_deleteDialog = nullptr;
  QPixmap* m_footer = nullptr;
  QPixmap* m_searchIcon = nullptr;
  QMenu* m_menu = nullptr;
  QAction* m_actPlay = nullptr;
  QAction* m_actConvert = nullptr;
  QAction* m_actRename = nullptr;
  QAction* m_actDelete = nullptr;
  QAction* m_actDeleteAll = nullptr;
  QAction* m_actCopyUrl = nullptr;
  QAction* m_actSourcePage = nullptr;
  QAction* m_actOpenFolder = nullptr;
  QAction* m_actImport = nullptr;
  QAction* m_actClearInvalid = nullptr;
  MediaListFile m_listFile;
  Prompter* m_prompter;
};
