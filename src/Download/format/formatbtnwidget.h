#pragma once
// The strip under the chooser's four top buttons: the category buttons of the
// format view, the search field of the search view, nothing otherwise.
#include <QWidget>

#include "formatcatalogue.h"

class QImageButton;
namespace Ui {
class FormatBtnWidget;
}

class FormatBtnWidget : public QWidget {
  Q_OBJECT
 public:
  explicit FormatBtnWidget(QWidget* parent = nullptr);
  ~FormatBtnWidget() override;

  void setHiddenFor(bool hidden);
  ItemBtnTag currentCategory() const { return m_current; }
  // Controls, for the chooser's tests and screenshots.
  QImageButton* categoryButton(ItemBtnTag tag) const;
  class QLineEdit* searchEdit() const;

  // Part of the bar's interface; the device view is not divided by maker.
  void setHiddenDevice(bool) {}
  void setHiddenZoom(bool) {}

 signals:
  void emitClick(ItemBtnTag tag);
  void emitTextChanged(QString text);

 public slots:
  void ClickedFormat();
  void ClickedSearch();
  void ClickedFavotite();
  void ClickedDevice();
  void OnVideo();
  void OnAudio();
  void OnHD();
  void OnWeb();
  void OnApple() {}
  void OnArchos() {}
  void OnBlackBerry() {}
  void OnGame() {}
  void OnHTC() {}
  void OnLG() {}
  void OnMotorola() {}
  void OnNokia() {}
  void OnOther() {}
  void OnSamsung() {}
  void OnSony() {}
  void OnTV() {}
  void OnZoom() {}
  void OnShrink() {}

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void choose(ItemBtnTag tag);

  Ui::FormatBtnWidget* ui;
  ItemBtnTag m_current = ItemVideo;
  QImageButton* m_currentButton = nullptr;
};
