#pragma once
// The about box: product name, version and web-site link over a picture.
// The caller sets the background ("/image/about.png") and runs it modally.
#include "aboutdialog_form.h"
#include "qimagedialog.h"

class AboutDialog : public QImageDialog, public Ui::AboutDialog {
  Q_OBJECT
 public:
  static const char* const kProductTitle;

  explicit AboutDialog(QWidget* parent = nullptr);
  ~AboutDialog() override;

  // Shows the dialog and writes the product title again.
  void show();

 public slots:
  void OnBtnOK();
};
