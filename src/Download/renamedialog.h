#pragma once
// A dialog that asks for a file's new name: it shows the base name for
// editing, checks every edit (not empty, no forbidden characters, no file of
// that name) and hands back the new full path. It renames nothing itself.
#include <QDialog>

class QImageButton;
class QLabel;
class QPixmap;
class QTextEdit;

class Ui_RenameDialog {
 public:
  QImageButton* m_btnOK;
  QImageButton* m_btnCancel;
  QLabel* m_labError;
  QTextEdit* m_textEdit;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

class RenameDialog : public QDialog, public Ui_RenameDialog {
  Q_OBJECT
 public:
  explicit RenameDialog(QWidget* parent = nullptr);
  ~RenameDialog() override;

  // The full path of the file to rename.
  void setEditName(QString path);
  // The new full path, or empty when the name stays as it is.
  QString getEditName();

  // The extension that is never edited: the file name from its first '.' on.
  static QString extensionOf(const QString& fileName);

 public slots:
  void EditTextChange();
  void OnBtnOK();
  void OnBtnCancel();
  void OnBtnClose();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QString m_folder;
  QString m_fileName;
  QPixmap* m_background = nullptr;
  int m_pressX = 0;
  int m_pressY = 0;
  bool m_dragging = false;
};
