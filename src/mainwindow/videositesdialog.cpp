#include "videositesdialog.h"

#include <QPainter>
#include <QPixmap>

#include "common/qianyutil.h"

VideoSitesDialog::VideoSitesDialog(QWidget* parent) : QImageDialog(parent) {
  ui.setupUi(this);
  setWindowTitle(QStringLiteral("Support Video Sites"));
  initLables();
}

VideoSitesDialog::~VideoSitesDialog() = default;

void VideoSitesDialog::initLables() {
  // Label number (1 for "label") at each grid place, row by row.
  static const struct {
    int label, x, y;
  } grid[15] = {
      {1, 104, 49},   {10, 290, 49},  {11, 470, 49},   //
      {9, 104, 132},  {3, 290, 132},  {5, 470, 132},   //
      {2, 104, 216},  {4, 290, 216},  {15, 470, 216},  //
      {7, 104, 302},  {6, 290, 302},  {13, 470, 302},  //
      {8, 104, 386},  {14, 290, 386}, {12, 470, 386},
  };
  for (const auto& place : grid) {
    QLabel* label = ui.labels[place.label - 1];
    label->move(place.x, place.y);
    // The longer addresses do not fit the form's 101 pixels; the columns
    // leave room to show each whole.
    label->resize(qMax(label->width(), label->sizeHint().width()), label->height());
  }
}

void VideoSitesDialog::OnBtnClose() { close(); }

void VideoSitesDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap picture(QIAnyUtil::getResourcePath() + "/image/supported_video_sites_BG.png");
  painter.drawPixmap(QRect(0, 0, width(), height()), picture);
}
