#pragma once
// Base of the application's picture dialogs: a background picture from the
// resource folder, an optional drag band along the top edge, and a fade-out
// that turns the one shared instance into a passing notice.
#include <QDialog>
#include <QPoint>
#include <QPointer>

class QImage;
class QTimer;

class QImageDialog : public QDialog {
  Q_OBJECT
 public:
  explicit QImageDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~QImageDialog() override;

  // Loads the picture (full path), fixes the dialog to its size and keeps
  // the path from its "/image" part on, to find it again when painting.
  bool SetImageBackgroud(QString path);
  void setCanGrad(bool canDrag) { m_canDrag = canDrag; }

  // The one fading-tip dialog of the process, created by the first call as a
  // child of `parent`; made anew if that parent has deleted it since.
  static QImageDialog* GetSingle(QWidget* parent);

  // Opacity 1.0, then after 1.5 s a fall of 0.1 every 200 ms down to 0;
  // at the end of the fade the dialog is hidden and deleted.
  void setTranslucentStart();

  QString picturePath() const { return m_picPath; }

 public slots:
  void UpdateTime();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QImage* m_background = nullptr;
  QString m_picPath;
  bool m_picPathIsRelative = false;
  bool m_canDrag = false;
  QPoint m_pressOffset;
  bool m_pressed = false;
  QTimer* m_fadeTimer = nullptr;

  static QPointer<QImageDialog> s_single;
};
