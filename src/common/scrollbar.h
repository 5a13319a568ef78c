#pragma once
// Flat scroll bar: a light grey groove and a darker handle whose length shows
// the visible share; optional picture arrow buttons scroll by 20 steps.
#include <QScrollBar>

class QImageButton;
class QPixmap;

class ScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit ScrollBar(QWidget* parent = nullptr);
  ~ScrollBar() override;

  // Groove and handle pictures are kept for a skin; the bar paints flat colours.
  void setImageBackground(QString path);
  void setImageSlider(QString path);
  void setImageSliderMiddle(QString path);
  void setImageUpallow(QString path);
  void setImageDownallow(QString path);

  QImageButton* upButton() const { return m_btnUp; }
  QImageButton* downButton() const { return m_btnDown; }
  // The handle's band (y and height) for the current value and range.
  QRect handleRect() const;

 public slots:
  void UP();
  void DOWN();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap* m_groove = nullptr;
  QPixmap* m_handle = nullptr;
  QPixmap* m_handleMiddle = nullptr;
  QImageButton* m_btnUp = nullptr;
  QImageButton* m_btnDown = nullptr;
};
