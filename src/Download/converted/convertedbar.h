#pragma once
// One row of the converted list: thumbnail, name and facts of a converted
// file; it plays, renames in place and asks to be deleted.
#include <QImage>
#include <QWidget>

class DownedVideoinfoWidget;
class MouseImageWidget;
class Prompter;
class QImageButton;
class QPixmap;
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

class ConvertedBar : public QWidget, public Ui_ConvertedBar {
  Q_OBJECT
 public:
  explicit ConvertedBar(QWidget* parent = nullptr);
  ~ConvertedBar() override;

  void SetVideoPath(QString path);
  void setNameLabelText(QString path);
  QString getVideoPath() const { return m_path; }
  QString getVideoName() const { return m_name; }
  void setBarHeightMAX(bool large);
  bool isLarge() const { return m_large; }
  void setMouseState(QConvertedMouseState state);
  QConvertedMouseState getMouseState() const { return m_mouseState; }
  const QImage& thumbnail() const { return m_thumbnail; }
  void setPrompter(Prompter* prompter);

 public slots:
  void OnBtnEdit();
  void ChangeName();
  void VideoStartPlay();

 signals:
  void emitMousePress();
  void emitDelete();
  void emitVideoPlay(QString path);
  void emitshowTreeMenu();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  QString m_path;
  QString m_name;
  QImage m_thumbnail;
  bool m_large = true;
  QConvertedMouseState m_mouseState = 0;
  QPixmap* m_largeBackground = nullptr;
  QPixmap* m_smallBackground = nullptr;
  Prompter* m_prompter;
};
