#pragma once
// The snapshot settings: the folder snapshots go to and their picture
// format. OK stores both in the settings held in memory; the settings file
// is written when the main window saves.
#include "common/qimagedialog.h"

class QComboBox;
class QImageButton;
class QLineEdit;

class SanpSsetDialog : public QImageDialog {
  Q_OBJECT

 public:
  explicit SanpSsetDialog(QWidget* parent = nullptr);
  ~SanpSsetDialog() override;

  QLineEdit* m_lineEdit;
  QImageButton* m_btnOK;
  QImageButton* m_btnCancel;
  QImageButton* m_btnOpen;
  QComboBox* m_comboBox;

 public slots:
  void OnBtnOK();
  void OnBtnCancel();
  void OnBtnOPen();
  void OnBtnClose();

 private:
  void fillFromSettings();
};
