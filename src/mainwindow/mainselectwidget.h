#pragma once
// The page host: everything below the main window's title band. It holds
// the download area (header, and a centre container with the empty-list
// page and the three lists) and the online area (the browser's tab strip,
// tool bar and page panel), shows one area at a time, wires the pages
// together, and runs the pages' part of the exit.
#include <QList>
#include <QUrl>
#include <QWidget>

#include "Download/downloading/pasteurlwidget.h"
#include "mainwindow/downloadareapages.h"
#include "mainwindow/exitsequence.h"

class ConvertedWidget;
class DownloadedWidget;
class DownloadHeadWidget;
class DownloadingWidget;
class OnlineBottomWidget;
class OnlineHeadTabWidget;
class OnlineHeadToolWidget;
class OnlineWebWidget;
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
  DownloadedWidget* downloadedWidget() const { return m_downloadedWidget; }
  ConvertedWidget* convertedWidget() const { return m_convertedWidget; }

  // The centre container and the page it shows now (null: nothing shown).
  QWidget* centreWidget() const { return m_centreWidget; }
  QWidget* currentDownloadPage() const { return m_curShowWidget; }
  // The page in one of the centre container's slots (null until it exists).
  QWidget* downloadPage(downloadarea::Page slot) const { return m_downloadPages[int(slot)]; }
  // The browser pages, oldest first.
  int webPageCount() const { return m_webWidgetList.size(); }
  OnlineWebWidget* webPage(int index) const;
  bool onlineAreaShown() const { return m_onlineShown; }
  // The browser's tab strip, tool bar and page panel, and the page shown now.
  OnlineHeadTabWidget* tabWidget() const { return m_tabWidget; }
  OnlineHeadToolWidget* toolWidget() const { return m_toolWidget; }
  OnlineBottomWidget* bottomWidget() const { return m_bottomWidget; }
  OnlineWebWidget* currentWebPage() const { return m_curWebWidget; }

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

  // The browser: pages made, shown, driven and closed for the tab strip,
  // the tool bar and the usual-sites panel.
  void OnAddWebTab();
  void CreateWebPage(QUrl url);
  void CreateWebPageAndTab(QUrl url);
  void ChangewShowOnlineWidget(QWidget* page);
  void CloseOnlineWidget(QWidget* page);
  void OnAfterPage();
  void OnHomePage();
  void OnPrevPage();
  void OnRefreshPage();
  void OnlineOpenUrl(QString url);
  void OnUsualUrl(QString url);
  // One tick of the exit: deletes the newest browser page.
  void closeWebView();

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
  // A new browser page, child of this host, listed and wired.
  OnlineWebWidget* makeWebPage();

  // ExitSteps
  void stopDownloads() override;
  int openPageCount() const override;
  void deleteLastPage() override;

  Prompter* m_prompter;
  QVBoxLayout* m_verticalLayout = nullptr;
  DownloadHeadWidget* m_headWidget = nullptr;
  DownloadingWidget* m_downloadingWidget = nullptr;
  PasteURLWidget* m_pasteWidget = nullptr;
  DownloadedWidget* m_downloadedWidget = nullptr;
  ConvertedWidget* m_convertedWidget = nullptr;
  DownCentreWidget* m_centreWidget = nullptr;
  QBoxLayout* m_centreLayout = nullptr;
  QWidget* m_downloadPages[downloadarea::kPageCount] = {};
  QWidget* m_curShowWidget = nullptr;
  QList<QWidget*> m_downloadAreaWidgets;  // header and centre container
  QList<QWidget*> m_onlineAreaWidgets;    // tab strip, tool bar, page panel
  QList<QWidget*> m_webWidgetList;        // browser pages, oldest first; children of this host
  bool m_onlineShown = false;
  OnlineHeadTabWidget* m_tabWidget = nullptr;
  OnlineHeadToolWidget* m_toolWidget = nullptr;
  OnlineBottomWidget* m_bottomWidget = nullptr;
  OnlineWebWidget* m_curWebWidget = nullptr;
  QUrl m_url;
  ExitSequence* m_exitSequence = nullptr;
};
