#pragma once
// Picture title bar for a frameless window: background, title picture, five
// picture buttons and a separator. It moves nothing itself: clicks and drags
// are reported as signals for the owner.
#include <QPoint>
#include <QWidget>

#include "qwindowtitle_form.h"

class QPixmap;

class QWindowTitle : public QWidget {
  Q_OBJECT
 public:
  explicit QWindowTitle(QWidget* parent = nullptr);
  ~QWindowTitle() override;

  bool setBackgroundImage(QString path);
  void setBtnCloseHidden();
  void setBtnMinHidden();
  void setBtnMaxHidden();
  void setBtnAboutHidden();
  void setBtnSetHidden();

  Ui::QWindowTitle ui;

 signals:
  void emitOnbtnClose();
  void emitOnbtnMax();
  void emitOnbtnMin();
  void emitOnbtnAbout();
  void emitOnbtnSet();
  void emitMove(int x, int y);

 public slots:
  void OnbtnSet() {}
  void OnbtnAbout() {}

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;

 private:
  QPixmap* m_background = nullptr;
  QPixmap* m_titlePicture = nullptr;
  bool m_pressed = false;
  QPoint m_dragAnchor{-1, -1};
};
