#pragma once
// Video thumbnail inside a frame picture, with a centred state symbol from a
// four-frame strip (normal, hover, pressed) that follows the mouse. A left
// release emits emitMouseRelease().
#include <QWidget>

class QImage;
class QPixmap;

class MouseImageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit MouseImageWidget(QWidget* parent = nullptr);
  ~MouseImageWidget() override;

  // `video` stays the caller's: it must outlive its use here (null for none).
  void setAllImage(QString background, QImage* video, QString state);
  void setBackgroundImage(QString path);
  void setStateImage(QString path);
  // Loads the thumbnail from a file; this one belongs to the widget.
  void setVideoImage(QString path);
  void setMAX(bool large);
  // The largest area a thumbnail is drawn into: the large form's.
  QSize largestVideoSize() const;

 signals:
  void emitMouseRelease();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void dropOwnVideo();
  void resizeToBackground();

  QPixmap* m_background = nullptr;
  QImage* m_video = nullptr;
  bool m_ownsVideo = false;
  QPixmap* m_stateImage = nullptr;
  int m_state = 0;
  bool m_large = true;
};
