#pragma once
// One browser page: a web view with its page object, the routing of clicked
// links, the tool bar kept in step with the page's address and history, and
// the download button over the video player of the video site's watch pages.
#include <QRect>
#include <QUrl>
#include <QWebPage>
#include <QWebView>
#include <QWidget>

#include "Online/homepageguard.h"

class DownTipDialog;
class QTimer;
class QVBoxLayout;

// Clicked links never navigate by themselves: a link in the main frame is
// loaded by the page, any other becomes a new tab.
class OnlineWebPage : public QWebPage {
  Q_OBJECT
 public:
  explicit OnlineWebPage(QWidget* parent = nullptr);

 signals:
  void loadLink(QUrl url);
  void openLink(QUrl url);

 protected:
  bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                               QWebPage::NavigationType type) override;
};

// The view watches the pointer every 2 seconds and asks for the download
// tip while it is over the player.
class MyWebView : public QWebView {
  Q_OBJECT
 public:
  static constexpr int kHoverIntervalMs = 2000;

  explicit MyWebView(QWidget* parent = nullptr);
  ~MyWebView() override;

  void GetPlayerRect();
  QRect playerRect() const { return m_playerRect; }
  QTimer* hoverTimer() const { return m_timer; }

 signals:
  void emitShowDownTip(bool show, QPoint at);

 public slots:
  void UpdateTimer();
  void StopTimer();
  void StartTimer();

 private:
  QRect m_playerRect{0, 0, -1, -1};
  QTimer* m_timer = nullptr;
};

class OnlineWebWidget : public QWidget {
  Q_OBJECT
 public:
  explicit OnlineWebWidget(QWidget* parent = nullptr);
  ~OnlineWebWidget() override;

  void refreshWeb();
  void NextPage();
  bool PrevPage();
  void Stop();
  // Shows or hides the page; a shown page puts its address and history
  // into the tool bar.
  void setHidden(bool hidden);
  // The page's tab was closed: stop, and no plug-in content plays on.
  void MainWindowExit();

  MyWebView* view() const { return m_view; }
  OnlineWebPage* page() const { return m_page; }
  DownTipDialog* tip() const { return m_tip; }
  // The video site's home page address (from the usual-sites data).
  static QString homePageAddress();

 signals:
  void openUrl(QUrl url);
  void emitWebTitle(QString title);
  void emitDownUrl(QString url);

 public slots:
  void loadLink(const QUrl& url);
  void Title(QString title);
  void urlLoadFinished(bool ok);
  void Progress(int percent);
  void ShowDownTip(bool show, QPoint at);

 protected:
  void enterEvent(QEvent* e) override;

 private:
  void load(const QUrl& url, bool forcedHome);
  void syncHistoryButtons(bool backAlwaysOn);
  void putAddress(const QString& address);

  QVBoxLayout* m_webLayout = nullptr;
  DownTipDialog* m_tip = nullptr;
  MyWebView* m_view = nullptr;
  OnlineWebPage* m_page = nullptr;
  HomePageGuard m_home;
};
