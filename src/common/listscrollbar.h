#pragma once
// The vertical scroll bar of the list pages. The platform style still lays
// the bar out and answers the mouse; the bar is painted flat, in the colours
// of the program's own scroll bar, with the handle darker than its groove.
// Fusion paints its handle nearly white over a grey groove: on the lists'
// white pages the grey groove reads as the handle, at the wrong end of the
// bar and, after one step back from the end, as two handles.
#include <QScrollBar>

class QAbstractScrollArea;

class ListScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit ListScrollBar(QWidget* parent = nullptr);

  // Makes a ListScrollBar the area's vertical scroll bar (the area owns it).
  static ListScrollBar* install(QAbstractScrollArea* area);

 protected:
  void paintEvent(QPaintEvent* e) override;
};
