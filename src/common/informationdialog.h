#pragma once
// Message box drawn from pictures: a background carrying the message, up to
// three picture buttons (OK, Close, Cancel) and an optional line edit whose
// text OK reports.
#include <QDialog>
#include <QPoint>

class QImage;
class QImageButton;
class QLineEdit;

class InformationDialog : public QDialog {
  Q_OBJECT
 public:
  explicit InformationDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~InformationDialog() override;

  // `path` is relative to the resource folder ("/image/...").
  bool SetImageBackgroud(QString path);
  // Full paths of the OK, Close and Cancel strips; an empty path makes no
  // button. Call after SetImageBackgroud: the placement uses the dialog's size.
  void setBtnImage(QString ok, QString close, QString cancel);
  void setBtnOKPos(int x, int y);
  void setBtnClosePos(int x, int y);
  void setBtnCancelPos(int x, int y);
  // Creates (once) and places the line edit; false when x or y is below 1.
  bool setLineEdit(int x, int y, int w, int h, QString text);
  void setLineEditText(QString text);

  QImageButton* okButton() const { return m_btnOK; }
  QImageButton* closeButton() const { return m_btnClose; }
  QImageButton* cancelButton() const { return m_btnCancel; }
  QLineEdit* lineEdit() const { return m_lineEdit; }

 signals:
  void emitOnBtnCancel();
  void emitOnBtnClose();
  void emitOnBtnOK();
  void emitEditOK(QString text);

 public slots:
  void OnBtnCancel();
  void OnBtnClose();
  void OnBtnOK();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QImage* m_background = nullptr;
  QString m_picPath;
  QImageButton* m_btnOK = nullptr;
  QImageButton* m_btnClose = nullptr;
  QImageButton* m_btnCancel = nullptr;
  QLineEdit* m_lineEdit = nullptr;
};
