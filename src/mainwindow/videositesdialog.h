#pragma once
// The list of the supported video sites; each site is a link that opens its
// home page in the user's web browser.
#include "common/qimagedialog.h"
#include "mainwindow/videositesdialog_form.h"

class VideoSitesDialog : public QImageDialog {
  Q_OBJECT
 public:
  explicit VideoSitesDialog(QWidget* parent = nullptr);
  ~VideoSitesDialog() override;

  // Moves the labels to the dialog's 3 x 5 grid.
  void initLables();

  Ui_VideoSitesDialog ui;

 protected slots:
  void OnBtnClose();

 protected:
  void paintEvent(QPaintEvent* e) override;
};
