#pragma once
// Frameless message box drawn from border pictures: a title line, a wrapped
// teal message, an optional status icon and one or two picture buttons whose
// kind and results follow a style word. Dragged by its top band.
#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QRect>

#include "qmessagedlg_form.h"

class QPixmap;

class QMessageDlg : public QDialog {
  Q_OBJECT
 public:
  // Style bits.
  static constexpr unsigned kStatusIcon = 0x2;
  static constexpr unsigned kIconWarning = 0x10;
  static constexpr unsigned kIconSuccess = 0x20;
  static constexpr unsigned kIconError = 0x30;
  static constexpr unsigned kTwoButtons = 0x100;
  static constexpr unsigned kRestart = 0x200;
  static constexpr unsigned kYesNo = 0x400;

  explicit QMessageDlg(QWidget* parent = nullptr);
  ~QMessageDlg() override;

  void SetTitle(QString title) { m_title = title; }
  void SetMessage(QString message) { m_message = message; }
  void SetMessageStyle(unsigned style) { m_style = style; }

  void InitConnects();
  void GetAppPath(QString&) {}
  // Folder the pictures are read from: the resource path's "/image/pic".
  QString pictureFolder() const { return m_picFolder; }
  QRect messageRect() const { return m_messageRect; }
  QImageButton* okButton() const { return ui.m_btnOk; }
  QImageButton* cancelButton() const { return ui.m_btnCancel; }
  QImageButton* closeButton() const { return ui.m_btnClose; }

 public slots:
  void OnBtnOk();
  void OnBtnCancel();

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

  void DrawTop(QPainter& painter);
  void DrawBottom(QPainter& painter);
  void DrawLeft(QPainter& painter);
  void DrawRight(QPainter& painter);
  void SetTitleImageRect(QPainter& painter);
  void SetIconRect(QPainter& painter);

 private:
  QPixmap* loadPicture(const char* name) const;
  void computeMessageRect();
  void initButtons();
  void initStatusIcon();
  void placeButtons();

  Ui::QMessageDlg ui;
  QPoint m_dragAnchor;
  QString m_picFolder;
  QString m_title = QStringLiteral("Corvane Online Reelwarden");
  QString m_message;
  QRect m_titleRect;
  QRect m_messageRect;
  QFont m_titleFont;
  QFont m_messageFont;
  QPixmap* m_titleIcon = nullptr;
  QPixmap* m_statusIcon = nullptr;
  QRect m_dialogRect;
  QPixmap* m_top = nullptr;
  QPixmap* m_bottom = nullptr;
  QPixmap* m_lineLeft = nullptr;
  QPixmap* m_lineRight = nullptr;
  QRect m_baseRect;
  unsigned m_style = 0;
  bool m_secondButton = false;
};
