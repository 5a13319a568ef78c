#pragma once
// The page host: everything below the main window's title band. It holds
// the download area (header, and a centre container with the empty-list
// page and the three lists) and the online area (the browser's tab strip,
// tool bar and page panel), shows one area at a time, wires the pages
// together, and runs the pages' part of the exit.
#include <QList>
#include <QWidget>

#include "Download/downloading/pasteurlwidget.h"
#include "mainwindow/downloadareapages.h"
#include "mainwindow/exitsequence.h"

class DownloadHeadWidget;
class DownloadingWidget;
class PasteURLWidget;
class Prompter;
class QBoxLayout;
class QVBoxLayout;

class MainSelectWidget : public QWidget, private ExitSteps {
  Q_OBJECT
 public:
  explicit MainSelectWidget(QWidget* parent = nullptr);
  ~MainSelectWidget() override;

  // Starts the pages' part of the exit (downloads stopped and written, then
  // the browser pages paced out); emitWebviewCloseOK() announces its end,
  // inside this call when no browser page is open. Always true.
  bool MainWindowExit();

  // The download page's widgets (null until plugged in).
  DownloadHeadWidget* headWidget() const { return m_headWidget; }
  DownloadingWidget* downloadingWidget() const { return m_downloadingWidget; }
  PasteURLWidget* pasteWidget() const { return m_pasteWidget; }

  // The centre container and the page it shows now (null: nothing shown).
  QWidget* centreWidget() const { return m_centreWidget; }
  QWidget* currentDownloadPage() const { return m_curShowWidget; }
  // The page in one of the centre container's slots (null until it exists).
  QWidget* downloadPage(downloadarea::Page slot) const { return m_downloadPages[int(slot)]; }
  // The browser pages, oldest first.
  int webPageCount() const { return m_webWidgetList.size(); }
  bool onlineAreaShown() const { return m_onlineShown; }

 signals:
  void emitWebviewCloseOK();

 public slots:
  void OnBtnDownload();
  void OnBtnOnline();
  // Shows the selected list, or the empty-list page when it has no rows.
  void ChanceShowDownWidget();
  void setDowningCount(int count);
  void setDownedCount(int count);
  void setConvertedCount(int count);

 private:
  void InitContrl();
  void InitConnect();

  // Places where the pages plug in; each creates its pages and makes the
  // connections among them and to this host.
  void plugDownloadPage();   // download page: header, empty-list page, downloading list, drop area
  void plugMediaLists();     // lists: downloaded and converted lists, and their links to the download page
  void loadPersistedLists(); // lists, then download page: downloaded, converted, unfinished downloads
  void plugOnlineArea();     // browser: tab strip, tool bar, page panel

  // The download header's answers for ChanceShowDownWidget (download page):
  // the object name of the selected list tab ("" for none) and its row count.
  QString selectedListTab() const;
  int selectedListCount(const QString& tab) const;
  // Gives the empty-list page the picture of the list it stands for (download page).
  void setEmptyPagePicture(const QString& tab);

  // Puts a page into its slot of the centre container, hidden.
  void setDownloadPage(downloadarea::Page slot, QWidget* page);
  // Adds a widget of the download area (above the centre container when
  // `header`) or of the online area to this host's layout.
  void addDownloadAreaWidget(QWidget* w, bool header);
  void addOnlineAreaWidget(QWidget* w);

  // ExitSteps
  void stopDownloads() override;
  int openPageCount() const override;
  void deleteLastPage() override;

  Prompter* m_prompter;
  QVBoxLayout* m_verticalLayout = nullptr;
  DownloadHeadWidget* m_headWidget = nullptr;
  DownloadingWidget* m_downloadingWidget = nullptr;
  PasteURLWidget* m_pasteWidget = nullptr;
  DownCentreWidget* m_centreWidget = nullptr;
  QBoxLayout* m_centreLayout = nullptr;
  QWidget* m_downloadPages[downloadarea::kPageCount] = {};
  QWidget* m_curShowWidget = nullptr;
  QList<QWidget*> m_downloadAreaWidgets;  // header and centre container
  QList<QWidget*> m_onlineAreaWidgets;    // tab strip, tool bar, page panel
  QList<QWidget*> m_webWidgetList;        // browser pages, oldest first; children of this host
  bool m_onlineShown = false;
  ExitSequence* m_exitSequence = nullptr;
};
