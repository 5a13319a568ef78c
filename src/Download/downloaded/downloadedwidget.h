#pragma once
// The downloaded list: one row per finished download or imported file, kept
// across runs in "downlaodedlist.xml". It converts a row's file to the format
// the chooser hands over and relays finished conversions to the converted list.
#include <QList>
#include <QPointer>

#include "Download/medialistpage.h"
#include "videoconvertbar.h"

class DownloadedWidget : public MediaListPage {
  Q_OBJECT
 public:
  // `prompter` answers for the page, its rows and the format chooser; by
  // default the application's.
  explicit DownloadedWidget(QWidget* parent = nullptr, Prompter* prompter = nullptr);
  ~DownloadedWidget() override;

  // Loads the rows from the list file; the page host calls it once after
  // making its connections.
  void InitVideoConbarList();

  // The format chooser whose emitChooseFormat(QString) starts conversions
  // (the process's FormatWidget, taken at the first Convert).
  void setFormatChooser(QWidget* chooser);
  QWidget* formatChooser() const { return m_formatChooser; }

  QList<VideoConvertBar*> allRows() const { return rowsAs<VideoConvertBar>(rows()); }
  QList<VideoConvertBar*> visibleRows() const { return rowsAs<VideoConvertBar>(shownRows()); }
  VideoConvertBar* selectedRow() const { return static_cast<VideoConvertBar*>(selected()); }
  VideoConvertBar* conversionTarget() const { return m_target; }

  // Stops every running conversion (at exit); their partial files go.
  void stopAllConversions();

 public slots:
  void addNewItemBar(QString path, QString url = QString());
  void AddDragFiles(QStringList files);
  void respondConvert();
  void StartToConvertVideo(QString FormatName);

  void OnACtionConvert();
  void OnACtionCopyURL();
  void OnACtionTOSourcePage();
  void OnACtionImport();

 signals:
  void emitDownedCount(int count);
  void emitVideo(QString filePath);

 protected:
  MediaListRow* createRow(const QString& path, const QString& url) override;
  void announceCount(int count) override;
  bool fitRowMenu() override;
  void forgetRow(MediaListRow* row) override;

 private:
  void InitMenu();
  void showChooserFor(VideoConvertBar* row, int xOffset);
  // The files that are regular files, in order; the rest are named to the
  // user in one message.
  QStringList regularFilesOf(const QStringList& files);

  QPointer<VideoConvertBar> m_target;
  QPointer<QWidget> m_formatChooser;
  QAction* m_actConvert = nullptr;
  QAction* m_actRename = nullptr;
  QAction* m_actCopyUrl = nullptr;
  QAction* m_actSourcePage = nullptr;
};
