#pragma once
// One row of the converted list: thumbnail, name and facts of a converted
// file; it plays, renames in place and asks to be deleted.
#include "Download/medialistrow.h"

class DownedVideoinfoWidget;
class MouseImageWidget;
class QImageButton;
class RetractLabel;

typedef int QConvertedMouseState;  // 0 normal, 1 hover, 2 pressed

class Ui_ConvertedBar {
 public:
  MouseImageWidget* m_videoIconWidget;
  RetractLabel* m_labVideoName;
  QImageButton* m_btnEdit;
  QImageButton* m_btnClose;
  DownedVideoinfoWidget* m_infoWidget;

  void setupUi(QWidget* form);
  void retranslateUi(QWidget* form);
};

class ConvertedBar : public MediaListRow, public Ui_ConvertedBar {
  Q_OBJECT
 public:
  explicit ConvertedBar(QWidget* parent = nullptr);

  void setNameLabelText(QString path);
  uint32_t infoStreams() const override { return kInfoVideoAndAudio; }

 protected:
};
