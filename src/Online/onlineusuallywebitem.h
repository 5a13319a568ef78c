#pragma once
// One cell of the usual-sites panel: a picture of the site's page with its
// title, opening the site on a click; an empty cell asks for a site, renders
// its page into a picture and records it in the usual-sites file.
#include <QString>
#include <QWidget>

class QLabel;
class QMovie;
class QPixmap;
class QWebView;
class QImageWidget;
class RetractLabel;
class RoundRectImageWidget;

class OnlineUsuallyWebItem : public QWidget {
  Q_OBJECT
 public:
  explicit OnlineUsuallyWebItem(QWidget* parent = nullptr);
  ~OnlineUsuallyWebItem() override;

  // Puts a site from the file into the cell; an empty address does nothing.
  void setUrl(QString url, QString title);
  void setURLTitle(QString title);
  // The site picture shown in the cell (the fallback picture when the file
  // is missing), and the small logo under it; both show what they load.
  void setWebImage(QString path);
  void setLogoImage(QString path);
  // Runs the add-site dialog and adds what it gives.
  void AddWeb();
  // Adds a site as the dialog gives it: completes the address, loads the
  // page unseen, and on its end pictures and records the site.
  void addSite(const QString& url, const QString& title);

  // The usual-sites file this cell records into (the user's by default).
  void setSitesFile(const QString& path) { m_sitesFile = path; }

  QString url() const { return m_url; }
  QString title() const { return m_title; }
  bool isEmptyCell() const;
  bool isAdding() const { return m_adding; }
  RoundRectImageWidget* imageWidget() const { return m_webImage; }
  RetractLabel* titleLabel() const { return m_labTitle; }
  QLabel* loadingLabel() const { return m_loadingLabel; }
  QImageWidget* logoWidget() const { return m_smallLogo; }
  QWebView* webView() const { return m_webView; }
  // The picture shown in the cell (empty before one was set).
  QString picturePath() const { return m_picturePath; }

 signals:
  void emitOpenUrl(QString url);
  // The add that started ended: the page loaded (ok) or not.
  void emitAddFinished(bool ok);

 public slots:
  void ItemPress();
  void Finished(bool ok);
  void GetTitle(QString title);
  void OnBtnClose();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void stopLoading();

  QString m_url;
  QString m_title;
  QString m_sitesFile;
  QString m_picturePath;
  bool m_hover = false;
  bool m_adding = false;
  QPixmap* m_addSign = nullptr;
  QPixmap* m_background = nullptr;
  QPixmap* m_hoverBackground = nullptr;
  QLabel* m_loadingLabel = nullptr;
  QMovie* m_loadingMovie = nullptr;
  QWebView* m_webView = nullptr;
  RoundRectImageWidget* m_webImage = nullptr;
  RetractLabel* m_labTitle = nullptr;
  QImageWidget* m_smallLogo = nullptr;
};
