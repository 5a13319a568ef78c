#pragma once
// Asks for the address and title of a site to put into an empty cell of the
// usual-sites panel. One instance for the whole program.
#include <QPointer>

#include "common/qimagedialog.h"

class QImageButton;
class QLineEdit;
class QTextEdit;

class AddNewWebDialog : public QImageDialog {
  Q_OBJECT
 public:
  // The one dialog; the first call creates it with `parent`, later calls
  // ignore the argument. Made anew once the previous one has been deleted.
  static AddNewWebDialog* Install(QWidget* parent);
  ~AddNewWebDialog() override;

  QString getUrl() const { return m_url; }
  QString getTitle() const { return m_title; }

  QLineEdit* titleEdit() const { return m_editTitle; }
  QTextEdit* urlEdit() const { return m_textEditUrl; }
  QImageButton* okButton() const { return m_btnOK; }
  QImageButton* cancelButton() const { return m_btnCancel; }

 public slots:
  void OnBtnOK();
  void OnBtnCancel();
  void OnbtnClose();

 protected:
  void paintEvent(QPaintEvent* e) override;
  // Closing by the window frame gives no site, as Cancel does.
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  explicit AddNewWebDialog(QWidget* parent);

  QImageButton* m_btnOK = nullptr;
  QImageButton* m_btnCancel = nullptr;
  QLineEdit* m_editTitle = nullptr;
  QTextEdit* m_textEditUrl = nullptr;
  QString m_url;
  QString m_title;

  static QPointer<AddNewWebDialog> s_dialog;
};
