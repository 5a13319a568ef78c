#pragma once
// The preferences dialog: what closing the main window does, the download
// and conversion folders, the tip dialogs switched back on, and the default
// values. OK stores the edited values and saves the settings file; Cancel
// only hides the dialog.
#include "Preferences/preferencesdialog_form.h"
#include "common/qimagedialog.h"

class PreferencesDialog : public QImageDialog, public Ui::PreferencesDialog {
  Q_OBJECT
 public:
  // Shown when a chosen folder cannot be created; %1 is the folder.
  static const char* const kFolderRefused;

  explicit PreferencesDialog(QWidget* parent = nullptr);
  ~PreferencesDialog() override;

 protected slots:
  void OnbtnLocation();
  void OnbtnGeneral();
  void OnbtnDownload();
  void OnbtnCancel();
  void OnbtnDefault();
  void OnbtnOK();
  void OnbtnReset();
  void OnbtnRepair();
  void OnbtnConChange();
  void OnbtnDownChange();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void Init();
  void InitComboBox();
  void showPage(QWidget* page, QImageButton* button);
  void chooseFolder(QTextEdit* field);
};
