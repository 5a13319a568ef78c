#pragma once
// The star of a format tile, painted from a four-frame strip: normal,
// hovered, favourite. A press on it never reaches the tile.
#include <QPushButton>

class QImage;

enum ItemButtonState { ItemButtonNormal = 0, ItemButtonHovered = 1, ItemButtonFavorite = 2 };

class FormatItemButton : public QPushButton {
  Q_OBJECT
 public:
  explicit FormatItemButton(QWidget* parent = nullptr);
  ~FormatItemButton() override;

  void setItemButtonState(ItemButtonState state);
  ItemButtonState itemButtonState() const { return m_state; }
  // Loads the strip from the full path.
  void setBtnImage(QString path);

 signals:
  void emitMousePress();
  void emitMouseEnter();
  void emitMouseLeave();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QImage* m_image = nullptr;
  ItemButtonState m_state = ItemButtonNormal;
};
