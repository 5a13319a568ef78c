#pragma once
// Previews a picture file: a still picture, or an animated GIF played frame
// by frame on a timer, at its own size, fitted or stretched.
#include <QTimer>
#include <QWidget>

class QMovie;
class QPixmap;

enum tagPreviewImageStyle { PreviewOwnSize = 0, PreviewFit = 1, PreviewStretch = 2 };

class QPreviewImageCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit QPreviewImageCtrl(QWidget* parent = nullptr);
  ~QPreviewImageCtrl() override;

  // True for a readable file that starts with a GIF signature.
  static bool isDynamic(QString path);
  void SetImage(QString path);
  bool LoadPreviewImage(QString path);
  void SetShowStyle(tagPreviewImageStyle style) { m_style = style; }
  void SetEnableDynamic(bool enable) { m_dynamicEnabled = enable; }
  bool GetEffective() const;
  // Where the picture is drawn (corners inclusive).
  QRect GetDrawRect();
  bool isAnimating() const { return m_timer.isActive(); }
  // Frame of the animation shown now; -1 for a still picture.
  int currentFrame() const;

 public slots:
  void OnTimer();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap* m_picture = nullptr;
  QString m_path;
  QTimer m_timer;
  bool m_animated = false;
  tagPreviewImageStyle m_style = PreviewOwnSize;
  QMovie* m_movie = nullptr;
  bool m_dynamicEnabled = true;
};
