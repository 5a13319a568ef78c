#pragma once
// The browser's page area: the grid of twelve usual-site cells, and the
// place where the page host puts the browser pages.
#include <QList>
#include <QWidget>

class OnlineUsuallyWebItem;
class QGridLayout;
class QHBoxLayout;

class OnlineBottomWidget : public QWidget {
  Q_OBJECT
 public:
  // Reads the user's usual-sites file (seeded from the shipped one).
  explicit OnlineBottomWidget(QWidget* parent = nullptr);
  // Reads the usual-sites file at `sitesFile` (tests).
  OnlineBottomWidget(const QString& sitesFile, QWidget* parent);
  ~OnlineBottomWidget() override;

  void InitWebItemList();
  static QString getTipName(int index);
  bool getWebTabWidgetHide() const;
  void setWebTagWidgetHide(bool hide);

  QHBoxLayout* pageLayout() const { return m_bottomLayout; }
  QWidget* gridWidget() const { return m_WebTabWidget; }
  const QList<OnlineUsuallyWebItem*>& cells() const { return m_items; }

 signals:
  void OpenUrl(QString url);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEvent* e) override;

 private:
  void build();

  QString m_sitesFile;
  QHBoxLayout* m_bottomLayout = nullptr;
  QWidget* m_WebTabWidget = nullptr;
  QGridLayout* m_gridLayout = nullptr;
  QList<OnlineUsuallyWebItem*> m_items;
};
