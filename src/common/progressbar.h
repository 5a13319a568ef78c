#pragma once
// Progress bar drawn from a background and a fill picture stretched to the
// done share, with the percentage in the middle.
#include <QWidget>

class ProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressBar(QWidget* parent = nullptr);

  void setProbarImage(QString background, QString fill, bool resize);
  void setMax(qint64 max) { m_max = max; }
  qint64 getMax() const { return m_max; }
  void setMin(qint64 min) { m_min = min; }
  qint64 getMin() const { return m_min; }
  double progress() const { return m_progress; }

 public slots:
  void setProgressValue(double progress);
  void setProgressValue(int value);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  double m_progress = 0;
  QString m_backgroundPath;
  QString m_fillPath;
  qint64 m_min = 0;
  qint64 m_max = 100;
};
