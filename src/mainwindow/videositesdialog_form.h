/*
 * Builds the dialog's labels in code, with no layout object. setupUi creates and places them as
 * children of the dialog, which deletes them, then calls retranslateUi. That method writes through
 * the labels array, so it must not run before setupUi has filled it.
 */
#pragma once
// Form of the supported-sites dialog: fifteen link labels, one per site.
#include <QDialog>
#include <QFont>
#include <QLabel>

class Ui_VideoSitesDialog {
 public:
  // "label", "label_2" ... "label_15".
  QLabel* labels[15];

  void setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("VideoSitesDialog"));
    dialog->resize(615, 471);
    QFont font;
    font.setFamily(QStringLiteral("Tahoma"));
    font.setPixelSize(11);  // the forms were laid out at 72 dpi, where points are pixels
    for (int i = 0; i < 15; ++i) {
      QLabel* label = new QLabel(dialog);
      label->setObjectName(i == 0 ? QStringLiteral("label") : QStringLiteral("label_%1").arg(i + 1));
      // One column with a 20-pixel step: label 0 is at y 10 and label 14 at y 290, well inside the
      // 471-pixel height.
      label->setGeometry(QRect(10, 10 + 20 * i, 101, 16));
      label->setFont(font);
      // Without this, a click would only emit linkActivated and open no browser.
      label->setOpenExternalLinks(true);
      labels[i] = label;
    }
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    // In label order.
    static const char* const addresses[15] = {
        "www.youtube.com",   "www.facebook.com", "www.break.com",    "www.dailymotion.com",
        "www.metacafe.com",  "video.aol.com",    "www.veoh.com",     "www.videobash.com",
        "www.youku.com",     "www.funnyordie.com", "www.vimeo.com",  "www.vevo.com",
        "www.hulu.com",      "www.myvideo.de",   "www.blip.tv",
    };
    for (int i = 0; i < 15; ++i) {
      const QString address = QString::fromLatin1(addresses[i]);
      // arg() replaces both %1 marks, so the target and the visible text stay the same address.
      labels[i]->setText(QStringLiteral("<p><a href=\"http://%1/\"><span style=\" text-decoration: underline; "
                                        "color:#3a8193;\">%1</span></a></p>")
                             .arg(address));
    }
  }
};

namespace Ui {
class VideoSitesDialog : public Ui_VideoSitesDialog {};
}  // namespace Ui
