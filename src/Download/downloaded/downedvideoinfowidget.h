#pragma once
// The facts panel of a list row: duration, size, container and resolution
// with small icons on one line, or date, size and duration on a compact line
// in the row's small layout.
#include <QLabel>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

class Ui_DownedVideoinfoWidget {
 public:
  QVBoxLayout* m_Layout;
  QHBoxLayout* horizontalLayout;
  QLabel* m_timeimage;
  QLabel* m_time;
  QLabel* m_sizeimage;
  QLabel* m_size;
  QLabel* m_formatimage;
  QLabel* m_format;
  QLabel* m_resolutionimage;
  QLabel* m_resolution;
  QHBoxLayout* horizontalLayout_2;
  QLabel* m_dtatebottom;
  QLabel* m_sizebottom;
  QLabel* m_timebottom;

  void setupUi(QWidget* form);
  void retranslateUi(QWidget* form);
};

class DownedVideoinfoWidget : public QWidget, public Ui_DownedVideoinfoWidget {
  Q_OBJECT
 public:
  explicit DownedVideoinfoWidget(QWidget* parent = nullptr);

  void setTime(QString text);
  void setSize(QString text);
  void setFormat(QString text);
  void setResolution(QString text);
  void setDate(QString text);
  // true: only the compact line; false: only the icon line.
  void setHiddenTop(bool hide);
};
