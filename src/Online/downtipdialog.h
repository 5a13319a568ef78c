#pragma once
// The download button that floats over the video player of a watch page.
// It is a child widget of the browser page, not a window of its own.
#include <QDialog>

class QImageButton;

class DownTipDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DownTipDialog(QWidget* parent = nullptr);
  ~DownTipDialog() override;

  void setUrl(QString url) { m_url = url; }
  QString url() const { return m_url; }
  QImageButton* button() const { return m_btnDown; }

 signals:
  void emitUrl(QString url);
  void emitClose();

 public slots:
  // Hands the detected address on (http and https only) and shows the
  // passing notice at the lower right of the screen.
  void OnBtnDown();
  void OnBtnClose();

 private:
  QImageButton* m_btnDown = nullptr;
  QString m_url;
};
