#pragma once
// Tile showing a site's picture, cut to the tile's aspect ratio; hovering
// highlights it, shows a close button and the pointing hand.
#include <QWidget>

class QImageButton;
class QPixmap;

class RoundRectImageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit RoundRectImageWidget(QWidget* parent = nullptr);
  ~RoundRectImageWidget() override;

  // Loads the picture, or the "nothing" picture when no file exists at path.
  void setImage(QString path);
  QImageButton* closeButton() const { return m_btnClose; }
  // The part of the picture drawn over the whole tile: its full width and
  // the height of the tile's aspect ratio. Empty without a picture or while
  // the tile or the picture has no width.
  QRect sourceRect() const;

 signals:
  void emitPress();
  void emitBtnClose();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  QPixmap* m_picture = nullptr;
  QPixmap* m_overlay = nullptr;
  int m_hover = 0;
  QImageButton* m_btnClose = nullptr;
};
