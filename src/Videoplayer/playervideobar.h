#pragma once
// One row of the player's play list: thumbnail, name, length, a play mark
// while it plays and a close button while hovered or playing.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

class QImageButton;
class QImageWidget;
class QLabel;
class RetractLabel;

class PlayerVideobar : public QWidget {
  Q_OBJECT

 public:
  explicit PlayerVideobar(QWidget* parent = nullptr);
  ~PlayerVideobar() override;

  // Shows the file's name; its length and thumbnail come with showFacts(),
  // once the play list's worker has read them.
  void setVideoName(QString path);
  void showFacts(uint64_t duration, const QImage& thumbnail);
  bool factsShown() const { return m_factsShown; }
  QString getVideoName() const { return m_path; }
  bool getVideoPalying() const { return m_state == 2; }
  bool setWidgetState(int state);
  int widgetState() const { return m_state; }
  void setBtnPlayHidden(bool hidden);
  bool isPlayMarkShown() const;
  void setVideoTotalTime(QString text);
  bool setWidgetImage(QString path);
  QString timeText() const;
  QString nameText() const;
  const QImage& thumbnail() const { return m_thumbnail; }
  // The row keeps its thumbnail at twice the place it is drawn in, not at
  // the video's size: a long play list of large videos would otherwise hold
  // a whole picture per row.
  static QRect thumbnailRect() { return QRect(9, 8, 58, 43); }
  static QSize thumbnailSize() { return thumbnailRect().size() * 2; }

  QImageButton* m_btnClose;

 signals:
  void emitDoublePressEvent();
  void emitPressEvent();
  void emitDelete();
  void emitEnterEvent();
  void emitLeaveEvent();
  void emitReleseEvent();

 protected:
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  RetractLabel* m_labName;
  QLabel* m_labTime;
  QImageWidget* m_playWidget;
  QString m_path;
  QImage m_thumbnail;
  QImage m_rowImage;
  QImage m_background;
  int m_state = 0;
  bool m_factsShown = false;
};
