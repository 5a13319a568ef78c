#pragma once
// The row of browser tabs: one tab per page, arrows that select the tab to
// the left or right, "+" for an empty tab, and a menu with Close and
// Refresh. The strip owns the tabs; the pages belong to the page host,
// which it tells by signals when a tab is chosen or closed.
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QImageButton;
class QMenu;
class QPixmap;

typedef int QlingTabBtnState;  // 0 normal, 1 pointer over it, 2 selected

class OnlingTabButton : public QPushButton {
  Q_OBJECT
 public:
  explicit OnlingTabButton(QWidget* parent = nullptr);
  ~OnlingTabButton() override;

  bool setButton(QString image, QString title, QWidget* page);
  void setbtnCloseImage(QString image);
  QWidget* getWidget() const { return m_page; }
  void setWebWidget(QWidget* page) { m_page = page; }
  void setBtnState(QlingTabBtnState state);

  QlingTabBtnState state() const { return m_state; }
  QString title() const { return m_title; }
  // The title as drawn, shortened to the text box.
  QString shownTitle() const;
  // Where the title is drawn.
  QRect textBox() const;
  QImageButton* closeButton() const { return m_btnClose; }
  // A quarter of the picture wide while there is room; narrower when not.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void emitTabChange(QWidget* page);
  void emitTabClose(QWidget* page);
  void emitShowMenu();

 public slots:
  void TitleChange(QString title);
  void OnClose();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  QlingTabBtnState m_state = 0;
  QImageButton* m_btnClose = nullptr;
  QPixmap* m_sprite = nullptr;
  QString m_title;
  QPointer<QWidget> m_page;  // not owned; a deleted page reads as none
};

class OnlineHeadTabWidget : public QWidget {
  Q_OBJECT
 public:
  explicit OnlineHeadTabWidget(QWidget* parent = nullptr);
  ~OnlineHeadTabWidget() override;

  void addNewTab(const QUrl& url, QWidget* page);
  OnlingTabButton* getBtnWebTab() const { return m_curTab; }
  void setBtnLREnable();
  void setBtnWidgetWidth();
  void setBackgroundImge(QString path);

  const QList<OnlingTabButton*>& tabs() const { return m_tabList; }
  QImageButton* leftButton() const { return m_btnLeft; }
  QImageButton* rightButton() const { return m_btnRight; }
  QImageButton* newTabButton() const { return m_btnNewTab; }
  QWidget* tabArea() const { return m_btnwidget; }
  QMenu* menu() const { return m_menu; }
  QAction* closeAction() const { return m_actionClose; }
  QAction* refreshAction() const { return m_actionRefresh; }
  // Sets the tab the menu acts on, as a right click does (tests).
  void setMenuTab(OnlingTabButton* tab) { m_menuTab = tab; }

 signals:
  void emitTabChange(QWidget* page);
  void emitTabClose(QWidget* page);
  void emitOnlyAddNewTab();

 public slots:
  void OnAddNewTab();
  void OnTab(QWidget* page);
  void OnBtnClose(QWidget* page);
  void OnBtnLeft();
  void OnBtnRight();
  void ShowMenu();
  void OnActionRefresh();
  void OnActionClose();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEvent* e) override;

 private:
  OnlingTabButton* makeTab(QWidget* page);
  // Takes a tab out of the strip: selects its neighbour when it was the
  // selected one, and deletes it once its own signal has returned.
  void removeTab(OnlingTabButton* tab);

  QImageButton* m_btnLeft = nullptr;
  QImageButton* m_btnNewTab = nullptr;
  QImageButton* m_btnRight = nullptr;
  QWidget* m_btnwidget = nullptr;
  QHBoxLayout* m_tabBtnLayout = nullptr;
  QPixmap* m_background = nullptr;
  QPixmap* m_tabSprite = nullptr;
  OnlingTabButton* m_curTab = nullptr;
  OnlingTabButton* m_lastTab = nullptr;
  OnlingTabButton* m_menuTab = nullptr;
  QList<OnlingTabButton*> m_tabList;
  QMenu* m_menu = nullptr;
  QAction* m_actionClose = nullptr;
  QAction* m_actionRefresh = nullptr;
};
