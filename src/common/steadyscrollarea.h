#pragma once
// The scroll area of the lists. Qt scrolls an area to the widget that takes
// the focus whenever the focus moves on; it also moves on by itself when the
// widget holding it is hidden, as a row's button is when its conversion or
// download ends. The list would then jump under the pointer, and a click
// aimed at one row would land on another. Here only a move the user made
// (Tab, Backtab) brings the new focus into view.
#include <QScrollArea>

class SteadyScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  explicit SteadyScrollArea(QWidget* parent = nullptr);

 protected:
  bool focusNextPrevChild(bool next) override;
};
