#pragma once
// The video surface inside the player page: black, keeps the picture widget
// centred at the video's aspect ratio, turns clicks into play/pause, and
// shows a picture of its own for media without video.
#include <QImage>
#include <QPoint>
#include <QWidget>

#include "Videoplayer/framemailbox.h"

class QVideoShowWidget;

class VideoImageWindow : public QWidget {
  Q_OBJECT

 public:
  explicit VideoImageWindow(QWidget* parent = nullptr);
  ~VideoImageWindow() override;

  void setVideoSize(int width, int height);
  // Any thread: the picture is copied before this returns.
  bool showImage(unsigned char* data, unsigned width, unsigned height, unsigned stride);
  // Main thread: a picture already copied.
  void setFrame(player::VideoFrame* frame);
  // A picture shown instead of video (sound-only media); null shows video.
  void setArtwork(const QImage& artwork);
  bool showsArtwork() const { return !m_artwork.isNull(); }

  // Full screen: the surface fills the page, which itself goes full screen.
  void showFullScreen();
  void showNormal();
  bool isVideoFullScreen() const { return m_fullScreen; }

  QVideoShowWidget* imageWidget() const { return m_ImageWidget; }

 signals:
  void emitFullScreen();
  void emitShowBtn(bool flag);
  void emitPlayOrPause();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void fit();

  QVideoShowWidget* m_ImageWidget;
  int m_videoWidth = 0;
  int m_videoHeight = 0;
  QPoint m_pressPos;
  QImage m_artwork;
  bool m_fullScreen = false;
};
