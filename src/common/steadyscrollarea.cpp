#include "steadyscrollarea.h"

#include <QApplication>

SteadyScrollArea::SteadyScrollArea(QWidget* parent) : QScrollArea(parent) {}

bool SteadyScrollArea::focusNextPrevChild(bool next) {
  // Qt moves the focus on from a widget it has just hidden; that widget
  // still holds the focus here.
  const QWidget* holder = QApplication::focusWidget();
  const bool userMove = holder && holder->isVisible();
  if (userMove) return QScrollArea::focusNextPrevChild(next);
  return QWidget::focusNextPrevChild(next);
}
